/*
 * Drives the list, language and microphone commands through the fixture's call() and compares the
 * reply with what the getter returns and with the settings file as read back by saved().
 * Replacement and vocabulary lists are accepted or refused as a whole, while paste overrides are
 * cleaned up entry by entry. The language tests also follow the side effects: a possible model
 * switch through the fake engine controls and the list of recent languages. A setter changes
 * memory before it saves, so a failed save returns an error but leaves the new language in force.
 */
#include <gtest/gtest.h>

#include "commands_fixture.h"

namespace tindlewick::settings_commands::testing_support {
namespace {

TEST_F(CommandsTest, DictionaryReplacementsAreStoredAsSentOrRefusedWhole) {
  // The duplicate "gonna", the spaces around "um" and the empty "to" must all survive: accepted
  // rules are neither trimmed nor merged.
  const json rules =
      json::parse(R"([{"from":"gonna","to":"going to"},{"from":"gonna","to":"x"},{"from":" um ","to":""}])");
  ASSERT_EQ(call("set_dictionary_replacements", {{"replacements", rules}}), null_reply());
  EXPECT_EQ(call("get_dictionary_replacements"), PageAnswer(rules));
  EXPECT_EQ((*saved())["replacements"], rules);

  json too_many = json::array();
  // 101 entries are one past the limit of 100. The expected message is about the count, so the
  // 200-character search texts must not be refused first.
  for (int i = 0; i < 101; ++i) too_many.push_back({{"from", std::string(200, 'x')}, {"to", "y"}});
  EXPECT_EQ(call("set_dictionary_replacements", {{"replacements", too_many}}),
            rejected("Settings error: Too many dictionary replacements (max 100)"));
  // The first rule is valid and only the second has an empty "from". Keeping "ok" would be a
  // partial store, which the getter check below rules out.
  EXPECT_EQ(call("set_dictionary_replacements",
                 {{"replacements", json::parse(R"([{"from":"ok","to":"fine"},{"from":"","to":"oops"}])")}}),
            rejected("Settings error: Dictionary replacement text to find cannot be empty"));
  EXPECT_EQ(call("get_dictionary_replacements"), PageAnswer(rules)) << "refused lists change nothing";

  ASSERT_EQ(call("set_dictionary_replacements", {{"replacements", json::array()}}), null_reply());
  EXPECT_EQ((*saved())["replacements"], json::array());
}

TEST_F(CommandsTest, VocabularyInvalidatesTheEngineOnlyWhenAccepted) {
  ASSERT_EQ(call("set_dictionary_vocabulary", {{"vocabulary", {"Tindlewick", " spaced ", ""}}}),
            null_reply());
  EXPECT_EQ(call("get_dictionary_vocabulary"), PageAnswer(json{"Tindlewick", " spaced ", ""}));
  // One accepted list, one invalidation. The padded and the empty term count as acceptable and
  // come back untouched.
  EXPECT_EQ(engines.whisper_invalidations, 1);
  ASSERT_EQ(call("set_dictionary_vocabulary", {{"vocabulary", json::array()}}), null_reply());
  EXPECT_EQ(engines.whisper_invalidations, 2) << "an empty list still empties the cache";
  EXPECT_EQ(call("set_dictionary_vocabulary", {{"vocabulary", {std::string(101, 'v')}}}),
            rejected("Settings error: Vocabulary terms must be 100 characters or fewer"));
  // The 101-character term is refused before the engine is touched, so both counters still show
  // just the two accepted calls.
  EXPECT_EQ(engines.whisper_invalidations, 2);
  EXPECT_EQ(engines.generation, 2u);
}

TEST_F(CommandsTest, PasteOverridesAreNormalisedBeforeTheyAreStored) {
  // Names are trimmed and lowercased, so " Slack " and "SLACK" are the same program and the later
  // entry wins: slack ends with "paste", not "type". The blank name and the unknown method "keys"
  // are dropped without failing the call, which leaves two of five entries.
  const json sent = json::parse(R"([
      {"exe":" Slack ","method":"TYPE"},
      {"exe":"firefox","method":"paste"},
      {"exe":"SLACK","method":"paste"},
      {"exe":"   ","method":"type"},
      {"exe":"term","method":"keys"}])");
  ASSERT_EQ(call("set_paste_overrides", {{"overrides", sent}}), null_reply());
  const json kept = json::parse(R"([{"exe":"firefox","method":"paste"},{"exe":"slack","method":"paste"}])");
  EXPECT_EQ(call("get_paste_overrides"), PageAnswer(kept));
  EXPECT_EQ((*saved())["paste_overrides"], kept);
}

// One row: the state before the call, then the expected outcome. asked_for_replacement tells a
// model kept without any lookup from one kept because the lookup found nothing or the switch
// failed.
struct LanguageCase {
  const char* what;
  WhisperModelType selected;
  const char* language;
  std::optional<WhisperModelType> replacement;  // what the model files offer
  bool switch_fails;
  WhisperModelType selected_after;
  bool asked_for_replacement;
};

TEST_F(CommandsTest, LanguageSwitchesAnEnglishOnlyModelToAMultilingualOne) {
  const LanguageCase cases[] = {
      {"sibling present", WhisperModelType::TinyEn, "de", WhisperModelType::Tiny, false,
       WhisperModelType::Tiny, true},
      {"nothing present", WhisperModelType::TinyEn, "de", std::nullopt, false, WhisperModelType::TinyEn,
       true},
      {"regional English is not English", WhisperModelType::BaseEn, "en-US", WhisperModelType::Base, false,
       WhisperModelType::Base, true},
      {"English keeps the model", WhisperModelType::SmallEn, "en", WhisperModelType::Small, false,
       WhisperModelType::SmallEn, false},
      {"multilingual model stays", WhisperModelType::Small, "fr", WhisperModelType::Medium, false,
       WhisperModelType::Small, false},
      {"auto detection switches", WhisperModelType::MediumEn, "auto", WhisperModelType::Medium, false,
       WhisperModelType::Medium, true},
      {"a failed switch keeps the model", WhisperModelType::TinyEn, "de", WhisperModelType::Tiny, true,
       WhisperModelType::TinyEn, true},
  };
  for (const auto& c : cases) {
    // A fresh fake for each row clears picked_for, the switch error and the callback; otherwise
    // the lookup count and a failure would carry over into the next row.
    engines = FakeEngineControls{};
    settings.selected_model = c.selected;
    engines.replacement = c.replacement;
    if (c.switch_fails) engines.switch_error = TindlewickError::model_not_loaded();
    // Plays the part of the real switch by writing the new selection. It takes settings_mutex
    // itself, so the command has to release that lock before it asks for the switch.
    engines.on_switch = [this](WhisperModelType m) {
      std::lock_guard lock(settings_mutex);
      settings.selected_model = m;
    };
    // The reply is null in the rows with no replacement or a failed switch too: the language is
    // stored whether or not the model could follow.
    EXPECT_EQ(call("set_language", {{"language", c.language}}), null_reply()) << c.what;
    EXPECT_EQ(settings.selected_model, c.selected_after) << c.what;
    EXPECT_EQ(call("get_language"), PageAnswer(c.language)) << c.what;
    EXPECT_EQ(engines.picked_for.size(), c.asked_for_replacement ? 1u : 0u) << c.what;
    EXPECT_EQ((*saved())["language"], c.language) << c.what;
    EXPECT_EQ((*saved())["selected_model"], name(c.selected_after)) << c.what;
  }
}

TEST_F(CommandsTest, RecentLanguagesKeepTheLastFiveNewestFirst) {
  // After "ja" the list reads ja, it, es, fr, de. The second "fr" moves its entry to the front
  // instead of adding another, giving fr, ja, it, es, de.
  for (const char* language : {"de", "fr", "es", "it", "ja", "fr"})
    ASSERT_EQ(call("set_language", {{"language", language}}), null_reply());
  const json expected = {"fr", "ja", "it", "es", "de"};
  EXPECT_EQ(call("get_recent_languages"), PageAnswer(expected));
  EXPECT_EQ((*saved())["recent_languages"], expected);

  break_saves();
  EXPECT_FALSE(call("set_language", {{"language", "pt"}}).has_value());
  EXPECT_EQ(call("get_language"), PageAnswer("pt")) << "the change stays in memory";
  EXPECT_EQ(call("get_recent_languages").value()[0], "pt");
}

TEST_F(CommandsTest, SelectedDeviceIsANameOrTheSystemDefault) {
  ASSERT_EQ(call("set_selected_audio_device", {{"deviceName", "USB Mic (not connected)"}}), null_reply());
  EXPECT_EQ(call("get_selected_audio_device"), PageAnswer("USB Mic (not connected)"));
  EXPECT_EQ((*saved())["selected_device"], "USB Mic (not connected)");
  ASSERT_EQ(call("set_selected_audio_device", {{"deviceName", nullptr}}), null_reply());
  EXPECT_EQ(call("get_selected_audio_device"), null_reply());
  EXPECT_EQ((*saved())["selected_device"], nullptr);
  // Set directly to a name first, so that the absent key has something to clear; the null call
  // above already left the device empty.
  settings.selected_device = "Other";
  ASSERT_EQ(call("set_selected_audio_device", json::object()), null_reply())
      << "an absent key is the default too";
  EXPECT_EQ(settings.selected_device, std::nullopt);
}

}  // namespace
}  // namespace tindlewick::settings_commands::testing_support
