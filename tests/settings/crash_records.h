#pragma once
// The records the crash test's saving program writes: record(k) is told apart
// by its generation k (kept in gpu_crash_count) and is a few kilobytes, so
// that a kill often lands while a save is writing.

#include <cstdint>
#include <string>

#include "settings/app_settings.h"

namespace tindlewick::settings::crash_test {

inline AppSettings record(std::uint32_t generation) {
  AppSettings s;
  const std::string tag = std::to_string(generation);
  s.gpu_crash_count = generation;
  s.last_run_version = "v" + tag;
  s.hotkey = generation % 2 == 0 ? "Ctrl+Shift+Space" : "Ctrl+Alt+\xC3\x9C";
  for (int i = 0; i < 150; ++i) s.vocabulary.push_back("word-" + tag + "-" + std::to_string(i));
  s.custom_modes.push_back(
      {"custom-" + tag, "Mode " + tag, std::string(2000, static_cast<char>('a' + generation % 26))});
  s.mode_hotkeys["custom-" + tag] = "Ctrl+Alt+M";
  return s;
}

}  // namespace tindlewick::settings::crash_test
