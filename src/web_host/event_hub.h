#pragma once
// Every event of the native side goes through one EventHub: `emit` writes the
// payload to JSON text once and appends it to one ordered queue, which the
// main loop drains, handing each event to every listener: the pages of both
// windows (each web view listens to everything) and listeners inside the
// process. Events emitted by one thread therefore reach every listener in
// the order of emission, and events of all threads in the order their
// `emit` calls took the queue's lock.
//
// Nothing is stored for later: a listener added after an event was drained
// does not see it (pages read the current state through commands when they
// load).
//
// Threads: `emit` from any thread, never blocking on a page; `listen` and
// `unlisten` from any thread; listeners run on the main loop only.
// Lock: one mutex over the queue and the listener list, never held while a
// listener runs.

#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/events.h"
#include "web_host/main_loop.h"

namespace tindlewick::web_host {

class EventHub final : public EventSink {
 public:
  // `json_text` is the payload's compact JSON (keys in the writer's order).
  using Listener = std::function<void(const std::string& name, const std::string& json_text)>;
  using ListenerId = std::uint64_t;

  explicit EventHub(MainLoop& loop);
  EventHub(const EventHub&) = delete;
  EventHub& operator=(const EventHub&) = delete;

  void emit(std::string_view name, const nlohmann::ordered_json& payload) override;

  // `name` empty: every event.
  ListenerId listen(std::string name, Listener listener);
  void unlisten(ListenerId id);

 private:
  struct Event {
    std::string name;
    std::string json_text;
  };
  struct Entry {
    ListenerId id;
    std::string name;
    std::shared_ptr<Listener> listener;
  };
  void drain();

  MainLoop& loop_;
  std::mutex mutex_;
  std::deque<Event> queue_;       // guarded by mutex_
  bool drain_posted_ = false;     // guarded by mutex_
  std::vector<Entry> listeners_;  // guarded by mutex_
  ListenerId next_id_ = 1;        // guarded by mutex_
};

}  // namespace tindlewick::web_host
