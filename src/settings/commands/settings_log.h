/*
 * Finds the logger in spdlog's registry on first use or registers a clone of the default one,
 * which shares its sinks.
 */
#pragma once
// The logger of the settings commands, target "tindlewick_lib::settings".

#include <memory>

#include <spdlog/spdlog.h>

namespace tindlewick::settings {

inline spdlog::logger& commands_log() {
  static const std::shared_ptr<spdlog::logger> logger = [] {
    constexpr const char* kName = "tindlewick_lib::settings";
    if (auto existing = spdlog::get(kName)) return existing;
    auto created = spdlog::default_logger()->clone(kName);
    try {
      // Throws when another thread took the name since the lookup; that logger is then used.
      spdlog::register_logger(created);
    } catch (const spdlog::spdlog_ex&) {
      if (auto existing = spdlog::get(kName)) return existing;
    }
    return created;
  }();
  return *logger;
}

}  // namespace tindlewick::settings
