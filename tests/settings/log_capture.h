#pragma once
// Collects the lines one log target writes, for the cases where a log line is
// the only thing a caller can observe. Lines read "<level>: <text>".

#include <spdlog/sinks/base_sink.h>
#include <spdlog/spdlog.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/logging.h"

namespace tindlewick::settings {

class LogCapture {
 public:
  // The capture of `target`; lines at or above the target's level are kept.
  static LogCapture& of(const std::string& target) {
    static std::mutex registry_mutex;
    static std::vector<std::pair<std::string, std::unique_ptr<LogCapture>>> registry;
    std::lock_guard lock(registry_mutex);
    for (auto& [name, capture] : registry)
      if (name == target) return *capture;
    auto capture = std::unique_ptr<LogCapture>(new LogCapture(target));
    registry.emplace_back(target, std::move(capture));
    return *registry.back().second;
  }

  std::vector<std::string> lines() const {
    std::lock_guard lock(sink_->lines_mutex);
    return sink_->lines;
  }
  void clear() {
    std::lock_guard lock(sink_->lines_mutex);
    sink_->lines.clear();
  }

 private:
  struct Sink final : spdlog::sinks::base_sink<std::mutex> {
    mutable std::mutex lines_mutex;
    std::vector<std::string> lines;

   protected:
    void sink_it_(const spdlog::details::log_msg& msg) override {
      const auto level = spdlog::level::to_string_view(msg.level);
      std::lock_guard lock(lines_mutex);
      lines.push_back(std::string(level.data(), level.size()) + ": " +
                      std::string(msg.payload.data(), msg.payload.size()));
    }
    void flush_() override {}
  };

  explicit LogCapture(const std::string& target) : sink_(std::make_shared<Sink>()) {
    logging::logger(target).sinks().push_back(sink_);
  }

  std::shared_ptr<Sink> sink_;
};

}  // namespace tindlewick::settings
