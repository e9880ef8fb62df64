// The transcription stage and the microphone test over stand-in engines:
// which engine the settings choose, what it is asked, and how each kind of
// engine failure reaches the user.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "dictation/dictation_fixture.h"
#include "support/fake_speech_engine.h"

namespace tindlewick::dictation::test {
namespace {

using ::testing::IsEmpty;
using ::testing::SizeIs;
using Kind = SpeechFailure::Kind;
using Names = std::vector<std::string>;

// Adds a second Dictation wired to two scripted engines, while the capture, session, state and
// events remain those of the fixture. The engines are declared before `faked_` because its
// initialiser uses them.
class SpeechEngineChoiceTest : public DictationFixture {
 protected:
  test_support::FakeSpeechEngine whisper_;
  test_support::FakeSpeechEngine parakeet_;
  Dictation faked_{services_with(capture_, whisper_, parakeet_)};
};

// Each round switches the setting, then runs one full dictation and one microphone test. Both must
// reach the chosen engine, and the other must receive nothing.
TEST_F(SpeechEngineChoiceTest, TheSettingChoosesTheEngineForDictationAndMicTest) {
  settings([](auto& a) {
    a.language = "de";
    a.vocabulary = {"Tindlewick"};
  });
  state_->user_token.set("user-tok");
  for (const auto kind : {AsrEngineKind::Whisper, AsrEngineKind::Parakeet}) {
    SCOPED_TRACE(name(kind));
    settings([kind](auto& a) { a.asr_engine = kind; });
    auto& chosen = kind == AsrEngineKind::Parakeet ? parakeet_ : whisper_;
    auto& other = kind == AsrEngineKind::Parakeet ? whisper_ : parakeet_;
    // The values are traced below: 0.5 arrives as voiced_duration_s, 7 as whisper_ms (under that
    // name for either engine), and the note as part of the pipeline step's details.
    chosen.answer(SpeechText{"Hallo.", "de", 0.5, 7, {"engine=stand-in"}});
    // The engines keep their requests across rounds, so the counts are taken first and only what
    // is added later is judged.
    const auto asked_before = chosen.requests().size();
    const auto other_before = other.requests().size();
    // Cleared so that at(0) below finds the events of this round and not those of the previous
    // engine.
    events_.clear();

    recording(tone(2.0));
    ASSERT_TRUE(full_pipeline_with_telemetry(faked_).has_value());
    EXPECT_EQ(delivery_.calls().back().text, "Hallo.");
    EXPECT_EQ(events_.payloads("pipeline-timing").at(0)["whisper_ms"], 7);
    EXPECT_EQ(events_.payloads("pipeline-complete").at(0)["voiced_duration_s"], 0.5);
    EXPECT_THAT(steps("pipeline").back(), ::testing::HasSubstr("2.0s audio, engine=stand-in"));

    recording(tone(1.0));
    auto tested = run_test_transcription(faked_);
    ASSERT_TRUE(tested.has_value()) << tested.error().to_string();
    EXPECT_EQ(tested->text, "Hallo.");

    const auto all = chosen.requests();
    ASSERT_THAT(all, SizeIs(asked_before + 2));
    // Copies just the two new requests: the dictation comes first, then the microphone test.
    const std::vector asked(all.begin() + static_cast<std::ptrdiff_t>(asked_before), all.end());
    EXPECT_EQ(asked[0].purpose, SpeechPurpose::Dictation);
    EXPECT_EQ(asked[0].language, "de");
    EXPECT_EQ(asked[0].vocabulary, (Names{"Tindlewick"}));
    // Two seconds at 16,000 samples a second make 32,000; the one-second microphone test below
    // makes 16,000.
    EXPECT_EQ(asked[0].sample_count, 32'000u);
    EXPECT_DOUBLE_EQ(asked[0].recording_seconds, 2.0);
    EXPECT_EQ(asked[0].user_token, "user-tok");
    EXPECT_EQ(asked[1].purpose, SpeechPurpose::MicTest);
    EXPECT_EQ(asked[1].language, "de");
    // The microphone test leaves out the vocabulary although the settings hold a word, while the
    // language is passed on in both requests.
    EXPECT_THAT(asked[1].vocabulary, IsEmpty());
    EXPECT_EQ(asked[1].sample_count, 16'000u);
    EXPECT_THAT(other.requests(), SizeIs(other_before));
  }
}

// Each kind of failure: told once, by the stage when the engine's failure
// has words of its own, else by the entry; the microphone test ends without
// its completion only when nothing started.
TEST_F(SpeechEngineChoiceTest, EachFailureKindReachesTheUserOnce) {
  // `message` holds the engine's own words. Where it is empty, the expected text is built from
  // `error`, as in "Dictation failed: Model not loaded". Refused shows the message as it stands;
  // Crashed and Failed put a prefix before it.
  struct Case {
    Kind kind;
    TindlewickError error;
    std::string message;
    std::string pipeline_error;  // the one `pipeline-error` text
    Names mic_test_events;
  };
  const Names completed{"transcribing", "transcription-complete"};
  const std::vector<Case> cases{
      {Kind::NotStarted,
       TindlewickError::model_not_loaded(),
       "",
       "Dictation failed: Model not loaded",
       {"transcribing"}},
      {Kind::Unreported, TindlewickError::whisper("load failed"), "",
       "Dictation failed: Whisper error: load failed", completed},
      {Kind::Refused, TindlewickError::whisper("refused"), "Pick another model.", "Pick another model.",
       completed},
      {Kind::Crashed, TindlewickError::whisper("Panic: boom"), "boom", "Transcription crashed: boom",
       completed},
      {Kind::Failed, TindlewickError::parakeet("down"), "Parakeet error: down",
       "Transcription failed: Parakeet error: down", completed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pipeline_error);
    whisper_.answer(std::unexpected(SpeechFailure{c.kind, c.error, c.message}));
    events_.clear();
    recording(tone(1.0));
    auto run = full_pipeline_with_telemetry(faked_);
    ASSERT_FALSE(run.has_value());
    // The caller gets the engine's original error, whichever wording the user was shown.
    EXPECT_EQ(run.error(), c.error);
    // A single `pipeline-error` in the list proves that the stage and the entry do not both report
    // the same failure.
    EXPECT_EQ(events_.names(), (Names{"transcribing", "pipeline-error"}));
    EXPECT_EQ(events_.payloads("pipeline-error").at(0), c.pipeline_error);
    EXPECT_EQ(steps("pipeline").back(), "failed|" + c.error.to_string());
    EXPECT_EQ(state_->recording_state.get(), state::RecordingState::Idle);
    // A failed run must give its claim back as well as return to Idle, or the next recording would
    // be refused as busy.
    EXPECT_FALSE(session().running());

    events_.clear();
    recording(tone(1.0));
    auto tested = run_test_transcription(faked_);
    ASSERT_FALSE(tested.has_value());
    EXPECT_EQ(tested.error(), c.error);
    // The microphone test emits no `pipeline-error`; its failure reaches the caller through the
    // returned error alone.
    EXPECT_EQ(events_.names(), c.mic_test_events);
  }
}

}  // namespace
}  // namespace tindlewick::dictation::test
