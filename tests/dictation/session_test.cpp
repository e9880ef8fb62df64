// The dictation session: each phase change with the events it emits, the
// run claim that refuses a start (also between the capture's stop and
// `transcribing`), the mode a press may choose, and the recording it hands
// over at the stop.

#include "dictation/session.h"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "dictation/dictation_fixture.h"

namespace tindlewick::dictation::test {
namespace {

using State = state::RecordingState;
using Names = std::vector<std::string>;
using ::testing::IsEmpty;

// Keeps each event with the phase the shared state showed when it came, so
// a change that announces itself before it happens is caught.
class PhaseAtEmitSink final : public EventSink {
 public:
  // Keeps a reference to the state, which must therefore outlive the sink.
  explicit PhaseAtEmitSink(const state::AppState& state) : state_(state) {}
  // Reads the phase at the moment of the call and joins it to the name and payload, giving for
  // example `transcribing null @Transcribing`. An event sent before its phase change would show
  // the old phase after the @.
  void emit(std::string_view name, const nlohmann::ordered_json& payload) override {
    seen.push_back(fmt::format("{} {} @{}", name, payload.dump(), state_.recording_state.get()));
  }
  Names seen;

 private:
  const state::AppState& state_;
};

// The starting point the other tests build on: an empty target, no mode, no start instant, and a
// phase and claim that both allow a recording.
TEST(DictationSession, ANewSessionKeepsNothing) {
  auto state = state::AppState::create();
  PhaseAtEmitSink events(*state);
  DictationSession session(*state, events);
  EXPECT_EQ(session.target(), paste::DeliveryTarget{});
  EXPECT_EQ(session.target().pid, std::nullopt);
  EXPECT_EQ(session.target().bundle_id, std::nullopt);
  EXPECT_EQ(session.mode(), std::nullopt);
  EXPECT_EQ(session.started_at(), std::nullopt);
  EXPECT_FALSE(session.running());
  EXPECT_TRUE(session.idle_without_run());
  EXPECT_EQ(state->recording_state.get(), State::Idle);
}

// Each row forces a starting phase, applies one session call, and checks the phase reached and the
// exact events. Rows with an empty list are changes that must stay silent, such as pasting and
// settle.
TEST(DictationSession, EachChangeSetsItsPhaseAndEmitsItsEventsOnce) {
  TranscriptionResult result;
  result.text = "Hi there";
  result.duration_ms = 12;
  result.word_count = 2;
  result.model = "Tiny English";
  struct Case {
    const char* change;
    State from;
    std::function<void(DictationSession&)> apply;
    State to;
    Names events;
  };
  // The events that end a run are expected with @Idle, so the phase has to be back at Idle before
  // listeners hear of the end. The aborted row starts from Idle and still has to emit its event.
  const std::vector<Case> cases{
      {"recording_starting", State::Idle, [](auto& s) { s.recording_starting({}); }, State::Recording, {}},
      {"capture_stopped", State::Recording, [](auto& s) { s.capture_stopped(); }, State::Idle, {}},
      {"transcribing",
       State::Idle,
       [](auto& s) { s.transcribing(); },
       State::Transcribing,
       {"transcribing null @Transcribing"}},
      {"processing",
       State::Transcribing,
       [](auto& s) { s.processing(); },
       State::Processing,
       {"processing-started null @Processing"}},
      {"pasting from transcribing", State::Transcribing, [](auto& s) { s.pasting(); }, State::Pasting, {}},
      {"pasting from processing", State::Processing, [](auto& s) { s.pasting(); }, State::Pasting, {}},
      {"complete",
       State::Pasting,
       [&](auto& s) { s.complete(result); },
       State::Idle,
       {"pipeline-complete " + to_json(result).dump() + " @Idle"}},
      {"aborted", State::Idle, [](auto& s) { s.aborted(); }, State::Idle, {"pipeline-aborted null @Idle"}},
      {"fail while transcribing",
       State::Transcribing,
       [](auto& s) { s.fail("Transcription failed: no engine"); },
       State::Idle,
       {R"(pipeline-error "Transcription failed: no engine" @Idle)"}},
      {"fail while processing",
       State::Processing,
       [](auto& s) { s.fail("Dictation failed: boom"); },
       State::Idle,
       {R"(pipeline-error "Dictation failed: boom" @Idle)"}},
      {"settle", State::Pasting, [](auto& s) { s.settle(); }, State::Idle, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.change);
    // A new state, sink and session for each row, so no event or phase carries over from the row
    // before.
    auto state = state::AppState::create();
    PhaseAtEmitSink events(*state);
    DictationSession session(*state, events);
    state->set_recording_state(c.from);  // the phase an earlier change left
    c.apply(session);
    EXPECT_EQ(state->recording_state.get(), c.to);
    // Compares the whole list, so a missing, repeated, extra or reordered event fails.
    EXPECT_EQ(events.seen, c.events);
  }
}

// A claim is exclusive and does not show in the phase. While it is held, both a second claim and a
// new recording are refused; after release_run both are possible again.
TEST(DictationSession, TheClaimRefusesStartsAndASecondClaimUntilItIsGivenBack) {
  auto state = state::AppState::create();
  PhaseAtEmitSink events(*state);
  DictationSession session(*state, events);
  // Admission is only a check: the phase still reads Idle afterwards, and the claim on the next
  // line is not hindered by it.
  ASSERT_TRUE(session.admit_recording().has_value());
  ASSERT_TRUE(session.claim_run());
  EXPECT_FALSE(session.claim_run());
  EXPECT_FALSE(session.idle_without_run());  // the phase still reads Idle
  EXPECT_EQ(state->recording_state.get(), State::Idle);
  const auto refused = session.admit_recording();
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().to_string(), "Recording error: Previous dictation is still being processed");
  session.release_run();
  EXPECT_TRUE(session.admit_recording().has_value());
  EXPECT_TRUE(session.claim_run());
  // Claiming, refusing and releasing emit nothing; telling the user about a busy run is left to
  // the callers.
  EXPECT_THAT(events.seen, IsEmpty());
}

// Of the five combinations only Idle without a run accepts the new mode. Idle with a run and
// Recording without one are each refused, so neither the phase nor the claim is enough on its own.
TEST(DictationSession, APressChoosesTheModeOnlyWhenIdleWithoutARun) {
  struct Case {
    State phase;
    bool run;
    bool kept;
  };
  for (const Case c :
       {Case{State::Idle, false, true}, Case{State::Idle, true, false}, Case{State::Recording, false, false},
        Case{State::Transcribing, true, false}, Case{State::Pasting, true, false}}) {
    SCOPED_TRACE(testing::Message() << state::name(c.phase) << " run=" << c.run);
    auto state = state::AppState::create();
    PhaseAtEmitSink events(*state);
    DictationSession session(*state, events);
    // Chosen while the session is still fresh, so it is accepted and serves as the value that a
    // refused choice must leave in place.
    session.choose_mode("email");
    state->set_recording_state(c.phase);
    if (c.run) {
      ASSERT_TRUE(session.claim_run());
    }
    session.choose_mode("ticket");
    // A refused choice is dropped silently: the mode stays "email" and is not cleared.
    EXPECT_EQ(session.mode(), c.kept ? "ticket" : "email");
  }
}

class SessionHandoverTest : public DictationFixture {};

// At the stop the samples, rate, start instant, mode and target leave the session as one value.
// The instant and the mode are then cleared, so the next recording cannot inherit them.
TEST_F(SessionHandoverTest, TheStopHandsOverInstantModeAndTargetAndKeepsNothing) {
  capture_.save_target({4242, "Gedit", 0x3a00007});
  // Has to come before the recording starts, since a mode chosen in the Recording phase is
  // ignored.
  session().choose_mode("ticket");
  recording(tone(0.5, 48'000), 48'000);
  const auto started = clock_.now();
  session().recording_began(started);
  EXPECT_EQ(state_->recording_state.get(), State::Recording);

  auto handed = session().end_recording(capture_);
  ASSERT_TRUE(handed.has_value()) << handed.error().to_string();
  // Half a second at 48,000 samples a second is 24,000 samples. The handover keeps the device's
  // rate, and no resampling has happened yet.
  EXPECT_EQ(handed->samples.size(), 24'000u);
  EXPECT_EQ(handed->sample_rate, 48'000u);
  EXPECT_EQ(handed->started_at, started);
  EXPECT_EQ(handed->mode, "ticket");
  EXPECT_EQ(handed->target, (paste::DeliveryTarget{4242, "Gedit", 0x3a00007}));
  // The handover itself brings the phase to Idle, which opens the gap before `transcribing` that
  // the run claim has to cover.
  EXPECT_EQ(state_->recording_state.get(), State::Idle);
  EXPECT_EQ(session().started_at(), std::nullopt);
  EXPECT_EQ(session().mode(), std::nullopt);
  EXPECT_EQ(session().target(), (paste::DeliveryTarget{4242, "Gedit", 0x3a00007}));  // live typing's, still
}

// The capture must stop successfully before anything is taken out of the session. Here no
// recording was started, so the stop fails with not_recording and the mode and instant stay where
// they were.
TEST_F(SessionHandoverTest, AFailedStopTakesNothing) {
  session().choose_mode("ticket");
  session().recording_began(clock_.now());
  auto handed = session().end_recording(capture_);  // nothing is recording
  ASSERT_FALSE(handed.has_value());
  EXPECT_EQ(handed.error(), audio::capture::not_recording());
  EXPECT_EQ(session().mode(), "ticket");
  EXPECT_TRUE(session().started_at().has_value());
}

// Every way to start, tried at each moment of a run: between the capture's
// stop and `transcribing` (the phase reads Idle there), while transcribing
// and while delivering. None starts; the triggers answer `hotkey-busy`.
TEST_F(SessionHandoverTest, NoStartDuringARunIncludingTheGapBeforeTranscribing) {
  // Begins the one recording that the pipeline below will stop. Every later attempt to start has
  // to be refused.
  recording(tone(1.0));
  answer_text("Words");
  // What one round of attempts saw: the phase at that time, the error of the direct capture start,
  // and how many busy events the round added.
  struct Moment {
    std::string name;
    State phase;
    std::string capture_error;
    std::size_t busy_events;
  };
  std::vector<Moment> seen;
  // Tries the capture directly, which answers with an error, and then three triggers, which return
  // success and announce `hotkey-busy` instead. One round therefore adds 3 busy events.
  auto try_every_start = [&](std::string name) {
    // Events pile up over the whole run, so only the difference belongs to this round.
    const auto busy_before = events_.payloads("hotkey-busy").size();
    auto captured = capture_.start_recording();
    EXPECT_TRUE(start_dictation(dictation()).has_value());
    EXPECT_TRUE(toggle_recording(dictation()).has_value());
    EXPECT_TRUE(start_recording_if_idle(dictation()).has_value());
    seen.push_back({std::move(name), state_->recording_state.get(),
                    captured ? std::string("started") : captured.error().to_string(),
                    events_.payloads("hotkey-busy").size() - busy_before});
  };
  // The pipeline stops live typing after the capture has stopped and before it announces
  // `transcribing`, so this callback runs inside the gap.
  live_.on_stop([&] { try_every_start("gap"); });
  // Runs in place of the model, while the phase reads Transcribing, and then returns a normal
  // result so that the run goes on to delivery.
  transcribe_with([&](const whisper::engine::WhisperEngine&, std::span<const float>,
                      const std::vector<std::string>&,
                      const std::string&) -> Result<whisper::engine::Transcription> {
    try_every_start("transcribing");
    return whisper::engine::Transcription{"Words", 1.0, std::nullopt};
  });
  delivery_.during_delivery([&] { try_every_start("delivering"); });

  ASSERT_TRUE(full_pipeline_with_telemetry(dictation()).has_value());

  const std::string refused = "Recording error: Previous dictation is still being processed";
  // All three callbacks must have run exactly once; otherwise the comparisons below would check
  // fewer moments than intended.
  ASSERT_EQ(seen.size(), 3u);
  const std::vector<std::pair<std::string, State>> expected{
      {"gap", State::Idle}, {"transcribing", State::Transcribing}, {"delivering", State::Pasting}};
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(expected[i].first);
    EXPECT_EQ(seen[i].name, expected[i].first);
    EXPECT_EQ(seen[i].phase, expected[i].second);
    EXPECT_EQ(seen[i].capture_error, refused);
    EXPECT_EQ(seen[i].busy_events, 3u);
  }
  // The three direct attempts on the capture were refused and are not counted as starts.
  EXPECT_EQ(capture_.starts(), 1);  // the recording of the run only
  // The refused attempts must not disturb the run either: it still completes, and only once.
  EXPECT_EQ(events_.payloads("pipeline-complete").size(), 1u);

  // The run is over: the next start goes through.
  ASSERT_TRUE(start_dictation(dictation()).has_value());
  EXPECT_EQ(capture_.starts(), 2);
  EXPECT_EQ(state_->recording_state.get(), State::Recording);
}

}  // namespace
}  // namespace tindlewick::dictation::test
