// Model validation, the header check that protects the process from damaged
// files, loading, and what a GPU request does: without a GPU it loads on the
// CPU at once; with a GPU whose load fails it falls back to the CPU (this
// build has no GPU backend, so a GPU load declared possible fails for real).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "engine_fixtures.h"
#include "support/temp_dir.h"
#include "whisper/engine.h"
#include "whisper/model_header.h"

namespace tindlewick::whisper::engine {
namespace {

using test::LogCapture;
using test_support::TempDir;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// A file that cannot be opened gives an empty vector rather than an error, so the caller has to
// check the size.
std::vector<char> read_all(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Replaces whatever the file held. The stream closes on return, so the bytes are on their way out
// before the caller opens the path again.
void write_all(const std::filesystem::path& path, const std::vector<char>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A file of `size` bytes that starts with `head` and is zero after it.
void write_file(const std::filesystem::path& path, std::string_view head, std::uintmax_t size) {
  std::vector<char> bytes(size, 0);
  // Not memcpy: an empty vector's data() may be null, which memcpy must not get.
  std::copy_n(head.begin(), std::min<std::uintmax_t>(head.size(), size), bytes.begin());
  write_all(path, bytes);
}

// Overwrites four bytes in the machine's own byte order. Nothing checks the range, so `offset + 4`
// must not exceed the buffer's size. The copy also works at offsets that are not aligned for an
// integer.
void put_i32(std::vector<char>& bytes, std::size_t offset, std::int32_t value) {
  std::memcpy(bytes.data() + offset, &value, sizeof value);
}

// The braces are a plain marker that with_name fills in; std::format is not involved.
const std::string kMissing = "Model file {} is missing. Download a model in Settings → Speech & Models.";
const std::string kDamaged =
    "Model file {} is damaged. Delete it in Settings → Speech & Models and download it again.";

// Replaces the first "{}" in its own copy of the text, so kMissing with "absent.bin" starts "Model
// file absent.bin is missing." A text without the marker would make replace throw
// std::out_of_range.
std::string with_name(std::string text, const std::string& name) {
  return text.replace(text.find("{}"), 2, name);
}

TEST(ValidateModelFile, ChecksPresenceSizeAndMagic) {
  TempDir dir;
  // "lmgg" is the ggml magic as it lies on disk, a 32-bit value stored low byte first. This file
  // has the right magic and is one byte too short, while the next one sits exactly on the limit
  // and must pass.
  write_file(dir / "short.bin", "lmgg", kMinModelFileBytes - 1);
  write_file(dir / "exact.bin", "lmgg", kMinModelFileBytes);
  write_file(dir / "magic.bin", "ggml", kMinModelFileBytes);
  write_file(dir / "empty.bin", "", 0);

  struct Case {
    std::filesystem::path path;
    std::optional<std::string> error;
  };
  const std::vector<Case> cases = {
      {dir / "absent.bin", with_name(kMissing, "absent.bin")},
      {dir / "short.bin", with_name(kDamaged, "short.bin")},
      {dir / "exact.bin", std::nullopt},
      {dir / "magic.bin", with_name(kDamaged, "magic.bin")},
      {dir / "empty.bin", with_name(kDamaged, "empty.bin")},
      // A folder has metadata but no readable bytes; "/" has no last component.
      {"/", with_name(kDamaged, "model")},
      {test::random_model(), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path.string());
    const auto result = validate_model_file(c.path);
    if (!c.error) {
      // GoogleTest evaluates the streamed part only when the check fails, so error() is not called
      // on a result that holds a value.
      EXPECT_TRUE(result.has_value()) << result.error().to_string();
    } else {
      ASSERT_FALSE(result.has_value());
      EXPECT_EQ(result.error(), TindlewickError::whisper(*c.error));
    }
  }
}

TEST(ModelHeader, AcceptsTheGeneratedModels) {
  const auto english = check_model_header(test::script_en_model());
  ASSERT_TRUE(english.has_value()) << english.error();
  EXPECT_EQ(english->n_vocab, 51864);
  EXPECT_EQ(english->n_audio_state, 128);
  EXPECT_EQ(english->ftype, 1);
  const auto multilingual = check_model_header(test::script_de_model());
  ASSERT_TRUE(multilingual.has_value()) << multilingual.error();
  // One entry more than the English-only vocabulary of 51864, which is how whisper.cpp tells a
  // multilingual model.
  EXPECT_EQ(multilingual->n_vocab, 51865);
}

// Each of these files passes validate_model_file (size and magic), and some of
// them make whisper.cpp abort the process or allocate without bound; the
// engine must refuse them with its load error and carry on.
TEST(ModelHeader, DamagedModelsFailToLoadAndTheProcessSurvives) {
  TempDir dir;
  const std::vector<char> good = read_all(test::random_model());
  // Guards the cases below: a model that could not be read would be empty, and the fixed offsets
  // would then write outside the buffer.
  ASSERT_GT(good.size(), kMinModelFileBytes);
  // Offsets of the hyperparameters after the 4-byte magic.
  constexpr std::size_t kVocab = 4, kAudioHead = 16, kTextState = 28, kMels = 40, kFtype = 44;
  // The magic and eleven 32-bit fields take 4 + 11 * 4 = 48 bytes, so the filter bank's two
  // dimensions follow at 48 and 52.
  constexpr std::size_t kMelRows = 48;

  struct Case {
    std::string name;
    std::function<void(std::vector<char>&)> damage;
    // Matched as a substring, so a case passes only if the intended check is the one that refused
    // the file.
    std::string reason;
  };
  // Most cases change one field and leave the rest valid. Three heads cannot split a width of 128,
  // since 128 = 42 * 3 + 2. The header's 128 mel bands contradict the 80 rows stored with the
  // filters. A second filter dimension of 1 << 28 would mean 80 * 268435456 four-byte values, or
  // 80 GiB, so it has to be refused before memory is reserved for it.
  const std::vector<Case> cases = {
      {"random-after-magic",
       [](std::vector<char>& b) {
         // A fixed seed gives the same bytes on every run. The unsigned arithmetic wraps by
         // definition, and the top byte is taken because the low bits of such a generator repeat
         // after few steps.
         std::uint32_t x = 12345;
         for (std::size_t i = 4; i < b.size(); ++i) {
           x = x * 1103515245u + 12345u;
           b[i] = static_cast<char>(x >> 24);
         }
       },
       "out of range"},
      {"zeros-after-magic", [](std::vector<char>& b) { std::fill(b.begin() + 4, b.end(), 0); },
       "n_vocab 0 out of range"},
      {"heads-do-not-divide-width", [&](std::vector<char>& b) { put_i32(b, kAudioHead, 3); },
       "n_audio_head 3 out of range"},
      {"text-width-differs", [&](std::vector<char>& b) { put_i32(b, kTextState, 64); },
       "n_text_state 64 differs from n_audio_state 128"},
      {"huge-vocabulary", [&](std::vector<char>& b) { put_i32(b, kVocab, 1 << 30); },
       "n_vocab 1073741824 out of range"},
      {"f32-weights", [&](std::vector<char>& b) { put_i32(b, kFtype, 0); }, "unsupported ftype 0"},
      {"unknown-ftype", [&](std::vector<char>& b) { put_i32(b, kFtype, 77); }, "unsupported ftype 77"},
      {"mel-count-differs", [&](std::vector<char>& b) { put_i32(b, kMels, 128); },
       "mel filters 80x201 do not match"},
      {"huge-mel-filter-bank", [&](std::vector<char>& b) { put_i32(b, kMelRows + 4, 1 << 28); },
       "do not match"},
      {"truncated-at-12-MiB", [](std::vector<char>& b) { b.resize(12 * 1024 * 1024); }, "truncated"},
      {"trailing-garbage", [](std::vector<char>& b) { b.insert(b.end(), 64, '\x7f'); }, "tensor header"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh copy for each case, so that one case's damage does not carry over into the next.
    std::vector<char> bytes = good;
    c.damage(bytes);
    const auto path = dir / (c.name + ".bin");
    write_all(path, bytes);
    // Shows that the cheap check lets the file through, so the refusal below has to come from the
    // header check.
    ASSERT_TRUE(validate_model_file(path).has_value());

    // A GPU request must report the same header error, not one about the absent GPU or a failed
    // fallback.
    for (bool gpu : {false, true}) {
      const auto engine = WhisperEngine::new_with_cpu_fallback(path, gpu);
      ASSERT_FALSE(engine.has_value());
      EXPECT_EQ(engine.error().kind(), TindlewickError::Kind::Whisper);
      EXPECT_THAT(engine.error().message(), StartsWith("Failed to load model: invalid model header ("));
      EXPECT_THAT(engine.error().message(), HasSubstr(c.reason));
    }
  }
}

TEST(WhisperEngineLoad, LoadsOnTheCpu) {
  auto engine = WhisperEngine::new_with_cpu_fallback(test::random_model(), false);
  ASSERT_TRUE(engine.has_value()) << engine.error().to_string();
  EXPECT_EQ(engine->backend(), "CPU");
  EXPECT_FALSE(engine->use_gpu());
  EXPECT_FALSE(engine->flash_attn());
  EXPECT_FALSE(engine->cpu_fallback());
}

TEST(WhisperEngineLoad, GpuRequestWithoutGpuFailsCleanly) {
  // Unlike new_with_cpu_fallback, load takes the GPU request literally and returns an error
  // instead of trying the CPU.
  const auto engine = WhisperEngine::load(test::random_model(), true);
  ASSERT_FALSE(engine.has_value());
  EXPECT_EQ(engine.error(), TindlewickError::whisper("Failed to load model: no GPU device available"));
}

TEST(WhisperEngineLoad, GpuRequestWithoutAGpuLoadsOnTheCpuAtOnce) {
  // Everything below depends on this: with a GPU present, the request would be attempted rather
  // than turned into a CPU load.
  ASSERT_EQ(gpu_presence(), GpuPresence::Absent) << "this build has no GPU backend";
  LogCapture log;
  auto engine = WhisperEngine::new_with_cpu_fallback(test::script_en_model(), true);
  ASSERT_TRUE(engine.has_value()) << engine.error().to_string();
  EXPECT_EQ(engine->backend(), "CPU");
  EXPECT_FALSE(engine->use_gpu());
  EXPECT_FALSE(engine->cpu_fallback()) << "nothing was tried, so nothing fell back";
  EXPECT_EQ(log.count("[Whisper] No GPU backend available; the engine runs on the CPU"), 1u);
  EXPECT_EQ(log.count("Loading whisper model from:"), 1u) << "one load, on the CPU";
  EXPECT_EQ(log.count("GPU model load failed"), 0u);
  // Captured lines begin with their level, so this shows that a machine without a GPU causes no
  // warning.
  for (const auto& line : log.lines()) EXPECT_THAT(line, Not(StartsWith("warning:")));
}

TEST(WhisperEngineLoad, GpuFailureFallsBackToTheCpuAndSkipsWarmup) {
  LogCapture log;
  // The third argument overrides the detected presence, so the GPU load is really attempted,
  // fails, and is followed by a second load on the CPU.
  auto engine = WhisperEngine::new_with_cpu_fallback(test::script_en_model(), true, GpuPresence::Available);
  ASSERT_TRUE(engine.has_value()) << engine.error().to_string();
  EXPECT_EQ(engine->backend(), "CPU");
  EXPECT_FALSE(engine->use_gpu());
  EXPECT_TRUE(engine->cpu_fallback());
  EXPECT_FALSE(engine->flash_attn());
  EXPECT_EQ(log.count("[Whisper] GPU model load failed (Whisper error: Failed to load model: no GPU "
                      "device available); retrying on CPU"),
            1u);
  EXPECT_EQ(log.count("[Whisper] Model loaded on CPU after GPU load failure"), 1u);

  // On an engine that fell back, warmup returns without doing its run, so not even a log line
  // appears.
  engine->warmup();
  EXPECT_EQ(log.count("[Warmup]"), 0u);
}

TEST(WhisperEngineLoad, ValidationErrorsComeFirstAndUnchanged) {
  TempDir dir;
  // The magic is right but 100 bytes are too few, so this file counts as damaged, while
  // ggml-base.bin is never created and counts as missing.
  write_file(dir / "ggml-tiny.bin", "lmgg", 100);
  for (bool gpu : {false, true}) {
    const auto missing = WhisperEngine::new_with_cpu_fallback(dir / "ggml-base.bin", gpu);
    ASSERT_FALSE(missing.has_value());
    // The message is the same with and without a GPU request, and it names the file without its
    // folder.
    EXPECT_EQ(missing.error(), TindlewickError::whisper(with_name(kMissing, "ggml-base.bin")));
    const auto damaged = WhisperEngine::new_with_cpu_fallback(dir / "ggml-tiny.bin", gpu);
    ASSERT_FALSE(damaged.has_value());
    EXPECT_EQ(damaged.error(), TindlewickError::whisper(with_name(kDamaged, "ggml-tiny.bin")));
  }
}

// whisper.cpp takes the path as UTF-8 text; a path that is not valid UTF-8 is
// handed over empty, so it fails to load instead of opening some other file.
TEST(WhisperEngineLoad, PathThatIsNotUtf8FailsToLoad) {
  TempDir dir;
  // The byte 0xFF cannot occur in valid UTF-8.
  const auto path = dir / "ggml-\xff.bin";
  std::filesystem::copy_file(test::random_model(), path);
  // Validation opens the file by its native path, so it succeeds; the failure comes later, when
  // the path has to become text.
  ASSERT_TRUE(validate_model_file(path).has_value());
  const auto engine = WhisperEngine::new_with_cpu_fallback(path, false);
  ASSERT_FALSE(engine.has_value());
  EXPECT_THAT(engine.error().message(), StartsWith("Failed to load model: "));

  std::filesystem::remove(path);
  const auto missing = validate_model_file(path);
  ASSERT_FALSE(missing.has_value());
  // In messages the invalid byte is shown as the replacement character U+FFFD, so the text stays
  // valid UTF-8.
  EXPECT_EQ(missing.error(), TindlewickError::whisper(with_name(kMissing, "ggml-\uFFFD.bin")));
}

TEST(WhisperEngineLoad, EnginesOfTheSameFileAreIndependent) {
  auto first = WhisperEngine::new_with_cpu_fallback(test::script_en_model(), false);
  auto second = WhisperEngine::new_with_cpu_fallback(test::script_en_model(), false);
  ASSERT_TRUE(first && second);
  // Transcribing with the moved-to engine while `second` is still alive shows that the move
  // carries the loaded model along.
  WhisperEngine moved = std::move(*first);
  // One second is 16000 / 480 = 33.3 frames, cut to 33, so the signal lasts 0.99 s.
  const auto text = moved.transcribe_live(test::speech_like(1.0), "en", std::nullopt);
  ASSERT_TRUE(text.has_value()) << text.error().to_string();
  // The model says this sentence with a leading space, which the transcription trims.
  EXPECT_EQ(*text, "Hello world, this is a test.");
}

}  // namespace
}  // namespace tindlewick::whisper::engine
