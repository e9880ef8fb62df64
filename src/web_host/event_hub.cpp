/*
 * Carries events from emitting threads to listeners on the main loop. An emit queues its text and
 * posts a drain only if none is pending; the drain takes the whole queue and a copy of the
 * listener list, then calls out unlocked.
 */
#include "web_host/event_hub.h"

#include <algorithm>

namespace tindlewick::web_host {

EventHub::EventHub(MainLoop& loop) : loop_(loop) {}

void EventHub::emit(std::string_view name, const nlohmann::ordered_json& payload) {
  // Invalid UTF-8 in a payload must not lose the event.
  std::string text = payload.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
  bool post = false;
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(Event{std::string(name), std::move(text)});
    // Three emits before the loop turns post one drain, which delivers all three.
    if (!drain_posted_) drain_posted_ = post = true;
  }
  // The posted work holds `this`, so the hub must outlive it.
  if (post) loop_.post([this] { drain(); });
}

EventHub::ListenerId EventHub::listen(std::string name, Listener listener) {
  std::lock_guard lock(mutex_);
  const ListenerId id = next_id_++;
  listeners_.push_back(Entry{id, std::move(name), std::make_shared<Listener>(std::move(listener))});
  return id;
}

void EventHub::unlisten(ListenerId id) {
  std::lock_guard lock(mutex_);
  std::erase_if(listeners_, [id](const Entry& e) { return e.id == id; });
}

void EventHub::drain() {
  std::deque<Event> events;
  std::vector<Entry> listeners;
  {
    std::lock_guard lock(mutex_);
    events.swap(queue_);
    // Cleared under the same lock as the swap, so an event emitted from now on posts its own drain
    // and is not stranded.
    drain_posted_ = false;
    // Listeners may call `listen` or `unlisten` while events go out. The change applies from the
    // next drain; a listener removed meanwhile can still be called, and the shared pointer keeps
    // it alive.
    listeners = listeners_;
  }
  for (const auto& event : events)
    for (const auto& entry : listeners)
      if (entry.name.empty() || entry.name == event.name) (*entry.listener)(event.name, event.json_text);
}

}  // namespace tindlewick::web_host
