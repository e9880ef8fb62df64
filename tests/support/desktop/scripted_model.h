#pragma once

// The scripted Whisper model the build generates for tests: it transcribes
// any audio as one fixed sentence.

#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace tindlewick::test_support::desktop {

// The sentence the scripted model hears in any audio.
inline constexpr const char* kScriptText = "Hello world, this is a test.";

// What the scripted model writes for a recording of `samples` 16 kHz samples:
// the sentence once per 30-second window, as whisper.cpp decodes a recording
// window by window and stops when less than 100 ms is left. A recording
// stretched past 30 s by a busy machine gets the sentence twice.
inline std::string scripted_transcript(std::size_t samples) {
  const std::size_t frames = samples / 160;  // 10 ms each
  std::string out;
  for (std::size_t start = 0; start + 10 < frames; start += 3000) {
    if (!out.empty()) out += ' ';
    out += kScriptText;
  }
  return out;
}

// The model file, in TW_TEST_DATA.
inline std::filesystem::path script_model() {
  const char* dir = std::getenv("TW_TEST_DATA");
  return std::filesystem::path(dir != nullptr ? dir : "") / "tiny-script-en.bin";
}

}  // namespace tindlewick::test_support::desktop
