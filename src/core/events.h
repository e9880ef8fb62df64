#pragma once
// Where the native side's events to the web side go. Every event reaches all
// windows; payloads are JSON (snake_case fields) written compactly, with each
// record's keys in the order its writer put them (ordered JSON), so the web
// side sees the declared order. Emitting never fails and never blocks on the
// web side; any thread may call it.

#include <nlohmann/json.hpp>
#include <string_view>

namespace tindlewick {

class EventSink {
 public:
  virtual ~EventSink() = default;
  // `name` is the kebab-case event name, e.g. "recording-started".
  virtual void emit(std::string_view name, const nlohmann::ordered_json& payload) = 0;
};

}  // namespace tindlewick
