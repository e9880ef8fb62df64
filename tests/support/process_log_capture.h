#pragma once
// Captures every log line of every target of the process, at every level, for
// checks that hold across areas ("no API key in any log line"). Installing it
// replaces the process-wide sink until the capture is destroyed, when stderr
// at the default filter takes over again. One capture at a time per process.

#include <spdlog/sinks/base_sink.h>
#include <spdlog/sinks/stdout_color_sinks.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/logging.h"

namespace tindlewick::test_support {

class ProcessLogCapture {
 public:
  ProcessLogCapture() : sink_(std::make_shared<Sink>()) {
    logging::install(logging::Filter::parse("trace"), sink_);
  }
  ~ProcessLogCapture() {
    logging::install(logging::Filter::parse(logging::kDefaultFilter),
                     std::make_shared<spdlog::sinks::stderr_color_sink_mt>());
  }
  ProcessLogCapture(const ProcessLogCapture&) = delete;
  ProcessLogCapture& operator=(const ProcessLogCapture&) = delete;

  // "<level>: <target>: <text>", in the order written.
  std::vector<std::string> lines() const {
    std::lock_guard lock(sink_->lines_mutex);
    return sink_->lines;
  }
  // Every line that contains `needle`.
  std::vector<std::string> lines_containing(const std::string& needle) const {
    std::vector<std::string> out;
    for (auto& line : lines())
      if (line.find(needle) != std::string::npos) out.push_back(line);
    return out;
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
      std::string line(level.data(), level.size());
      line += ": ";
      line.append(msg.logger_name.data(), msg.logger_name.size());
      line += ": ";
      line.append(msg.payload.data(), msg.payload.size());
      std::lock_guard lock(lines_mutex);
      lines.push_back(std::move(line));
    }
    void flush_() override {}
  };

  std::shared_ptr<Sink> sink_;
};

}  // namespace tindlewick::test_support
