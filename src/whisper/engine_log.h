#pragma once
// The logger of the Whisper engine, target "tindlewick_lib::whisper::engine".

#include <memory>

#include <spdlog/spdlog.h>

namespace tindlewick::whisper::engine {

inline spdlog::logger& engine_log() {
  static const std::shared_ptr<spdlog::logger> logger = [] {
    constexpr const char* kName = "tindlewick_lib::whisper::engine";
    if (auto existing = spdlog::get(kName)) return existing;
    auto created = spdlog::default_logger()->clone(kName);
    try {
      spdlog::register_logger(created);
    } catch (const spdlog::spdlog_ex&) {
      if (auto existing = spdlog::get(kName)) return existing;
    }
    return created;
  }();
  return *logger;
}

}  // namespace tindlewick::whisper::engine
