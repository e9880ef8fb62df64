#pragma once
// Fixtures of the engine suites: the generated test models, synthetic audio
// whose frame loudness is exact, and a capture of the engine's log lines.

#include <spdlog/spdlog.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <numbers>
#include <string>
#include <vector>

#include "support/log_capture.h"
#include "whisper/engine_log.h"

namespace tindlewick::whisper::engine::test {

// The folder the build generates test models into.
inline std::filesystem::path test_data_dir() {
  if (const char* dir = std::getenv("TW_TEST_DATA"); dir != nullptr && *dir != '\0') return dir;
  return TW_TEST_DATA_DEFAULT;
}

// random weights, about 16 MB
inline std::filesystem::path random_model() { return test_data_dir() / "tiny-random.bin"; }
// English-only; transcribes anything as " Hello world, this is a test."
inline std::filesystem::path script_en_model() { return test_data_dir() / "tiny-script-en.bin"; }
// Multilingual, same sentence, detects German.
inline std::filesystem::path script_de_model() { return test_data_dir() / "tiny-script-de.bin"; }
// Multilingual, says " Thanks for watching!" and detects French.
inline std::filesystem::path script_thanks_model() { return test_data_dir() / "tiny-script-thanks.bin"; }
// English-only, says " Thank you."
inline std::filesystem::path script_thank_you_model() {
  return test_data_dir() / "tiny-script-thank-you.bin";
}

inline constexpr std::size_t kFrame = 480;

// Appends one 30 ms frame of a 500 Hz sine (15 whole periods, so the frame's
// loudness is exactly amplitude / sqrt(2)).
inline void append_frame(std::vector<float>& out, float amplitude) {
  for (std::size_t i = 0; i < kFrame; ++i) {
    out.push_back(amplitude *
                  static_cast<float>(std::sin(2.0 * std::numbers::pi * 500.0 * double(i) / 16000.0)));
  }
}

// Frames of the given loudness classes: `loud` frames at loudness 0.05 after
// `quiet` frames at 0.006 (voiced, but below every confidence threshold).
inline std::vector<float> frames(std::size_t quiet, std::size_t loud) {
  std::vector<float> out;
  for (std::size_t i = 0; i < quiet; ++i) append_frame(out, 0.006f * std::numbers::sqrt2_v<float>);
  for (std::size_t i = 0; i < loud; ++i) append_frame(out, 0.05f * std::numbers::sqrt2_v<float>);
  return out;
}

// About `seconds` of clearly audible, confident signal.
inline std::vector<float> speech_like(double seconds) {
  return frames(0, static_cast<std::size_t>(seconds * 16000 / kFrame));
}

// Collects the engine's log lines while alive; whisper.cpp's own lines come
// at debug level and are left out, so only ours count.
struct LogCapture : test_support::LogCapture {
  LogCapture() : test_support::LogCapture(engine_log(), spdlog::level::info) {}
};

}  // namespace tindlewick::whisper::engine::test
