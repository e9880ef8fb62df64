#pragma once
// The catch-all around every thread body. A thread the application starts
// runs its body through `run_guarded`: first the thread-start hook (the crash
// reporter gives the thread an alternate signal stack, so that a stack
// overflow on it still leaves a crash record), then the body; whatever
// escapes the body goes to the panic hook (the crash reporter sends a
// "panic" report) and is swallowed, so the process goes on.
//
// The hooks live here, below every area that starts threads, and are
// installed by the crash reporter at start-up; without them an escape is
// only logged as error "[PANIC] {message} at {location}".
//
// Threading: set_thread_guard_hooks at start-up before threads are started
// (tests may call it at any time: the hooks are atomics, a thread sees either
// the old or the new pair). run_guarded from any thread; the hooks are
// called on the guarded thread itself.

#include <string>
#include <string_view>
#include <utility>

namespace tindlewick {

struct ThreadGuardHooks {
  // Called with the escaped exception's text and the body's location. Must
  // not throw.
  void (*on_panic)(std::string_view message, std::string_view location) noexcept = nullptr;
  // Called on the new thread before its body. Must not throw.
  void (*on_thread_start)() noexcept = nullptr;
};

// Replaces the hooks of every later run_guarded.
void set_thread_guard_hooks(ThreadGuardHooks hooks);

// The text of the exception being handled: its what() for a std::exception,
// else "Unknown panic". Call only inside a catch block.
std::string current_exception_text();

// The thread-start hook, if any.
void enter_guarded_thread() noexcept;

// Hands an escape to the panic hook, or logs it.
void report_escape(std::string_view message, std::string_view location) noexcept;

// Runs `body` as a thread body (see above). Usage:
//   std::thread([this] { run_guarded("hotkey thread", [this] { thread_main(); }); })
template <typename Body>
void run_guarded(std::string_view location, Body&& body) noexcept {
  enter_guarded_thread();
  try {
    std::forward<Body>(body)();
  } catch (...) {
    report_escape(current_exception_text(), location);
  }
}

}  // namespace tindlewick
