/*
 * Checks the text an error shows and how an error travels. The named constructors choose the
 * wording, to_string returns it, and the JSON form is that same text as a single string. At the
 * end, two small functions that return Result are chained to show TW_TRY passing a failure up to
 * the caller.
 */
#include "core/error.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <nlohmann/json.hpp>

namespace tindlewick {
namespace {

TEST(TindlewickError, DisplaysEachVariantWithItsPrefix) {
  // Two rows differ from the pattern of prefix and message: model_not_loaded takes no message, and
  // plain adds no prefix.
  const struct {
    TindlewickError error;
    const char* text;
  } cases[] = {
      {TindlewickError::audio("no device"), "Audio error: no device"},
      {TindlewickError::whisper("bad model"), "Whisper error: bad model"},
      {TindlewickError::parakeet("x"), "Parakeet error: x"},
      {TindlewickError::model_not_loaded(), "Model not loaded"},
      {TindlewickError::model_download("HTTP 404"), "Model download failed: HTTP 404"},
      {TindlewickError::recording("Not recording"), "Recording error: Not recording"},
      {TindlewickError::paste("p"), "Paste error: p"},
      {TindlewickError::hotkey("h"), "Hotkey error: h"},
      {TindlewickError::io("Could not find local app data directory"),
       "IO error: Could not find local app data directory"},
      {TindlewickError::network("timed out"), "Network error: timed out"},
      {TindlewickError::auth("a"), "Auth error: a"},
      {TindlewickError::cloud("c"), "Cloud error: c"},
      {TindlewickError::provider("openai returned an empty result"),
       "Provider error: openai returned an empty result"},
      {TindlewickError::settings("Invalid recording mode"), "Settings error: Invalid recording mode"},
      {TindlewickError::plain("No update is downloaded yet."), "No update is downloaded yet."},
  };
  for (const auto& c : cases) EXPECT_EQ(c.error.to_string(), c.text);
}

TEST(TindlewickError, OsErrorsCarryDescriptionAndNumber) {
  // The text is the system's description followed by the number, here 2 for ENOENT. The number
  // also stays available through os_error, so callers need not search the text for it.
  const auto error = TindlewickError::io_os(ENOENT);
  EXPECT_EQ(error.to_string(), "IO error: No such file or directory (os error 2)");
  EXPECT_EQ(error.os_error(), ENOENT);
  EXPECT_EQ(TindlewickError::io(std::make_error_code(std::errc::permission_denied)).to_string(),
            "IO error: Permission denied (os error 13)");
}

TEST(TindlewickError, SerialisesAsItsDisplayTextWithEscaping) {
  EXPECT_EQ(nlohmann::json(TindlewickError::model_not_loaded()).dump(), "\"Model not loaded\"");
  const auto error = TindlewickError::settings("say \"hi\"\nthen");
  // Parsing the output again shows that the quotes and the line break were escaped properly and
  // come back unchanged.
  const auto round = nlohmann::json::parse(nlohmann::json(error).dump());
  EXPECT_EQ(round.get<std::string>(), "Settings error: say \"hi\"\nthen");
}

// Fails on odd numbers, so the input decides at which step a chain breaks.
Result<int> half(int v) {
  if (v % 2) return std::unexpected(TindlewickError::settings("odd"));
  return v / 2;
}
// TW_TRY yields the value or returns the error from this function. With 8 the steps give 4 and
// then 2; with 6 the first gives 3 and the second fails.
Result<int> quarter(int v) {
  int h = TW_TRY(half(v));
  return TW_TRY(half(h));
}

TEST(TindlewickError, TryPropagatesTheFirstError) {
  EXPECT_EQ(quarter(8).value(), 2);
  EXPECT_EQ(quarter(6).error().to_string(), "Settings error: odd");
}

}  // namespace
}  // namespace tindlewick
