// Whole dictation runs on fakes and the generated scripted model: the events
// and their payload bytes for every outcome, telemetry steps, crash reports,
// the rewrite and delivery decisions, and single flight.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <barrier>
#include <latch>
#include <thread>

#include "dictation/dictation_commands.h"
#include "dictation/dictation_fixture.h"
#include "support/page_answer.h"

namespace tindlewick::dictation::test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::SizeIs;

using Names = std::vector<std::string>;

class PipelineTest : public DictationFixture {
 protected:
  // The run happens on the calling thread, so its events, steps and deliveries can be checked as
  // soon as it returns. Crash uploads are the exception: they go through the pool and need
  // `wait_idle` first.
  Result<void> run() { return full_pipeline_with_telemetry(dictation()); }
};

TEST_F(PipelineTest, RealDecodeDeliversTheScriptedSentence) {
  // Two seconds at 16 kHz, 32,000 samples. No decode is set, so the scripted model really runs.
  recording(tone(2.0));
  ASSERT_TRUE(run().has_value());

  // `pipeline-complete` ends the run for the web side, and the timing follows it.
  EXPECT_EQ(events_.names(),
            (Names{"transcribing", "transcription-complete", "pipeline-complete", "pipeline-timing"}));
  ASSERT_THAT(delivery_.calls(), SizeIs(1));
  EXPECT_EQ(delivery_.calls()[0].kind, "paste");
  EXPECT_EQ(delivery_.calls()[0].text, kScriptText);
  const auto complete = events_.payloads("pipeline-complete").at(0);
  EXPECT_EQ(complete["text"], kScriptText);
  EXPECT_EQ(complete["word_count"], 6);
  EXPECT_EQ(complete["model"], "Tiny English");
  EXPECT_EQ(complete["delivered"], true);
  EXPECT_EQ(state_->recording_state.get(), state::RecordingState::Idle);
  EXPECT_FALSE(session().running());
  EXPECT_EQ(pill_.calls(), 2);  // after `transcribing` and after `pipeline-complete`
  EXPECT_EQ(loads_.load(), 1);
  EXPECT_TRUE(state_->whisper_engine_cache.with([](auto& e) { return e != nullptr; }));  // put back
}

TEST_F(PipelineTest, SuccessPayloadsAreTheDeclaredBytes) {
  recording(tone(2.0));
  // The spaces around the answer show that the payloads keep the decoded text as it came, while
  // the word count still finds two words.
  answer_text(" Hello there. ", 1.5);
  ASSERT_TRUE(run().has_value());

  // This record goes out before the rewrite and delivery are decided, so `provider` is still null
  // and `delivered` false. The durations are 0 because the fake clock moves only when told or
  // slept on.
  EXPECT_EQ(
      events_.payload_texts("transcription-complete").at(0),
      R"({"text":" Hello there. ","duration_ms":0,"audio_duration_s":2.0,"voiced_duration_s":1.5,)"
      R"("word_count":2,"processed_text":null,"mode":null,"provider":null,"model":"Tiny English",)"
      R"("llm_model":null,"input_tokens":null,"output_tokens":null,"total_tokens":null,"delivered":false})");
  // The same record at the end of the run: without a rewrite the provider is the configured
  // "none", `delivered` has become true, and `post_processing_ms` is left out altogether.
  EXPECT_EQ(
      events_.payload_texts("pipeline-complete").at(0),
      R"({"text":" Hello there. ","duration_ms":0,"audio_duration_s":2.0,"voiced_duration_s":1.5,)"
      R"("word_count":2,"processed_text":null,"mode":null,"provider":"none","model":"Tiny English",)"
      R"("llm_model":null,"input_tokens":null,"output_tokens":null,"total_tokens":null,"delivered":true})");
  EXPECT_EQ(events_.payload_texts("pipeline-timing").at(0),
            R"({"stop_recording_ms":0,"buffer_clone_ms":0,"resample_ms":0,"whisper_ms":0,)"
            R"("post_processing_ms":0,"auto_paste_ms":0,"total_ms":0})");

  const auto done = steps("pipeline");
  ASSERT_THAT(done, SizeIs(1));
  // The sample count is 2.0 s times 16,000. The paste details are those of the recording
  // delivery's usual outcome.
  EXPECT_EQ(
      done[0],
      "completed|0ms, 2.0s audio, engine=whisper, gpu=false, model=tiny-script-en.bin, samples=32000, "
      "model_bytes=" +
          std::to_string(std::filesystem::file_size(script_en_model())) +
          ", network_path=false, cached=false, gpu_auto_disabled=false, paste=completed, paste_app=gedit, "
          "paste_class=Gedit, paste_method=paste, paste_read=unknown, paste_reader=n/a, "
          "paste_restore=restored");
  // The model load reports under a session of its own, made when it loads.
  const auto all = telemetry_.steps();
  // The load is reported first because the `pipeline` step is written when the run ends.
  ASSERT_THAT(all, SizeIs(2));
  EXPECT_EQ(all[0].step, "whisper_model_loaded");
  EXPECT_THAT(all[0].details.value_or(""),
              ::testing::MatchesRegex("0ms, backend=CPU, model=tiny-script-en.bin"));
  EXPECT_EQ(all[1].session_id, "17979cfe362a0000-1f2e");
}

// Runs that end without words of their own: each ends with one signal to the
// web side, tells the user why there is nothing (unless live typing already
// typed words) and delivers only what keeps or removes the live-typed text.
TEST_F(PipelineTest, EmptyOutcomeTable) {
  struct Case {
    std::string name;
    // Starts the recording and sets what the decode answers.
    std::function<void()> arrange;
    Names events;  // every event of the run, in order
    // The `dictation-empty-result` payload, as a regular expression; none:
    // no such event.
    std::optional<std::string> notice;
    Names deliveries;  // the kinds of the delivery calls
    // Steps reported by this run, by step name.
    std::vector<std::pair<std::string, Names>> reported;
    // What only this case shows.
    std::function<void()> check = [] {};
  };
  const Names completed{"transcribing", "transcription-complete", "pipeline-complete", "pipeline-timing"};
  const Names empty_result{"transcribing", "dictation-empty-result", "transcription-complete",
                           "pipeline-complete", "pipeline-timing"};
  // The first case's check captures this by reference, so it has to be declared before the table
  // and set again before each run.
  int pill_calls_before = 0;
  const std::vector<Case> cases{
      {"empty capture: aborted without transcribing",
       [&] { recording({}); },
       {"dictation-silent-capture", "pipeline-aborted"},
       std::nullopt,
       {},
       {{"pipeline", {"completed|empty audio"}}},
       [&] {
         // With no samples there is nothing to decode: the run counts as completed in telemetry,
         // but the web side gets an abort with a null payload and the pill is left alone.
         EXPECT_EQ(events_.payload_texts("pipeline-aborted"), (Names{"null"}));
         EXPECT_EQ(pill_.calls(), pill_calls_before);
       }},
      {"silence",
       [&] { recording(std::vector<float>(32'000, 0.0f)); },
       empty_result,
       R"(\{"audio_seconds":2\.0,"kind":"silence","rms":0\.0\})",
       {},  // nothing to deliver
       {},
       [&] { EXPECT_EQ(events_.payloads("pipeline-complete").at(0)["delivered"], false); }},
      {"speech without words",
       [&] {
         recording(tone(2.0));
         // There is sound but the decode finds no text. The measured level is what makes this
         // "no_words" and not "silence".
         answer_text("");
       },
       empty_result,
       // The tone's root mean square: 0.1 / sqrt(2).
       R"(\{"audio_seconds":2\.0,"kind":"no_words","rms":0\.0707[0-9]*\})",
       {},
       {}},
      {"an empty transcript after live typing keeps the live text",
       [&] {
         // Live typing has already put "two words" in the target and the final decode is blank.
         // The live text is then taken as the result, so the user gets no notice of an empty
         // dictation.
         live_.finish_with(live::LiveResult{"two words", true});
         recording(tone(1.0));
         answer_text("   ");
       },
       completed,
       std::nullopt,
       {"reconcile"},
       {{"whisper", {"live_fallback|final empty, kept live hypothesis"}}},
       [&] { EXPECT_EQ(events_.payloads("pipeline-complete").at(0)["text"], "two words"); }},
      {"a text the dictionary empties removes the live-typed words",
       [&] {
         // Here the text is empty because the user's own replacement removes it: "Um." becomes
         // nothing, capital and full stop included. The live-typed "um" must therefore be erased,
         // where a blank decode would have kept it.
         settings([](auto& a) { a.replacements = {{"um", ""}}; });
         live_.finish_with(live::LiveResult{"um", true});
         recording(tone(1.0));
         answer_text("Um.");
       },
       empty_result,
       R"(\{"audio_seconds":1\.0,"kind":"no_words","rms":0\.0707[0-9]*\})",
       {"reconcile"},
       {{"whisper", {}}},
       [&] {
         ASSERT_THAT(delivery_.calls(), SizeIs(1));
         // Reconciling "um" with an empty text is what takes the word out of the target.
         EXPECT_EQ(delivery_.calls()[0].injected_text, "um");
         EXPECT_EQ(delivery_.calls()[0].text, "");
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one fixture, so events, deliveries, the live result and the replacements are
    // put back to nothing before each case arranges its own.
    events_.clear();
    delivery_.reset();
    live_.finish_with(std::nullopt);
    settings([](auto& a) { a.replacements.clear(); });
    pill_calls_before = pill_.calls();
    std::vector<std::size_t> reported_before;
    // Reported steps pile up over the whole test. Their number before the run marks where this
    // case's own reports begin.
    for (const auto& [step, _] : c.reported) reported_before.push_back(steps(step).size());
    c.arrange();
    ASSERT_TRUE(run().has_value());
    EXPECT_EQ(events_.names(), c.events);
    // Exactly one event may end the run, either the abort or the completion; two would end it
    // twice for the web side.
    EXPECT_EQ(terminal_signals(), 1);
    const auto notices = events_.payload_texts("dictation-empty-result");
    if (c.notice) {
      ASSERT_THAT(notices, SizeIs(1));
      EXPECT_THAT(notices[0], ::testing::MatchesRegex(*c.notice));
    } else {
      EXPECT_THAT(notices, IsEmpty());
    }
    EXPECT_EQ(delivery_.kinds(), c.deliveries);
    for (std::size_t i = 0; i < c.reported.size(); ++i) {
      const auto all = steps(c.reported[i].first);
      // An empty expected list, as in the dictionary case, proves that the run added no report
      // under that step.
      EXPECT_EQ(Names(all.begin() + static_cast<std::ptrdiff_t>(reported_before[i]), all.end()),
                c.reported[i].second)
          << c.reported[i].first;
    }
    EXPECT_EQ(state_->recording_state.get(), state::RecordingState::Idle);
    c.check();
  }
}

TEST_F(PipelineTest, StallTableDecidesTheStalledNotice) {
  struct Case {
    int press_ms;
    double audio_seconds;
    bool stalled;
  };
  // The first two cases sit on either side of a limit: 2.0 s of audio from a 4.1 s press is a
  // stall, from a 4.0 s press it is not. In the third, 7 s are missing but 5.0 s were captured, so
  // missing time alone does not make a stall.
  for (const Case c : {Case{4100, 2.0, true}, Case{4000, 2.0, false}, Case{12000, 5.0, false}}) {
    SCOPED_TRACE(c.press_ms);
    events_.clear();
    recording(tone(c.audio_seconds));
    // The fake clock stands still while recording, so the press is made longer by moving its start
    // back: now minus 4100 ms gives the `press_seconds` of 4.1.
    session().recording_began(clock_.now() - std::chrono::milliseconds(c.press_ms));
    // An empty decode would normally bring the empty-result notice, which is how the test can see
    // the stall notice take its place.
    answer_text("");
    ASSERT_TRUE(run().has_value());
    const auto stalled = events_.payload_texts("dictation-capture-stalled");
    if (c.stalled) {
      ASSERT_THAT(stalled, SizeIs(1));
      EXPECT_EQ(stalled[0], R"({"audio_seconds":2.0,"press_seconds":4.1})");
      EXPECT_EQ(events_.names(), (Names{"dictation-capture-stalled", "transcribing", "transcription-complete",
                                        "pipeline-complete", "pipeline-timing"}));
      EXPECT_THAT(events_.payloads("dictation-empty-result"), IsEmpty());  // a stall suppresses it
    } else {
      EXPECT_THAT(stalled, IsEmpty());
      EXPECT_THAT(events_.payloads("dictation-empty-result"), SizeIs(1));
    }
    // The start instant must be gone after the run, or the next recording would be measured from
    // an old press.
    EXPECT_FALSE(session().started_at().has_value());
  }
}

TEST_F(PipelineTest, NoStartInstantNeverStalls) {
  recording(tone(0.5));
  answer_text("Hi.");
  // Sixty seconds against half a second of audio would be a clear stall if a start were known.
  // Without one there is nothing to compare, so no notice is sent.
  clock_.advance(std::chrono::seconds(60));
  ASSERT_TRUE(run().has_value());
  EXPECT_THAT(events_.payloads("dictation-capture-stalled"), IsEmpty());
}

TEST_F(PipelineTest, RecordingOverTheCapIsCutButReportsItsFullLength) {
  // A 3 s cap keeps the fixture small. At 16 kHz no resampling happens, so
  // the engine sees exactly what is kept.
  dictation().services.limits.recording_cap = std::chrono::seconds(3);
  // The cap is 3 s times 16,000, or 48,000 samples. Exactly that many pass untouched, and one more
  // is cut back to 48,000 with a notice.
  for (const std::size_t count : {std::size_t{48'000}, std::size_t{48'001}}) {
    SCOPED_TRACE(count);
    events_.clear();
    std::size_t seen = 0;
    transcribe_with([&](const whisper::engine::WhisperEngine&, std::span<const float> samples,
                        const std::vector<std::string>&,
                        const std::string&) -> Result<whisper::engine::Transcription> {
      seen = samples.size();
      return whisper::engine::Transcription{"Long talk.", 1.0, std::nullopt};
    });
    // The samples are silent, yet the decode is still called and its answer used. Silence by
    // itself does not end a run early.
    recording(std::vector<float>(count, 0.0f));
    ASSERT_TRUE(run().has_value());
    const bool over = count > 48'000;
    EXPECT_EQ(seen, 48'000u);
    const Names expected_names =
        over ? Names{"dictation-too-long", "transcribing", "transcription-complete", "pipeline-complete",
                     "pipeline-timing"}
             : Names{"transcribing", "transcription-complete", "pipeline-complete", "pipeline-timing"};
    EXPECT_EQ(events_.names(), expected_names);
    if (over) {
      EXPECT_EQ(events_.payload_texts("dictation-too-long"), (Names{"null"}));
    }
    // The length comes from what was captured and not from what was kept: 48,001 samples are
    // reported as 3.0000625 s although the engine saw 3 s.
    EXPECT_EQ(events_.payloads("pipeline-complete").at(0)["audio_duration_s"].get<double>(), count / 16000.0);
  }
  EXPECT_THAT(steps("pipeline"), ::testing::Contains("completed|recording over cap, truncated: 3s"));
}

TEST_F(PipelineTest, RewriteSuccessUsesTheCleanedReply) {
  settings([](auto& a) {
    a.active_provider = "openai";
    a.active_processing_mode = "clean-up";
  });
  // The reply is wrapped in quotation marks, which have to be gone from the event, the record and
  // the delivered text below.
  rewriter_.answer(
      providers::ProcessResponse{"\"Hello, there.\"", "clean-up", "openai", "gpt-4o-mini", 30, 20, 10, 30});
  recording(tone(2.0));
  answer_text("hello there");
  ASSERT_TRUE(run().has_value());

  EXPECT_EQ(events_.names(), (Names{"transcribing", "transcription-complete", "processing-started",
                                    "processing-complete", "pipeline-complete", "pipeline-timing"}));
  EXPECT_EQ(
      events_.payload_texts("processing-complete").at(0),
      R"({"processed_text":"Hello, there.","mode":"clean-up","provider":"openai","model":"gpt-4o-mini",)"
      R"("tokens_used":30,"input_tokens":20,"output_tokens":10,"total_tokens":30})");
  // The spoken text and the rewritten one are kept side by side, and so are the two models:
  // `model` stays the speech model and `llm_model` names the one that rewrote.
  EXPECT_EQ(events_.payload_texts("pipeline-complete").at(0),
            R"({"text":"hello there","duration_ms":0,"audio_duration_s":2.0,"voiced_duration_s":1.5,)"
            R"("word_count":2,"processed_text":"Hello, there.","mode":"clean-up","provider":"openai",)"
            R"("model":"Tiny English","llm_model":"gpt-4o-mini","input_tokens":20,"output_tokens":10,)"
            R"("total_tokens":30,"post_processing_ms":0,"delivered":true})");
  // What reaches the target is the rewritten text, not the decoded one.
  EXPECT_EQ(delivery_.calls().at(0).text, "Hello, there.");
  ASSERT_THAT(rewriter_.calls(), SizeIs(1));
  EXPECT_EQ(rewriter_.calls()[0].text, "hello there");
  EXPECT_EQ(rewriter_.calls()[0].language, std::nullopt);
  EXPECT_THAT(steps("pipeline").at(0),
              HasSubstr(", provider=openai, mode=clean-up, audio_s=2.00, post_ms=0, paste="));
}

TEST_F(PipelineTest, RewriteFailuresDeliverTheRawText) {
  struct Case {
    Result<providers::ProcessResponse> reply;
    std::string message;
  };
  // A reply of nothing but white space counts as a failure just like a refused request. Otherwise
  // the user's words would be replaced by nothing.
  const std::vector<Case> cases{
      {std::unexpected(TindlewickError::provider("OpenAI returned 401")),
       "Provider error: OpenAI returned 401"},
      {providers::ProcessResponse{"  \n ", "clean-up", "openai", "gpt", {}, {}, {}, {}},
       "Provider error: openai returned an empty result"},
  };
  settings([](auto& a) {
    a.active_provider = "openai";
    a.active_processing_mode = "clean-up";
  });
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    events_.clear();
    rewriter_.answer(c.reply);
    recording(tone(1.0));
    answer_text("raw words");
    // A failed rewrite does not fail the run: the words are still there and are delivered as
    // spoken.
    ASSERT_TRUE(run().has_value());
    EXPECT_EQ(events_.names(), (Names{"transcribing", "transcription-complete", "processing-started",
                                      "processing-error", "pipeline-complete", "pipeline-timing"}));
    EXPECT_EQ(events_.payloads("processing-error").at(0), c.message);
    const auto complete = events_.payloads("pipeline-complete").at(0);
    // Null tells a failed rewrite from one that was not wanted, where the configured provider's
    // name is written instead.
    EXPECT_TRUE(complete["provider"].is_null());
    EXPECT_TRUE(complete["processed_text"].is_null());
    // The key is present because a rewrite was tried; it reads 0 because the fake clock did not
    // move.
    EXPECT_EQ(complete["post_processing_ms"], 0);
    EXPECT_EQ(delivery_.calls().back().text, "raw words");
    // The completion details mention the rewrite time only after a success. The failure has a step
    // of its own, checked after the loop.
    EXPECT_THAT(steps("pipeline").back(), ::testing::Not(HasSubstr("post_ms=")));
  }
  EXPECT_EQ(
      steps("post_processing"),
      (Names{"failed|provider=openai, mode=clean-up, audio_s=1.00, error=Provider error: OpenAI returned 401",
             "failed|provider=openai, mode=clean-up, audio_s=1.00, error=Provider error: openai returned an "
             "empty result"}));
}

TEST_F(PipelineTest, RewriteDecisionTable) {
  struct Case {
    std::string provider;
    std::string mode;
    std::optional<std::string> override_mode;
    bool token;
    bool rewrites;
  };
  // A rewrite needs both a usable provider and a mode. A mode chosen for one run stands in for
  // "none", but cannot stand in for the provider. "tindlewick" also needs a user token, and a
  // provider name that differs only in its capitals is not recognised.
  const std::vector<Case> cases{
      {"openai", "none", std::nullopt, false, false},
      {"none", "clean-up", std::nullopt, false, false},
      {"none", "none", "ticket", false, false},
      {"tindlewick", "clean-up", std::nullopt, false, false},
      {"tindlewick", "clean-up", std::nullopt, true, true},
      {"anthropic", "none", "ticket", false, true},
      {"OpenAI", "clean-up", std::nullopt, false, false},
  };
  rewriter_.answer(providers::ProcessResponse{"Done.", "x", "y", "z", {}, {}, {}, {}});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.provider + "/" + c.mode);
    events_.clear();
    settings([&](auto& a) {
      a.active_provider = c.provider;
      a.active_processing_mode = c.mode;
    });
    // This choice holds for one run. It must be used up even when no rewrite follows, or it would
    // leak into a later dictation.
    session().choose_mode(c.override_mode);
    state_->user_token.set(c.token ? std::optional<std::string>("tok") : std::nullopt);
    // The recorded calls add up over the table, so each case looks at the difference.
    const auto before = rewriter_.calls().size();
    recording(tone(1.0));
    answer_text("some words");
    ASSERT_TRUE(run().has_value());
    EXPECT_EQ(rewriter_.calls().size() - before, c.rewrites ? 1u : 0u);
    EXPECT_FALSE(session().mode().has_value());  // consumed either way
    const auto complete = events_.payloads("pipeline-complete").at(0);
    if (!c.rewrites) {
      // The provider is written as configured even when it was the reason for not rewriting, for
      // instance for want of a token.
      EXPECT_EQ(complete["provider"], c.provider);
      EXPECT_FALSE(complete.contains("post_processing_ms"));
    } else if (c.override_mode) {
      EXPECT_EQ(rewriter_.calls().back().mode, *c.override_mode);
    }
  }
}

TEST_F(PipelineTest, EngineErrorIsReportedOnceWithACrashReport) {
  transcribe_with([](const whisper::engine::WhisperEngine&, std::span<const float>,
                     const std::vector<std::string>&,
                     const std::string&) -> Result<whisper::engine::Transcription> {
    return std::unexpected(TindlewickError::whisper("Transcription failed: -3"));
  });
  // The upload is expected to carry this token, so it is set before the run.
  state_->user_token.set("user-tok");
  recording(tone(1.0));
  auto result = run();
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().to_string(), "Whisper error: Transcription failed: -3");
  // There is no `transcription-complete` and no timing: an engine error ends the run with the one
  // error event.
  EXPECT_EQ(events_.names(), (Names{"transcribing", "pipeline-error"}));
  EXPECT_EQ(events_.payloads("pipeline-error").at(0),
            "Dictation failed: Whisper error: Transcription failed: -3");
  EXPECT_EQ(state_->recording_state.get(), state::RecordingState::Idle);
  // The engine's step says that this was an ordinary error; an exception is reported under the
  // same step as "PANIC".
  EXPECT_EQ(steps("whisper"), (Names{"error|non-panic: Whisper error: Transcription failed: -3"}));
  EXPECT_EQ(steps("pipeline"), (Names{"failed|Whisper error: Transcription failed: -3"}));
  // The upload is a pool task, so it may still be running when the run has returned.
  pool_.wait_idle();
  const auto uploads = crashes_.uploads();
  ASSERT_THAT(uploads, SizeIs(1));
  const auto& crash = uploads[0];
  EXPECT_EQ(crash.user_token, "user-tok");
  EXPECT_EQ(crash.report.error_type, "whisper_error");
  EXPECT_EQ(crash.report.error_message, "Whisper error: Transcription failed: -3");
  const auto context = nlohmann::json::parse(*crash.report.context_json);
  EXPECT_EQ(context["model_name"], script_en_model().string());
  EXPECT_EQ(context["pipeline_step"], "transcription");
  // One second at 16 kHz: the count of samples handed to the decode.
  EXPECT_EQ(context["sample_count"], 16'000);
  EXPECT_EQ(context["engine_was_cached"], false);
  // The engine of a failed decode is not cached again.
  EXPECT_FALSE(state_->whisper_engine_cache.with([](auto& e) { return e != nullptr; }));
}

TEST_F(PipelineTest, ExceptionInTheEngineIsOnePanicReport) {
  transcribe_with([](const whisper::engine::WhisperEngine&, std::span<const float>,
                     const std::vector<std::string>&,
                     const std::string&) -> Result<whisper::engine::Transcription> {
    // An exception thrown by the decode has to be turned into an error result, so `run` returns
    // instead of throwing.
    throw std::runtime_error("ggml exploded");
  });
  settings([](auto& a) { a.use_gpu = true; });
  recording(tone(1.0));
  auto result = run();
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().to_string(), "Whisper error: Panic: ggml exploded");
  EXPECT_EQ(events_.names(), (Names{"transcribing", "pipeline-error"}));
  // The text comes from the stage that caught the exception, and the general "Dictation failed" is
  // not sent on top of it.
  EXPECT_EQ(events_.payloads("pipeline-error").at(0), "Transcription crashed: ggml exploded");
  EXPECT_EQ(steps("whisper"), (Names{"error|PANIC: ggml exploded"}));
  // The program survived the exception, so the marker is removed; left behind, it would be taken
  // for a GPU crash at the next start.
  EXPECT_FALSE(std::filesystem::exists(dir_ / "gpu_inference_active"));
  pool_.wait_idle();
  ASSERT_THAT(crashes_.uploads(), SizeIs(1));
  EXPECT_EQ(crashes_.uploads()[0].report.error_type, "panic");
  EXPECT_EQ(crashes_.uploads()[0].report.gpu_enabled, true);
}

// Runs that fail before any decode: the user hears of it once (from the
// stage that knows best, or else as "Dictation failed"), unless nothing was
// recording; no crash report is sent, and dictation is free again.
TEST_F(PipelineTest, FailuresBeforeTranscriptionTellTheUserOnceUnlessNothingWasRecording) {
  struct Case {
    std::string name;
    std::function<void()> arrange;
    // Texts below are whole, or their start when they end in "*".
    std::string error;   // the run's error
    Names events;        // every event of the run, in order
    Names errors;        // the `pipeline-error` texts
    std::string step;    // the engine's step reported, or "" for none
    Names step_reports;  // its reports
  };
  const std::vector<Case> cases{
      // A stop with nothing recording lost no dictation: it is refused without a word.
      {"nothing recording", [] {}, "Recording error: Not recording", {}, {}, "", {}},
      {"a capture rate the resampler refuses",
       [&] { recording(tone(1.0), 0); },
       "Audio error:*",
       {"pipeline-error"},
       {"Dictation failed: Audio error:*"},
       "",
       {}},
      {"no Whisper model",
       [&] {
         // The model is looked up after `transcribing` has been sent, so this case shows that
         // event while the refused capture rate above does not.
         state_->whisper_model_path.set(std::nullopt);
         recording(tone(1.0));
       },
       "Model not loaded",
       {"transcribing", "pipeline-error"},
       {"Dictation failed: Model not loaded"},
       "",
       {}},
      {"an English-only model without a multilingual one for language auto",
       [&] {
         settings([](auto& a) {
           // The models folder of the fixture is empty, so there is no multilingual model to
           // switch to and the run has to be blocked.
           a.selected_model = WhisperModelType::TinyEn;
           a.language = "auto";
         });
         recording(tone(1.0));
       },
       "Whisper error: English-only model Tiny English cannot transcribe language 'auto'",
       {"transcribing", "pipeline-error"},
       {"Speech language is set to 'auto', but the active model (Tiny English) only supports English. "
        "Download a multilingual model in Settings → Models to dictate in auto."},
       "whisper",
       {"model_lang_mismatch_blocked|model=Tiny English, lang=auto"}},
      {"no Parakeet model",
       [&] {
         // The fixture's data folder has no Parakeet model until `parakeet_downloaded_` is set.
         settings([](auto& a) { a.asr_engine = AsrEngineKind::Parakeet; });
         recording(tone(1.0));
       },
       "Model not loaded",
       {"transcribing", "pipeline-error"},
       {"Dictation failed: Model not loaded"},
       "parakeet",
       {"model_missing|parakeet-tdt-0.6b-v3-int8"}},
  };
  // The star is a mark of this table and not a pattern: it is cut off and the rest compared as the
  // start of the text.
  const auto expect_text = [](const std::string& text, const std::string& expected) {
    if (expected.ends_with('*'))
      EXPECT_THAT(text, ::testing::StartsWith(expected.substr(0, expected.size() - 1)));
    else
      EXPECT_EQ(text, expected);
  };
  // The cases change the model path and the settings, so both are saved here and put back before
  // each case.
  const auto model_path = state_->whisper_model_path.get();
  const auto initial = state_->app_settings.get();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    events_.clear();
    state_->whisper_model_path.set(model_path);
    settings([&](auto& a) { a = initial; });
    const auto reported_before = c.step.empty() ? 0 : steps(c.step).size();
    c.arrange();
    auto result = run();
    ASSERT_FALSE(result.has_value());
    expect_text(result.error().to_string(), c.error);
    EXPECT_EQ(events_.names(), c.events);
    const auto errors = events_.payloads("pipeline-error");
    ASSERT_EQ(errors.size(), c.errors.size());
    for (std::size_t i = 0; i < errors.size(); ++i) expect_text(errors[i].get<std::string>(), c.errors[i]);
    if (!c.step.empty()) {
      const auto all = steps(c.step);
      EXPECT_EQ(Names(all.begin() + static_cast<std::ptrdiff_t>(reported_before), all.end()), c.step_reports);
    }
    // The telemetry detail is the same error text, so a star at the end of the expected error
    // still works after the prefix is added.
    expect_text(steps("pipeline").back(), "failed|" + c.error);
    EXPECT_EQ(state_->recording_state.get(), state::RecordingState::Idle);
    EXPECT_FALSE(session().running());
  }
  // An upload still waiting in the pool would be missed, so the pool is emptied before checking
  // that there is none.
  pool_.wait_idle();
  EXPECT_THAT(crashes_.uploads(), IsEmpty());
}

TEST_F(PipelineTest, RunPipelineCommandWithNothingRecordingOnlyRejects) {
  const auto commands = dictation_commands(dictation());
  const auto* command = ipc::find_command(commands, "run_pipeline");
  ASSERT_NE(command, nullptr);
  // The page learns of the refusal through the rejected command alone; no event may follow, as no
  // dictation was lost.
  EXPECT_EQ(test_support::page_answer(command->invoke(nlohmann::json::object())),
            test_support::PageAnswer(std::unexpected(std::string("Recording error: Not recording"))));
  EXPECT_THAT(events_.names(), IsEmpty());
}

TEST_F(PipelineTest, EnglishOnlyModelSwitchesToADownloadedMultilingualOne) {
  // The multilingual test model is stored under the name that the Base model has on disk, so the
  // run finds it as already downloaded.
  std::filesystem::copy_file(script_de_model(), dir_ / "models" / "ggml-base.bin");
  settings([](auto& a) {
    a.selected_model = WhisperModelType::BaseEn;
    a.language = "de";
  });
  std::string loaded_from;
  // Noting the path shows that the switch takes effect in this very run, and not just in the
  // settings for the next one.
  engines_.load_engine = [&](const std::filesystem::path& path, bool) {
    loaded_from = path.string();
    return whisper::engine::WhisperEngine::load(path, false);
  };
  answer_text(kScriptText);
  recording(tone(2.0));
  ASSERT_TRUE(run().has_value());
  EXPECT_EQ(steps("whisper"),
            (Names{"model_lang_mismatch_recovered|from=Base English, to=Base Multilingual, lang=de"}));
  // The switch is lasting: both the selected model and the stored model path now name the
  // multilingual one.
  EXPECT_EQ(state_->app_settings.get().selected_model, WhisperModelType::Base);
  EXPECT_EQ(state_->whisper_model_path.get(), (dir_ / "models" / "ggml-base.bin").string());
  EXPECT_EQ(events_.payloads("pipeline-complete").at(0)["model"], "Base Multilingual");
  EXPECT_EQ(loaded_from, (dir_ / "models" / "ggml-base.bin").string());
  EXPECT_EQ(delivery_.calls().at(0).text, kScriptText);
}

TEST_F(PipelineTest, PreloadInFlightIsAdoptedInsteadOfLoadingAgain) {
  // The flag claims that a preload is running although none is, so the run waits and the sleep
  // hook plays the preload's part.
  state_->preload_in_flight.store(true);
  // The preload finishes three seconds into the wait.
  clock_.on_sleep([this](std::chrono::nanoseconds) {
    // The wait polls every 250 ms, so twelve sleeps make up the three seconds.
    if (clock_.sleeps().size() == 12) {
      auto engine = whisper::engine::WhisperEngine::load(script_en_model(), false);
      ASSERT_TRUE(engine.has_value());
      // The engine is stored before the flag is cleared, because the run looks in the cache once
      // the flag is down. The current generation is passed so that the cache accepts the engine.
      whisper::models::whisper_engine_slot(*state_).store_if_current(std::move(*engine),
                                                                     state_->engine_generation.load());
      state_->preload_in_flight.store(false);
    }
  });
  answer_text("Adopted.");
  recording(tone(1.0));
  ASSERT_TRUE(run().has_value());
  // The hook loads its engine directly, past the counting loader, so zero means that the run
  // itself loaded nothing.
  EXPECT_EQ(loads_.load(), 0);
  EXPECT_THAT(steps("pipeline").at(0), HasSubstr("cached=true"));
  EXPECT_THAT(steps("whisper_model_loaded"), IsEmpty());
}

TEST_F(PipelineTest, PreloadThatNeverFinishesIsGivenUpAfterThirtySeconds) {
  // Nothing clears the flag in this test, so the wait can end only by its own limit, after which
  // the run loads an engine itself.
  state_->preload_in_flight.store(true);
  answer_text("Loaded.");
  recording(tone(1.0));
  ASSERT_TRUE(run().has_value());
  EXPECT_EQ(loads_.load(), 1);
  EXPECT_EQ(clock_.sleeps().size(), 120u);  // 30 s in 250 ms polls
  EXPECT_THAT(steps("pipeline").at(0), HasSubstr("cached=false"));
}

TEST_F(PipelineTest, SettingsChangeDuringTheDecodeDropsTheEngine) {
  transcribe_with([this](const whisper::engine::WhisperEngine&, std::span<const float>,
                         const std::vector<std::string>&,
                         const std::string&) -> Result<whisper::engine::Transcription> {
    // The engine is lent out during the decode, so clearing the cache cannot reach it. It has to
    // be refused when it is handed back, or an engine made for old settings would serve the next
    // run.
    whisper::models::invalidate_engine_cache(engines_);
    return whisper::engine::Transcription{"Changed.", 1.0, std::nullopt};
  });
  recording(tone(1.0));
  ASSERT_TRUE(run().has_value());
  EXPECT_FALSE(state_->whisper_engine_cache.with([](auto& e) { return e != nullptr; }));
}

TEST_F(PipelineTest, GpuCrashCountIsResetOnlyByRealText) {
  // Blank text proves nothing about the GPU, so the count stays at 2. Actual words show that the
  // engine works and bring it to 0.
  for (const auto& [text, expected] : {std::pair<std::string, std::uint32_t>{"  ", 2}, {"Words.", 0}}) {
    settings([](auto& a) {
      a.use_gpu = true;
      a.gpu_crash_count = 2;
    });
    recording(tone(1.0));
    answer_text(text);
    ASSERT_TRUE(run().has_value());
    EXPECT_EQ(state_->app_settings.get().gpu_crash_count, expected) << '"' << text << '"';
  }
  // Of the two runs just the one that reset the count wrote the settings.
  EXPECT_EQ(saves_.load(), 1);
}

// (A missing Parakeet model is among the failures before transcription.)
TEST_F(PipelineTest, ParakeetFailsWithItsOwnError) {
  settings([](auto& a) { a.asr_engine = AsrEngineKind::Parakeet; });
  // The model file is present but is no real model, so the engine gets as far as loading it and
  // fails there.
  parakeet_downloaded_ = true;
  recording(tone(1.0));
  auto failed = run();
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(events_.names(), (Names{"transcribing", "pipeline-error"}));
  EXPECT_THAT(events_.payloads("pipeline-error").at(0).get<std::string>(),
              ::testing::StartsWith("Transcription failed: Parakeet error: "));
}

TEST_F(PipelineTest, ReplacementsAndTheSendCommandShapeTheText) {
  settings([](auto& a) {
    a.replacements = {{"gonna", "going to"}};
    a.voice_commands = true;
  });
  recording(tone(1.0));
  // The replacement turns "gonna" into "going to", and the closing "Send it." is taken off the
  // text and becomes a press of Return.
  answer_text("I'm gonna call. Send it.");
  ASSERT_TRUE(run().has_value());
  EXPECT_EQ(events_.payloads("transcription-complete").at(0)["text"], "I'm going to call.");
  EXPECT_EQ(delivery_.kinds(), (Names{"paste", "enter"}));
  // Return comes 250 ms after the paste.
  EXPECT_EQ(clock_.sleeps(), (std::vector<std::chrono::nanoseconds>{std::chrono::milliseconds(250)}));
  // The fake clock moves forward when slept on, so the pause before Return is counted as delivery
  // time.
  EXPECT_EQ(events_.payloads("pipeline-timing").at(0)["auto_paste_ms"], 250);
}

TEST_F(PipelineTest, SendCommandTable) {
  struct Case {
    std::string said;
    bool auto_paste;
    std::optional<live::LiveResult> live;
    bool erase_fails;
    bool paste_times_out;
    Names calls;
  };
  // A lone command presses Return, and with auto-paste off it does nothing. Words before it go to
  // the clipboard when auto-paste is off, without Return. If live typing already typed the
  // command, it is erased first. When the erasing fails, or the target never read the paste,
  // Return is held back, as it would send the wrong text.
  const std::vector<Case> cases{
      {"Send it.", true, std::nullopt, false, false, {"enter"}},
      {"Send it.", false, std::nullopt, false, false, {}},
      {"Thanks. Send it", false, std::nullopt, false, false, {"clipboard"}},
      {"Send it", true, live::LiveResult{"Send it", true}, false, false, {"reconcile", "enter"}},
      {"Send it", true, live::LiveResult{"Send it", true}, true, false, {"reconcile"}},
      {"Thanks. Send it", true, std::nullopt, false, true, {"paste"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.said);
    delivery_.reset();
    events_.clear();
    if (c.erase_fails) delivery_.fail_reconcile(TindlewickError::paste("target is not frontmost"));
    if (c.paste_times_out) {
      auto outcome = test_support::RecordingDelivery::completed();
      // The usual outcome leaves `read` as "unknown", which does not hold Return back; "timeout"
      // does.
      outcome.read = "timeout";
      outcome.restore = "skipped";
      delivery_.answer(outcome);
    }
    settings([&](auto& a) {
      a.voice_commands = true;
      a.auto_paste = c.auto_paste;
    });
    live_.finish_with(c.live);
    recording(tone(1.0));
    answer_text(c.said);
    ASSERT_TRUE(run().has_value());
    EXPECT_EQ(delivery_.kinds(), c.calls);
    EXPECT_THAT(events_.payloads("dictation-empty-result"), IsEmpty());  // a send is not an empty result
  }
  // A paste the target never read: no paste step, not delivered, shown in the
  // completion details.
  EXPECT_EQ(events_.payloads("pipeline-complete").at(0)["delivered"], false);
  EXPECT_THAT(steps("paste"), IsEmpty());
  EXPECT_THAT(steps("pipeline").back(), HasSubstr("paste_read=timeout"));
}

TEST_F(PipelineTest, CaptureEndsBeforeLiveTypingIsWaitedFor) {
  // The optional tells "never called" from "called while not capturing": if the hook did not run,
  // the comparison with false below fails.
  std::optional<bool> capturing_when_live_stopped;
  live_.on_stop([&] { capturing_when_live_stopped = state_->capturing.load(); });
  live_.finish_with(live::LiveResult{"Hello world, this is", true});
  recording(tone(1.0));
  ASSERT_TRUE(run().has_value());
  EXPECT_EQ(capturing_when_live_stopped, false);  // nothing said after the stop press is recorded
  EXPECT_EQ(delivery_.kinds(), (Names{"reconcile"}));
}

TEST_F(PipelineTest, DeliveryOutcomeTable) {
  struct Case {
    std::string name;
    // Runs after the decode is set to answer "Some words".
    std::function<void()> arrange;
    Names calls;
    bool delivered;
    std::optional<std::string> paste_step;
    // What only this case shows.
    std::function<void()> check = [] {};
  };
  // Starts from the fake's normal outcome and changes one thing, so the application, class and
  // method in the expected reports are the fake's own.
  auto outcome_with = [this](auto change) {
    auto o = test_support::RecordingDelivery::completed();
    change(o);
    delivery_.answer(o);
  };
  const std::vector<Case> cases{
      {"blocked wins over focus lost",
       [&] {
         // Both flags are set at once, and the step must name the blocked paste alone.
         outcome_with([](paste::PasteOutcome& o) {
           o.blocked = true;
           o.focus_lost = true;
         });
       },
       {"paste"},
       false,
       R"(blocked|{"app":"gedit","class":"Gedit","method":"paste"})"},
      {"target gone",
       [&] { outcome_with([](paste::PasteOutcome& o) { o.target_gone = true; }); },
       {"paste"},
       false,
       R"(target_gone|{"app":"gedit","class":"Gedit","method":"paste"})"},
      {"focus lost, nothing known",
       [&] {
         // A default outcome knows neither application nor class, so both are written as null in
         // the step's details.
         paste::PasteOutcome o;
         o.focus_lost = true;
         delivery_.answer(o);
         delivery_.type_out(true);
       },
       {"type"},
       false,
       R"(focus_lost|{"app":null,"class":null,"method":"type"})"},
      {"paste error",
       [&] { delivery_.answer(std::unexpected(TindlewickError::paste("Failed to set clipboard: x"))); },
       {"paste"},
       false,
       "failed|Paste error: Failed to set clipboard: x"},
      {"typed", [&] { delivery_.type_out(true); }, {"type"}, true, std::nullopt},
      {"live typed the whole sentence",
       [&] {
         // The live text lacks the final "s" of "Some words", so delivery goes through a
         // correction and not a second paste.
         live_.finish_with(live::LiveResult{"Some word", true});
       },
       {"reconcile"},
       true,
       std::nullopt},
      {"live typing typed nothing",
       [&] {
         // Live typing ran but put nothing in the target, so there is nothing to correct and the
         // text is pasted as usual.
         live_.finish_with(live::LiveResult{"", false});
       },
       {"paste"},
       true,
       std::nullopt},
      {"reconcile fails",
       [&] {
         live_.finish_with(live::LiveResult{"Some word", true});
         delivery_.fail_reconcile(TindlewickError::paste("target app is no longer frontmost"));
       },
       {"reconcile"},
       false,
       "failed|Paste error: target app is no longer frontmost"},
      // Live typing lost track of what it typed: nothing is corrected, the
      // whole text is left on the clipboard.
      {"live-typed text unknown",
       [&] {
         live_.finish_with(live::LiveResult{"Hel", true, true});
         // Replaces the fixed answer with the real engine decode, so the text expected on the
         // clipboard is the model's sentence and not "Some words".
         transcribe_with(whisper::engine_decode(state_->last_vocab_truncation_log));
       },
       {"clipboard"},
       false,
       "failed|Paste error: live typing was interrupted; the text in the target is unknown",
       [&] {
         ASSERT_THAT(delivery_.calls(), SizeIs(1));
         EXPECT_EQ(delivery_.calls()[0].text, kScriptText);
         EXPECT_EQ(events_.payloads("paste-focus-lost").size(), 1u);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    delivery_.reset();
    events_.clear();
    const auto steps_before = steps("paste").size();
    // Set before `arrange`, because the last case puts a different decode in its place.
    answer_text("Some words");
    c.arrange();
    recording(tone(1.0));
    ASSERT_TRUE(run().has_value());
    EXPECT_EQ(delivery_.kinds(), c.calls);
    EXPECT_EQ(events_.payloads("pipeline-complete").at(0)["delivered"], c.delivered);
    // A failed delivery adds exactly one `paste` step and a good one adds none, while the run
    // itself ends normally either way.
    const auto paste_steps = steps("paste");
    if (c.paste_step) {
      ASSERT_EQ(paste_steps.size(), steps_before + 1);
      EXPECT_EQ(paste_steps.back(), *c.paste_step);
    } else {
      EXPECT_EQ(paste_steps.size(), steps_before);
    }
    EXPECT_EQ(terminal_signals(), 1);
    c.check();
  }
  // The indexes count runs in table order: 4 is the case "typed" and 5 the first live-typed one.
  // Adding or moving cases above them shifts both numbers.
  EXPECT_THAT(steps("pipeline").at(4), HasSubstr("paste=completed, paste_app=gedit, paste_class=Gedit, "
                                                 "paste_method=type"));
  EXPECT_THAT(steps("pipeline").at(5), HasSubstr("paste=completed, paste_mode=live_reconcile"));
}

TEST_F(PipelineTest, AutoPasteOffLeavesTheTextOnTheClipboard) {
  settings([](auto& a) { a.auto_paste = false; });
  recording(tone(1.0));
  answer_text("Copied words");
  ASSERT_TRUE(run().has_value());
  ASSERT_EQ(delivery_.kinds(), (Names{"clipboard"}));
  EXPECT_EQ(delivery_.calls()[0].text, "Copied words");
  // Text left on the clipboard is not in the target yet, so it does not count as delivered, though
  // no paste failure is reported either.
  EXPECT_EQ(events_.payloads("pipeline-complete").at(0)["delivered"], false);
  EXPECT_THAT(steps("paste"), IsEmpty());
}

TEST_F(PipelineTest, DeliveryGoesToTheSavedTarget) {
  // The target is saved with the capture and has to reach delivery unchanged, process, class and
  // window alike.
  capture_.save_target({4242, "Gedit", 0x3a00007});
  recording(tone(1.0));
  answer_text("To the editor");
  ASSERT_TRUE(run().has_value());
  EXPECT_EQ(delivery_.calls().at(0).target, (paste::DeliveryTarget{4242, "Gedit", 0x3a00007}));
}

TEST_F(PipelineTest, ConcurrentTriggersGiveOneRun) {
  constexpr int kTriggers = 6;
  std::latch delivering(1);
  std::latch others_done(kTriggers - 1);
  // The first run is held inside its delivery until the five other triggers have returned. A
  // trigger that waited for the first run instead of returning would hang the test.
  delivery_.during_delivery([&] {
    delivering.count_down();
    others_done.wait();
  });
  recording(tone(1.0));
  answer_text("Only once");
  std::vector<std::thread> triggers;
  std::atomic<int> failures{0};
  triggers.emplace_back([&] { failures += !run().has_value(); });
  delivering.wait();  // the first run is inside delivery, its flag set
  for (int i = 1; i < kTriggers; ++i)
    triggers.emplace_back([&] {
      // A trigger that finds a run under way returns success, so a double press shows no error to
      // the user.
      failures += !run().has_value();
      others_done.count_down();
    });
  for (auto& t : triggers) t.join();
  EXPECT_EQ(failures.load(), 0);
  // The losing triggers must be turned away before they touch the capture, hence a single stop.
  EXPECT_EQ(capture_.stop_calls(), 1);
  EXPECT_EQ(events_.payloads("transcription-complete").size(), 1u);
  EXPECT_EQ(terminal_signals(), 1);
  EXPECT_FALSE(session().running());
}

TEST_F(PipelineTest, AnExceptionOutsideTheEngineStillFreesDictation) {
  // The exception is thrown past the engine's own handling, so it travels out of the run. On its
  // way the run must still be marked as ended, or every later trigger would be turned away.
  delivery_.during_delivery([] { throw std::runtime_error("delivery blew up"); });
  recording(tone(1.0));
  answer_text("Words");
  EXPECT_THROW((void)run(), std::runtime_error);
  EXPECT_FALSE(session().running());
  EXPECT_EQ(state_->recording_state.get(), state::RecordingState::Idle);
  // The user is told before the exception reaches the caller.
  EXPECT_EQ(events_.payloads("pipeline-error").at(0), "Dictation failed: delivery blew up");
  EXPECT_EQ(terminal_signals(), 1);
}

// The GPU sentinel marks GPU work so that a crash inside it is found at the
// next start; work on the CPU must never be marked, or killing the program
// during a CPU decode would count as a GPU crash. Every job is checked while
// it loads or decodes: the preload, a dictation with the cached engine, one
// that loads its own, and the microphone test.
struct GpuJobCase {
  std::string name;
  whisper::engine::GpuPresence gpu;
  bool use_gpu;
  bool marked;
  // GoogleTest finds this function by argument lookup and prints the case's name instead of its
  // raw bytes.
  friend void PrintTo(const GpuJobCase& c, std::ostream* os) { *os << c.name; }
};

class GpuSentinelOfJobs : public DictationFixture, public ::testing::WithParamInterface<GpuJobCase> {
 protected:
  // The sentinel is built together with the fixture, so the presence of a GPU has to be given to
  // the constructor; settings can be changed later.
  GpuSentinelOfJobs() : DictationFixture(GetParam().gpu) {}
};

TEST_P(GpuSentinelOfJobs, MarksOnlyWorkThatRunsOnAGpu) {
  const auto& c = GetParam();
  settings([&](auto& a) { a.use_gpu = c.use_gpu; });
  const auto marker = dir_ / "gpu_inference_active";
  Names seen;
  // Looks for the marker file at the moment of the work, since it is gone again once the job is
  // over.
  auto note = [&](const std::string& work) {
    seen.push_back(work + (std::filesystem::exists(marker) ? " marked" : " unmarked"));
  };
  // The engine loads on the CPU in every case. The marker follows the setting and the reported
  // GPU, which is what this test is about.
  engines_.load_engine = [&](const std::filesystem::path& path, bool) {
    note("load");
    return whisper::engine::WhisperEngine::load(path, false);
  };
  transcribe_with([&](const whisper::engine::WhisperEngine&, std::span<const float>,
                      const std::vector<std::string>&,
                      const std::string&) -> Result<whisper::engine::Transcription> {
    note("decode");
    return whisper::engine::Transcription{"Words.", 1.0, std::nullopt};
  });

  // The fixture runs engine tasks at once on the calling thread, so the engine is in the cache
  // when this returns and the first dictation only decodes.
  whisper::models::preload_engine(engines_);
  recording(tone(1.0));
  ASSERT_TRUE(full_pipeline_with_telemetry(dictation()).has_value());
  // Empties the cache so that the second dictation has to load its own engine.
  whisper::models::invalidate_engine_cache(engines_);
  recording(tone(1.0));
  ASSERT_TRUE(full_pipeline_with_telemetry(dictation()).has_value());
  recording(tone(1.0));
  ASSERT_TRUE(run_test_transcription(dictation()).has_value());

  const std::string mark = c.marked ? " marked" : " unmarked";
  // In order: the preload's load, the first run's decode, the second run's load and decode, and
  // the microphone test's decode with the engine put back by that run.
  EXPECT_EQ(seen, (Names{"load" + mark, "decode" + mark, "load" + mark, "decode" + mark, "decode" + mark}));
  EXPECT_FALSE(std::filesystem::exists(marker));
}

// Marking needs both a GPU that is present and a setting that asks for it; each unmarked case
// lacks one of the two.
INSTANTIATE_TEST_SUITE_P(
    Jobs, GpuSentinelOfJobs,
    ::testing::Values(GpuJobCase{"GpuAskedWithoutAGpu", whisper::engine::GpuPresence::Absent, true, false},
                      GpuJobCase{"GpuAskedAndPresent", whisper::engine::GpuPresence::Available, true, true},
                      GpuJobCase{"GpuNotAsked", whisper::engine::GpuPresence::Available, false, false}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace tindlewick::dictation::test
