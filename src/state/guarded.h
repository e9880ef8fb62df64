#pragma once
// The building blocks of the shared state's fields.
//
// Guarded<T>: one value with the mutex that guards exactly it. The mutex and
// the value are public so that code can hand the pair on (e.g. the settings
// store takes the settings mutex and record as a pair). A std::mutex is not
// poisoned by an exception in a holder: a lock_guard releases it while the
// exception unwinds and the next user locks it as usual. Hold a lock only for
// short work on its own value, never across a blocking call or a wait.
//
// Owned<T>: exclusive ownership of a T through a pointer whose deleter was
// chosen where the T was made, so a field can hold a T whose type is only
// declared at that point (the engines, the live-typing task, the updater's
// slot are completed by the areas that own them). Empty means "none".

#include <memory>
#include <mutex>
#include <utility>

namespace tindlewick::state {

template <typename T>
struct Guarded {
  mutable std::mutex mutex;
  T value{};

  Guarded() = default;
  explicit Guarded(T initial) : value(std::move(initial)) {}
  Guarded(const Guarded&) = delete;
  Guarded& operator=(const Guarded&) = delete;

  // A copy of the value.
  T get() const {
    std::lock_guard lock(mutex);
    return value;
  }
  void set(T next) {
    std::lock_guard lock(mutex);
    value = std::move(next);
  }
  // Stores `next` and returns what was there.
  T replace(T next) {
    std::lock_guard lock(mutex);
    return std::exchange(value, std::move(next));
  }
  // Moves the value out and leaves an empty one (for slots: take it out).
  T take() { return replace(T{}); }
  // Runs `work(value)` under the lock and returns its result.
  template <typename Work>
  decltype(auto) with(Work&& work) {
    std::lock_guard lock(mutex);
    return std::forward<Work>(work)(value);
  }
  template <typename Work>
  decltype(auto) with(Work&& work) const {
    std::lock_guard lock(mutex);
    return std::forward<Work>(work)(std::as_const(value));
  }
};

template <typename T>
struct ErasedDelete {
  void (*destroy)(T*) = nullptr;
  void operator()(T* p) const { destroy(p); }
};

template <typename T>
using Owned = std::unique_ptr<T, ErasedDelete<T>>;

// Makes an Owned<T>; T must be complete here (and only here).
template <typename T, typename... Args>
Owned<T> make_owned(Args&&... args) {
  return Owned<T>(new T(std::forward<Args>(args)...), ErasedDelete<T>{[](T* p) { delete p; }});
}

}  // namespace tindlewick::state
