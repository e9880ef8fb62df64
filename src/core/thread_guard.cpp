/*
 * Holds the process-wide hooks and the non-template half of `run_guarded`: the start hook runs
 * first, and an escaped exception is turned into text and then reported.
 */
#include "core/thread_guard.h"

#include <atomic>
#include <exception>

#include "core/logging.h"

namespace tindlewick {
namespace {

std::atomic<void (*)(std::string_view, std::string_view) noexcept> panic_hook{nullptr};
std::atomic<void (*)() noexcept> thread_start_hook{nullptr};

}  // namespace

void set_thread_guard_hooks(ThreadGuardHooks hooks) {
  panic_hook.store(hooks.on_panic);
  thread_start_hook.store(hooks.on_thread_start);
}

std::string current_exception_text() {
  try {
    // Rethrows the exception in flight to learn its type; with none in flight, this would end the
    // process through std::terminate.
    throw;
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "Unknown panic";
  }
}

void enter_guarded_thread() noexcept {
  if (auto hook = thread_start_hook.load()) hook();
}

void report_escape(std::string_view message, std::string_view location) noexcept {
  if (auto hook = panic_hook.load()) {
    hook(message, location);
    return;
  }
  // The function is noexcept, so an exception from logging must be caught here or it would
  // terminate the process.
  try {
    logging::logger("tindlewick_lib").error("[PANIC] {} at {}", message, location);
  } catch (...) {
    // Nothing is left to tell.
  }
}

}  // namespace tindlewick
