#pragma once
// Collects the lines one log target writes while the capture lives, for the
// cases where a log line is the only thing a caller can observe. Attached to
// the target's logger on construction, detached on destruction; lines below
// the logger's own level never arrive. For every line of every target at once
// see process_log_capture.h.

#include <spdlog/sinks/base_sink.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/logging.h"

namespace tindlewick::test_support {

class LogCapture {
 public:
  // Keeps the lines of `logger` at `min_level` and above (debug lines of
  // whisper.cpp, for example, can be left out with info).
  explicit LogCapture(spdlog::logger& logger, spdlog::level::level_enum min_level = spdlog::level::trace)
      : logger_(logger), sink_(std::make_shared<Sink>(min_level)) {
    logger_.sinks().push_back(sink_);
  }
  // The logger of a target name ("tindlewick_lib::settings").
  explicit LogCapture(const std::string& target, spdlog::level::level_enum min_level = spdlog::level::trace)
      : LogCapture(logging::logger(target), min_level) {}
  ~LogCapture() { std::erase(logger_.sinks(), sink_); }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  // "<level>: <text>" ("warning: [Settings] ..."), in the order written.
  std::vector<std::string> lines() const {
    std::lock_guard lock(sink_->lines_mutex);
    return sink_->lines;
  }
  // The texts alone, without their levels.
  std::vector<std::string> messages() const {
    std::lock_guard lock(sink_->lines_mutex);
    return sink_->messages;
  }
  // How many lines contain `fragment`.
  std::size_t count(const std::string& fragment) const {
    const auto all = messages();
    return static_cast<std::size_t>(std::ranges::count_if(
        all, [&](const std::string& m) { return m.find(fragment) != std::string::npos; }));
  }
  bool contains(const std::string& fragment) const { return count(fragment) > 0; }
  void clear() {
    std::lock_guard lock(sink_->lines_mutex);
    sink_->lines.clear();
    sink_->messages.clear();
  }

 private:
  struct Sink final : spdlog::sinks::base_sink<std::mutex> {
    explicit Sink(spdlog::level::level_enum min) : min_level(min) {}
    const spdlog::level::level_enum min_level;
    mutable std::mutex lines_mutex;
    std::vector<std::string> lines;
    std::vector<std::string> messages;

   protected:
    void sink_it_(const spdlog::details::log_msg& msg) override {
      if (msg.level < min_level) return;
      const auto level = spdlog::level::to_string_view(msg.level);
      std::string text(msg.payload.data(), msg.payload.size());
      std::lock_guard lock(lines_mutex);
      lines.push_back(std::string(level.data(), level.size()) + ": " + text);
      messages.push_back(std::move(text));
    }
    void flush_() override {}
  };

  spdlog::logger& logger_;
  std::shared_ptr<Sink> sink_;
};

}  // namespace tindlewick::test_support
