#pragma once
// Fixtures of the engine suites: the generated test models, synthetic audio
// whose frame loudness is exact, and a capture of the engine's log lines.

#include <spdlog/sinks/base_sink.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <numbers>
#include <string>
#include <vector>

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

// Collects the engine's log lines while alive.
class LogCapture {
 public:
  LogCapture() : sink_(std::make_shared<Sink>()) { engine_log().sinks().push_back(sink_); }
  ~LogCapture() {
    auto& sinks = engine_log().sinks();
    std::erase(sinks, sink_);
  }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<std::string> lines() const { return sink_->lines(); }
  // How many lines contain `fragment`.
  std::size_t count(const std::string& fragment) const {
    std::size_t n = 0;
    for (const auto& line : lines()) n += line.find(fragment) != std::string::npos;
    return n;
  }

 private:
  class Sink final : public spdlog::sinks::base_sink<std::mutex> {
   public:
    std::vector<std::string> lines() {
      std::lock_guard lock(mutex_);
      return lines_;
    }

   protected:
    void sink_it_(const spdlog::details::log_msg& msg) override {
      // whisper.cpp's own lines come at debug level; only ours count.
      if (msg.level < spdlog::level::info) return;
      lines_.emplace_back(msg.payload.data(), msg.payload.size());
    }
    void flush_() override {}

   private:
    std::vector<std::string> lines_;
  };

  std::shared_ptr<Sink> sink_;
};

}  // namespace tindlewick::whisper::engine::test
