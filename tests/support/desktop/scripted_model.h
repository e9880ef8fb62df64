#pragma once

// The scripted Whisper model the build generates for tests: it transcribes
// any audio as one fixed sentence.

#include <cstdlib>
#include <filesystem>

namespace tindlewick::test_support::desktop {

// The sentence the scripted model hears in any audio.
inline constexpr const char* kScriptText = "Hello world, this is a test.";

// The model file, in TW_TEST_DATA.
inline std::filesystem::path script_model() {
  const char* dir = std::getenv("TW_TEST_DATA");
  return std::filesystem::path(dir != nullptr ? dir : "") / "tiny-script-en.bin";
}

}  // namespace tindlewick::test_support::desktop
