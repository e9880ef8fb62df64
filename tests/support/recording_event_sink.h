#pragma once
// An EventSink that keeps every event it is given, in order, for assertions.

#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "core/events.h"

namespace tindlewick::test_support {

// `payload` is the event's JSON as sent (keys in the writer's order); compare
// its dump() to pin the bytes, or `value()` to compare content only.
struct RecordedEvent {
  std::string name;
  nlohmann::ordered_json payload;
  nlohmann::json value() const { return nlohmann::json(payload); }
};

class RecordingEventSink final : public EventSink {
 public:
  void emit(std::string_view name, const nlohmann::ordered_json& payload) override {
    std::lock_guard lock(mutex_);
    events_.push_back({std::string(name), payload});
  }
  std::vector<RecordedEvent> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }
  // Only the events with this name, in order, as content (keys sorted).
  std::vector<nlohmann::json> payloads(std::string_view name) const {
    std::lock_guard lock(mutex_);
    std::vector<nlohmann::json> out;
    for (const auto& e : events_)
      if (e.name == name) out.push_back(e.value());
    return out;
  }
  // The same payloads as the bytes sent.
  std::vector<std::string> payload_texts(std::string_view name) const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const auto& e : events_)
      if (e.name == name) out.push_back(e.payload.dump());
    return out;
  }
  std::vector<std::string> names() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const auto& e : events_) out.push_back(e.name);
    return out;
  }
  void clear() {
    std::lock_guard lock(mutex_);
    events_.clear();
  }

 private:
  mutable std::mutex mutex_;
  std::vector<RecordedEvent> events_;
};

}  // namespace tindlewick::test_support
