// Decodes started from many threads all compute on the engine's one decode
// thread, so whisper.cpp's OpenMP team is made once: the process has as many
// threads after decodes from several long-lived callers as after one decode
// (plus the callers themselves).
#include <gtest/gtest.h>

#include <filesystem>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "engine_fixtures.h"
#include "whisper/engine.h"

namespace tindlewick::whisper::engine {
namespace {

std::size_t process_threads() {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) ++n;
  return n;
}

TEST(EngineThreads, DecodesFromManyThreadsAddNoThreads) {
  if (WhisperEngine::n_threads(false) < 2) GTEST_SKIP() << "one decoding thread starts no OpenMP team";
  auto loaded = WhisperEngine::new_with_cpu_fallback(test::script_en_model(), false);
  ASSERT_TRUE(loaded.has_value()) << loaded.error().to_string();
  const WhisperEngine engine = std::move(*loaded);
  VocabTruncationLog truncation{0};
  const auto audio = test::speech_like(1.0);

  // The first decode starts what every later one reuses.
  const auto first = engine.transcribe_inner(audio, {}, "en", truncation);
  ASSERT_TRUE(first.has_value()) << first.error().to_string();
  ASSERT_EQ(first->text, "Hello world, this is a test.");
  const std::size_t after_one = process_threads();

  // Callers that stay alive after decoding, as the blocking pool's threads do.
  constexpr int kCallers = 4;
  constexpr int kDecodesEach = 3;
  std::latch decoded(kCallers);
  std::latch release(1);
  std::vector<std::string> texts(kCallers * kDecodesEach);
  std::vector<std::thread> callers;
  for (int c = 0; c < kCallers; ++c) {
    callers.emplace_back([&, c] {
      VocabTruncationLog own{0};
      for (int d = 0; d < kDecodesEach; ++d) {
        std::string& text = texts[std::size_t(c * kDecodesEach + d)];
        if (d % 2 == 0) {
          auto full = engine.transcribe_inner(audio, {}, "en", own);
          text = full ? full->text : full.error().to_string();
        } else {
          auto live = engine.transcribe_live(audio, "en", std::nullopt);
          text = live ? *live : live.error().to_string();
        }
      }
      decoded.count_down();
      release.wait();
    });
  }
  decoded.wait();
  const std::size_t after_many = process_threads();
  release.count_down();
  for (auto& t : callers) t.join();

  for (const auto& text : texts) EXPECT_EQ(text, "Hello world, this is a test.");
  EXPECT_EQ(after_many, after_one + kCallers)
      << "threads after one decode " << after_one << ", after " << kCallers * kDecodesEach << " decodes from "
      << kCallers << " more threads " << after_many;
}

}  // namespace
}  // namespace tindlewick::whisper::engine
