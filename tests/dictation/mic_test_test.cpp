// The microphone test of the first-run guide: its replies, its events and
// its engine handling.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "dictation/dictation_commands.h"
#include "dictation/dictation_fixture.h"

namespace tindlewick::dictation::test {
namespace {

using ::testing::IsEmpty;
using Names = std::vector<std::string>;

class MicTest : public DictationFixture {};

TEST_F(MicTest, TranscribesAndMeasuresTheRecording) {
  // At 48 kHz the recording has 144,000 samples, so the 3.0 seconds expected below show that the
  // length is worked out with the capture rate.
  recording(tone(3.0, 48'000), 48'000);
  auto result = run_test_transcription(dictation());
  ASSERT_TRUE(result.has_value()) << result.error().to_string();
  EXPECT_EQ(result->text, kScriptText);
  EXPECT_TRUE(result->audio_captured);
  EXPECT_DOUBLE_EQ(result->audio_seconds, 3.0);
  // A sine's root mean square is its amplitude divided by the square root of two, here about
  // 0.0707.
  EXPECT_NEAR(result->rms, 0.1 / std::sqrt(2.0), 2e-3);
  EXPECT_EQ(events_.names(), (Names{"transcribing", "transcription-complete"}));
  // The event carries an empty string. The text goes back in the reply alone, whereas a dictation
  // puts a whole record in this event.
  EXPECT_EQ(events_.payload_texts("transcription-complete"), (Names{R"("")"}));
  // The engine went back to the cache; nothing else of a dictation happened.
  EXPECT_TRUE(state_->whisper_engine_cache.with([](auto& e) { return e != nullptr; }));
  EXPECT_THAT(delivery_.calls(), IsEmpty());
  EXPECT_FALSE(session().running());
}

TEST_F(MicTest, ReplyIsTheDeclaredBytes) {
  // 48,000 zero samples at 16 kHz are 3.0 seconds of silence: captured audio with no text, which
  // is a success and not an error.
  recording(std::vector<float>(48'000, 0.0f), 16'000);
  const auto commands = dictation_commands(dictation());
  const auto reply = ipc::find_command(commands, "run_test_transcription")->invoke(nlohmann::json::object());
  ASSERT_TRUE(reply.has_value()) << reply.error().to_string();
  EXPECT_EQ(reply->dump(), R"({"text":"","audio_captured":true,"rms":0.0,"audio_seconds":3.0})");
}

TEST_F(MicTest, EmptyRecordingRepliesWithoutTranscribing) {
  recording({});
  auto result = run_test_transcription(dictation());
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(*result, (MicTestResult{"", false, 0.0f, 0.0}));
  // An empty recording skips `transcribing` but still sends the completion event.
  EXPECT_EQ(events_.names(), (Names{"transcription-complete"}));
  EXPECT_EQ(loads_.load(), 0);
}

TEST_F(MicTest, FailureTable) {
  struct Case {
    std::string name;
    std::function<void()> arrange;
    std::string error;
    Names events;
  };
  // The cases run in order on one fixture and nothing is put back between them: the last one
  // relies on the engine chosen by the one before it.
  const std::vector<Case> cases{
      {"not recording", [] {}, "Recording error: Not recording", {}},
      {"no model",
       [&] {
         state_->whisper_model_path.set(std::nullopt);
         recording(tone(1.0));
       },
       "Model not loaded",
       {"transcribing"}},
      {"engine error",
       [&] {
         state_->whisper_model_path.set((dir_ / "missing.bin").string());
         recording(tone(1.0));
       },
       "Whisper error: Failed to load model: ",
       {"transcribing", "transcription-complete"}},
      {"parakeet without its model",
       [&] {
         settings([](auto& a) { a.asr_engine = AsrEngineKind::Parakeet; });
         recording(tone(1.0));
       },
       "Model not loaded",
       {"transcribing", "transcription-complete"}},
      {"parakeet present",
       [&] {
         // The file now exists but holds just the four bytes "onnx", so the error comes from the
         // engine and no longer says that the model is missing.
         parakeet_downloaded_ = true;
         recording(tone(1.0));
       },
       "Parakeet error: ",
       {"transcribing", "transcription-complete"}},
  };
  // The loader always fails, so the engine error does not depend on what lies on the disk.
  engines_.load_engine = [](const std::filesystem::path&, bool) -> Result<whisper::engine::WhisperEngine> {
    return std::unexpected(TindlewickError::whisper("Failed to load model: no such file"));
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    events_.clear();
    c.arrange();
    auto result = run_test_transcription(dictation());
    ASSERT_FALSE(result.has_value());
    EXPECT_THAT(result.error().to_string(), ::testing::StartsWith(c.error));
    EXPECT_EQ(events_.names(), c.events);
  }
}

TEST_F(MicTest, EngineCrashGivesTheFixedTextAndKeepsTheSentinel) {
  // The sentinel file is expected at the end, and it is written for GPU work alone, so the setting
  // has to be on.
  settings([](auto& a) { a.use_gpu = true; });
  transcribe_with(
      [](const whisper::engine::WhisperEngine&, std::span<const float>, const std::vector<std::string>&,
         const std::string&) -> Result<whisper::engine::Transcription> { throw std::runtime_error("boom"); });
  recording(tone(1.0));
  auto result = run_test_transcription(dictation());
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(
      result.error().to_string(),
      "Whisper error: Transcription crashed during the mic test. Please try again — if it keeps happening, "
      "restart Tindlewick or disable GPU acceleration in Settings.");
  EXPECT_EQ(events_.names(), (Names{"transcribing", "transcription-complete"}));
  // A dictation whose decode throws removes this file; the microphone test leaves it in place.
  EXPECT_TRUE(std::filesystem::exists(dir_ / "gpu_inference_active"));  // for the start-up recovery
}

}  // namespace
}  // namespace tindlewick::dictation::test
