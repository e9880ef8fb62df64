// The engine's pure rules: thread counts, the speech time of segments, the
// decoding parameter table, initial prompts, the truncation-warning throttle,
// lossy UTF-8, and how whisper.cpp's own error lines are captured.
#include <gtest/gtest.h>
#include <whisper.h>

#include <cmath>
#include <string>
#include <vector>

#include "whisper/engine.h"
#include "whisper/engine_params.h"
#include "whisper/whisper_log.h"

namespace tindlewick::whisper::engine {
namespace {

// With a GPU there is one thread per core, up to 4. On the CPU two cores stay free and the result
// is held within 1 to 8: 10 cores give 8, 3 give 1, and 2 would give 0 but is raised to 1. A count
// of 0 gives the same as 4 cores.
TEST(ThreadRule, FollowsTheCoreCount) {
  struct Case {
    unsigned cores, gpu, cpu;
  };
  for (const Case& c : std::vector<Case>{{10, 4, 8},
                                         {8, 4, 6},
                                         {4, 4, 2},
                                         {2, 2, 1},
                                         {1, 1, 1},
                                         {0, 4, 2},
                                         {3, 3, 1},
                                         {32, 4, 8},
                                         {11, 4, 8}}) {
    SCOPED_TRACE(c.cores);
    EXPECT_EQ(WhisperEngine::n_threads_for(true, c.cores), c.gpu);
    EXPECT_EQ(WhisperEngine::n_threads_for(false, c.cores), c.cpu);
  }
}

// Times are in hundredths of a second, so an audio of 300 is 3 s. A segment adds only its part
// between 0 and the end of the audio: {0, 100} and {200, 3000} give 100 + 100 = 200. A reversed
// segment such as {200, 150} adds nothing rather than taking 50 away, and the overlapping pair
// gives 300, not 250 + 250.
TEST(SpeechTime, CountsEachSegmentOnlyWithinTheAudio) {
  struct Case {
    const char* name;
    std::vector<SegmentSpan> segments;
    std::int64_t audio;
    std::int64_t speech;
  };
  const std::vector<Case> cases{
      {"segments inside the audio", {{0, 120}, {150, 280}}, 300, 250},
      {"the last segment ends at the padded window", {{0, 3000}}, 300, 300},
      {"a segment that starts inside and ends past the audio", {{0, 100}, {200, 3000}}, 300, 200},
      {"a segment wholly past the audio", {{0, 100}, {400, 3000}}, 300, 100},
      {"a segment with t1 <= t0", {{100, 100}, {200, 150}}, 300, 0},
      {"a negative start", {{-50, 100}}, 300, 100},
      {"overlapping segments", {{0, 250}, {50, 300}}, 300, 300},
      {"no audio", {{0, 3000}}, 0, 0},
      {"no segments", {}, 300, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(speech_centiseconds(c.segments, c.audio), c.speech);
  }
}

// Each kind is given the same language, prompt and 6 threads. Full and Live must use them; Warmup
// must ignore all three and decode as "en" with kWarmupThreads and no prompt.
TEST(DecodeParams, SetsEveryParameterOfTheTable) {
  const std::string language = "de";
  const std::optional<std::string> prompt = "Kubernetes, Zürich";
  const whisper_full_params defaults = whisper_full_default_params(WHISPER_SAMPLING_GREEDY);

  struct Case {
    DecodeKind kind;
    const char* language;
    int threads;
    bool progress;
    bool suppress_nst;
    const char* prompt;
  };
  const std::vector<Case> cases = {
      {DecodeKind::Full, "de", 6, true, true, prompt->c_str()},
      {DecodeKind::Live, "de", 6, false, true, prompt->c_str()},
      {DecodeKind::Warmup, "en", kWarmupThreads, false, defaults.suppress_nst, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.kind));
    const whisper_full_params p = decode_params(c.kind, language, prompt, 6);
    EXPECT_EQ(p.strategy, WHISPER_SAMPLING_GREEDY);
    EXPECT_EQ(p.greedy.best_of, 1);
    EXPECT_STREQ(p.language, c.language);
    EXPECT_EQ(p.n_threads, c.threads);
    EXPECT_FALSE(p.print_special);
    EXPECT_EQ(p.print_progress, c.progress);
    EXPECT_FALSE(p.print_realtime);
    EXPECT_FALSE(p.print_timestamps);
    EXPECT_TRUE(p.suppress_blank);
    EXPECT_EQ(p.suppress_nst, c.suppress_nst);
    if (c.prompt == nullptr) {
      EXPECT_EQ(p.initial_prompt, nullptr);
    } else {
      // EXPECT_EQ on two char pointers compares addresses, where EXPECT_STREQ would also accept a
      // copy. The prompt must therefore outlive the parameters.
      EXPECT_EQ(p.initial_prompt, c.prompt);  // the caller's text, not a copy
    }
    // Everything the table leaves alone keeps whisper.cpp's greedy defaults.
    EXPECT_EQ(p.no_context, defaults.no_context);
    EXPECT_EQ(p.carry_initial_prompt, defaults.carry_initial_prompt);
    EXPECT_EQ(p.translate, defaults.translate);
    EXPECT_EQ(p.detect_language, defaults.detect_language);
    EXPECT_EQ(p.no_timestamps, defaults.no_timestamps);
    EXPECT_EQ(p.single_segment, defaults.single_segment);
    EXPECT_FLOAT_EQ(p.temperature, defaults.temperature);
    EXPECT_FLOAT_EQ(p.temperature_inc, defaults.temperature_inc);
    EXPECT_FLOAT_EQ(p.entropy_thold, defaults.entropy_thold);
    EXPECT_FLOAT_EQ(p.logprob_thold, defaults.logprob_thold);
    EXPECT_FLOAT_EQ(p.no_speech_thold, defaults.no_speech_thold);
    EXPECT_EQ(p.vad, defaults.vad);
  }
  // The defaults this table exists to override.
  EXPECT_NE(defaults.greedy.best_of, 1);
  // If whisper.cpp changed these defaults to the table's values, the checks in the loop would pass
  // even with decode_params no longer setting the fields.
  EXPECT_TRUE(defaults.print_timestamps);
  EXPECT_FALSE(defaults.suppress_nst);
}

// decode_params adds no prompt of its own, not even for "en": picking the fixed English one is
// left to inner_initial_prompt and live_initial_prompt.
TEST(DecodeParams, NoPromptMeansNullPrompt) {
  for (DecodeKind kind : {DecodeKind::Full, DecodeKind::Live, DecodeKind::Warmup}) {
    EXPECT_EQ(decode_params(kind, "en", std::nullopt, 2).initial_prompt, nullptr);
  }
}

// A vocabulary prompt is passed on unchanged and replaces the fixed one. Without it, only the
// exact code "en" gets the fixed prompt: "auto" and "EN" get none.
TEST(InitialPrompt, FullTranscription) {
  const std::string fixed(kFixedEnglishPrompt);
  // An edit to the fixed prompt stops the test here; the cases below compare against the constant
  // itself and would still pass.
  ASSERT_EQ(fixed.size(), 102u);
  struct Case {
    std::string vocab_prompt, language;
    std::optional<std::string> prompt;
  };
  for (const Case& c : std::vector<Case>{
           {"", "en", fixed},
           {"", "de", std::nullopt},
           {"", "auto", std::nullopt},
           {"", "EN", std::nullopt},
           {"Kubernetes, Zürich", "auto", "Kubernetes, Zürich"},
           {"Hello, welcome. Important terms: Kubernetes. This is…", "en",
            "Hello, welcome. Important terms: Kubernetes. This is…"},
       }) {
    SCOPED_TRACE(c.language + "/" + c.vocab_prompt);
    EXPECT_EQ(inner_initial_prompt(c.vocab_prompt, c.language), c.prompt);
  }
}

// A missing and an empty given text count alike: "en" falls back to the fixed prompt, "fr" and
// "auto" get none. Given words replace the fixed prompt in English too, instead of being joined to
// it.
TEST(InitialPrompt, LiveTranscription) {
  const std::string fixed(kFixedEnglishPrompt);
  struct Case {
    std::optional<std::string> given;
    std::string language;
    std::optional<std::string> prompt;
  };
  for (const Case& c : std::vector<Case>{
           {std::nullopt, "en", fixed},
           {"", "en", fixed},
           {"", "fr", std::nullopt},
           {std::nullopt, "auto", std::nullopt},
           {"previous words", "fr", "previous words"},
           {"previous words", "en", "previous words"},
       }) {
    SCOPED_TRACE(c.language);
    EXPECT_EQ(live_initial_prompt(c.given, c.language), c.prompt);
  }
}

TEST(VocabTruncation, WarnsOncePerDistinctPair) {
  VocabTruncationLog log{0};
  EXPECT_FALSE(note_vocab_truncation(log, 12, 12));  // nothing left out
  EXPECT_TRUE(note_vocab_truncation(log, 5, 12));
  EXPECT_FALSE(note_vocab_truncation(log, 5, 12));
  EXPECT_FALSE(note_vocab_truncation(log, 5, 12));
  // The pair is packed into one 64-bit number, the first count in the high half and the second in
  // the low half: 5 * 4294967296 + 12 = 21474836492.
  EXPECT_EQ(log.load(), (std::uint64_t{5} << 32) + 12);
  EXPECT_TRUE(note_vocab_truncation(log, 6, 12));
  // Only the latest pair is remembered, so going back to 5 of 12 after 6 of 12 warns again.
  EXPECT_TRUE(note_vocab_truncation(log, 5, 12));
  EXPECT_FALSE(note_vocab_truncation(log, 12, 12));
  EXPECT_FALSE(note_vocab_truncation(log, 5, 12));  // a complete prompt in between changes nothing

  // Each log remembers its own pair: the state it lives in is not shared.
  VocabTruncationLog other{0};
  EXPECT_TRUE(note_vocab_truncation(other, 5, 12));
}

TEST(WhisperLog, ErrorTextsCarryWhisperCppsLastErrorLine) {
  route_whisper_log();
  // The captured line belongs to no object a test owns, so an earlier test may have left one
  // behind.
  clear_last_whisper_error();
  EXPECT_EQ(last_whisper_error("fallback"), "fallback");
  EXPECT_EQ(whisper_lang_id("xx"), -1);  // whisper.cpp logs why
  // The captured line wins over the fallback and comes back without the newline whisper.cpp ends
  // it with.
  EXPECT_EQ(last_whisper_error("fallback"), "whisper_lang_id: unknown language 'xx'");
  clear_last_whisper_error();
  EXPECT_EQ(last_whisper_error("fallback"), "fallback");
}

}  // namespace
}  // namespace tindlewick::whisper::engine
