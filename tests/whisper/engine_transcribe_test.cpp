// Transcription end to end with scripted models, whose decoder writes a known
// sentence whatever the audio, so the text, the gate, the filters and language
// detection can be asserted for real.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "engine_fixtures.h"
#include "whisper/engine.h"

namespace tindlewick::whisper::engine {
namespace {

using test::LogCapture;

constexpr const char* kSentence = "Hello world, this is a test.";

WhisperEngine load_cpu(const std::filesystem::path& path) {
  auto engine = WhisperEngine::new_with_cpu_fallback(path, false);
  if (!engine) throw std::runtime_error(engine.error().to_string());
  return std::move(*engine);
}

class Transcribe : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    english_ = new WhisperEngine(load_cpu(test::script_en_model()));
    german_ = new WhisperEngine(load_cpu(test::script_de_model()));
  }
  static void TearDownTestSuite() {
    delete english_;
    delete german_;
  }
  static WhisperEngine* english_;
  static WhisperEngine* german_;
  VocabTruncationLog truncation_{0};
};
WhisperEngine* Transcribe::english_ = nullptr;
WhisperEngine* Transcribe::german_ = nullptr;

TEST_F(Transcribe, WritesTheScriptedSentenceWithItsSpeechTime) {
  const auto audio = test::speech_like(2.0);
  const auto result = english_->transcribe_inner(audio, {}, "en", truncation_);
  ASSERT_TRUE(result.has_value()) << result.error().to_string();
  EXPECT_EQ(result->text, kSentence);
  // The scripted decoder writes no timestamps, so whisper.cpp ends its one
  // segment at the padded 30-second window: only the 2 s of audio count.
  EXPECT_GT(result->speech_seconds, 0.0);
  EXPECT_LE(result->speech_seconds, 30.0);
  EXPECT_NEAR(result->speech_seconds, double(audio.size()) / kSampleRate, 0.01);
  EXPECT_FALSE(result->detected_language.has_value());
}

TEST_F(Transcribe, DetectsTheLanguageOnlyWhenAskedToDetect) {
  const auto audio = test::speech_like(1.5);
  struct Case {
    std::string language;
    std::optional<std::string> detected;
  };
  for (const Case& c : std::vector<Case>{{"auto", "de"}, {"de", std::nullopt}}) {
    SCOPED_TRACE(c.language);
    const auto result = german_->transcribe_inner(audio, {}, c.language, truncation_);
    ASSERT_TRUE(result.has_value()) << result.error().to_string();
    EXPECT_EQ(result->text, kSentence);
    EXPECT_EQ(result->detected_language, c.detected);
  }
}

TEST_F(Transcribe, SkipsDecodingWithoutSpeech) {
  struct Case {
    std::string name;
    std::vector<float> audio;
    std::string text;
  };
  auto mixed = [](std::size_t silent, std::size_t voiced) {
    std::vector<float> out;
    for (std::size_t i = 0; i < silent; ++i) test::append_frame(out, 0.0f);
    for (std::size_t i = 0; i < voiced; ++i) test::append_frame(out, 0.07f);
    return out;
  };
  const std::vector<Case> cases = {
      {"no samples", {}, ""},
      {"one second of silence", std::vector<float>(16000, 0.0f), ""},
      {"4 voiced of 10 frames", mixed(6, 4), ""},
      {"5 voiced of 10 frames", mixed(5, 5), kSentence},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto full = english_->transcribe_inner(c.audio, {}, "en", truncation_);
    ASSERT_TRUE(full.has_value()) << full.error().to_string();
    EXPECT_EQ(full->text, c.text);
    if (c.text.empty()) {
      EXPECT_EQ(*full, Transcription{});
    }
    const auto live = english_->transcribe_live(c.audio, "en", std::nullopt);
    ASSERT_TRUE(live.has_value()) << live.error().to_string();
    EXPECT_EQ(*live, c.text);
  }
}

TEST_F(Transcribe, LogsTheEmptyAndSilentCases) {
  LogCapture log;
  ASSERT_TRUE(english_->transcribe_inner({}, {}, "en", truncation_).has_value());
  const std::vector<float> silence(16000, 0.0f);
  ASSERT_TRUE(english_->transcribe_inner(silence, {}, "en", truncation_).has_value());
  EXPECT_EQ(log.count("[Whisper::transcribe] Empty audio, returning empty string"), 1u);
  EXPECT_EQ(log.count("[Whisper::transcribe] No speech frames above the silence gate, treating as silence"),
            1u);
  EXPECT_EQ(log.count("[Pipeline Timing] Audio duration: 16000 samples = 1.00s"), 1u);
  // Live decodes write nothing at all.
  ASSERT_TRUE(english_->transcribe_live(test::speech_like(1.0), "en", std::nullopt).has_value());
  EXPECT_EQ(log.lines().size(), 4u);  // the two above, the duration line and the stats line
}

// The scripted decoder ignores the prompt, so this pins that every prompt form
// reaches whisper.cpp intact (it tokenises the prompt) and is logged.
TEST_F(Transcribe, TranscribesWithEveryPromptForm) {
  const auto audio = test::speech_like(1.0);
  LogCapture log;
  struct Case {
    std::string language;
    std::vector<std::string> vocabulary;
  };
  for (const Case& c : std::vector<Case>{{"en", {"Kubernetes", "Zürich"}}, {"auto", {"Kubernetes"}}}) {
    SCOPED_TRACE(c.language);
    const auto result = german_->transcribe_inner(audio, c.vocabulary, c.language, truncation_);
    ASSERT_TRUE(result.has_value()) << result.error().to_string();
    EXPECT_EQ(result->text, kSentence);
  }
  EXPECT_EQ(log.count("[Whisper] Using vocab prompt (lang=en, 2 of 2 terms)"), 1u);
  EXPECT_EQ(log.count("[Whisper] Using vocab prompt (lang=auto, 1 of 1 terms)"), 1u);
  const auto live = german_->transcribe_live(audio, "de", std::string("Kubernetes, Zürich"));
  ASSERT_TRUE(live.has_value()) << live.error().to_string();
  EXPECT_EQ(*live, kSentence);
}

// The memory of the truncation warning belongs to the caller's state, not to
// an engine, so a reloaded engine does not repeat the warning for a vocabulary
// it has already been given.
TEST_F(Transcribe, WarnsAboutATruncatedVocabularyOnceAcrossEngines) {
  std::vector<std::string> vocabulary;
  for (int i = 0; i < 60; ++i) vocabulary.push_back("Fachbegriffnummer" + std::to_string(i));
  const auto audio = test::speech_like(1.0);
  const WhisperEngine reloaded = load_cpu(test::script_de_model());
  LogCapture log;
  for (const WhisperEngine* engine :
       std::initializer_list<const WhisperEngine*>{german_, german_, &reloaded}) {
    const auto result = engine->transcribe_inner(audio, vocabulary, "de", truncation_);
    ASSERT_TRUE(result.has_value()) << result.error().to_string();
  }
  EXPECT_EQ(log.count("[Whisper] Vocabulary too long for Whisper's prompt window: using the first "), 1u);
  EXPECT_EQ(log.count("[Whisper] Using vocab prompt (lang=de, "), 3u);
}

// The engine reuses one decoding state; callers that share an engine by
// mistake must take turns on it rather than corrupt each other's decode.
TEST_F(Transcribe, DecodesOnOneEngineTakeTurns) {
  const auto audio = test::speech_like(1.0);
  std::vector<std::string> texts(4);
  std::vector<std::thread> callers;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    callers.emplace_back([&, i] {
      if (i % 2 == 0) {
        auto result = german_->transcribe_inner(audio, {}, "auto", truncation_);
        texts[i] = result ? result->text + "|" + result->detected_language.value_or("-")
                          : result.error().to_string();
      } else {
        auto result = german_->transcribe_live(audio, "de", std::nullopt);
        texts[i] = result ? *result + "|live" : result.error().to_string();
      }
    });
  }
  for (auto& caller : callers) caller.join();
  EXPECT_EQ(texts,
            (std::vector<std::string>{std::string(kSentence) + "|de", std::string(kSentence) + "|live",
                                      std::string(kSentence) + "|de", std::string(kSentence) + "|live"}));
}

TEST(TranscribeFilters, AKnownHallucinationIsDroppedWithItsLanguage) {
  const WhisperEngine engine = load_cpu(test::script_thanks_model());
  VocabTruncationLog truncation{0};
  LogCapture log;
  const auto result = engine.transcribe_inner(test::speech_like(1.0), {}, "auto", truncation);
  ASSERT_TRUE(result.has_value()) << result.error().to_string();
  EXPECT_EQ(*result, Transcription{});
  EXPECT_EQ(log.count("[Whisper::transcribe] Filtered a known hallucination phrase (confident_speech=true)"),
            1u);
  const auto live = engine.transcribe_live(test::speech_like(1.0), "auto", std::nullopt);
  ASSERT_TRUE(live.has_value());
  EXPECT_EQ(*live, "");
}

// "Thank you." is dropped unless the speech was confident: more than 7 frames
// clearly above the noise floor.
TEST(TranscribeFilters, CourtesyWordsNeedConfidentSpeech) {
  const WhisperEngine engine = load_cpu(test::script_thank_you_model());
  VocabTruncationLog truncation{0};
  struct Case {
    std::size_t quiet, loud;
    std::string text;
  };
  for (const Case& c : std::vector<Case>{{13, 7, ""}, {12, 8, "Thank you."}}) {
    SCOPED_TRACE(std::to_string(c.loud) + " confident frames");
    const auto audio = test::frames(c.quiet, c.loud);
    const auto full = engine.transcribe_inner(audio, {}, "en", truncation);
    ASSERT_TRUE(full.has_value()) << full.error().to_string();
    EXPECT_EQ(full->text, c.text);
  }
  const auto live = engine.transcribe_live(test::frames(13, 7), "en", std::nullopt);
  ASSERT_TRUE(live.has_value()) << live.error().to_string();
  EXPECT_EQ(*live, "");
}

}  // namespace
}  // namespace tindlewick::whisper::engine
