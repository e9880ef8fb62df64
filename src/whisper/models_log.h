#pragma once
// The logger of the model files, the engine cache and the preload, target
// "tindlewick_lib::whisper::models".

#include <memory>

#include <spdlog/spdlog.h>

namespace tindlewick::whisper::models {

inline constexpr const char* kModelsLogTarget = "tindlewick_lib::whisper::models";

inline spdlog::logger& models_log() {
  static const std::shared_ptr<spdlog::logger> logger = [] {
    if (auto existing = spdlog::get(kModelsLogTarget)) return existing;
    auto created = spdlog::default_logger()->clone(kModelsLogTarget);
    try {
      spdlog::register_logger(created);
    } catch (const spdlog::spdlog_ex&) {
      if (auto existing = spdlog::get(kModelsLogTarget)) return existing;
    }
    return created;
  }();
  return *logger;
}

}  // namespace tindlewick::whisper::models
