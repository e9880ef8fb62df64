// Trust on X11: a reachable display with XTEST.

#include <atomic>
#include <mutex>

#include "core/logging.h"
#include "native/accessibility.h"
#include "native/x11_connection.h"

// Xlib last: its macros (None, Always, Status, Success) clash with names in our headers.
// clang-format off
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
// clang-format on

namespace tindlewick::native {
namespace {

TW_LOGGER("tindlewick_lib::native::accessibility");

class X11Accessibility final : public Accessibility {
 public:
  bool is_accessibility_trusted() override {
    bool reachable = false;
    bool xtest = false;
    {
      std::lock_guard lock(mutex_);
      // A failed open leaves connection_ null, so the next call tries again; after a success this
      // block is skipped and xtest_ keeps the answer of that one query.
      if (!connection_) {
        if (auto opened = x11::Connection::open()) {
          connection_ = std::move(*opened);
          int event_base, error_base, major, minor;
          xtest_ = XTestQueryExtension(connection_->display(), &event_base, &error_base, &major, &minor) != 0;
        }
      }
      // Taken into locals under the lock, so the log line and the result use one consistent pair
      // after the mutex is released.
      reachable = connection_ != nullptr;
      xtest = reachable && xtest_;
    }
    // exchange returns the old value, so of several threads arriving together exactly one sees
    // false and logs.
    if (!logged_.exchange(true))
      log().info("[Accessibility] X display reachable={} XTEST present={}", reachable, xtest);
    return reachable && xtest;
  }

  bool prompt_accessibility_permission() override { return is_accessibility_trusted(); }

 private:
  std::mutex mutex_;  // guards connection_ and xtest_
  std::unique_ptr<x11::Connection> connection_;
  bool xtest_ = false;
  std::atomic<bool> logged_{false};
};

}  // namespace

// Opens a connection just for this check and drops it on return, sharing nothing with
// X11Accessibility; a failed open is reported in that error's own words.
std::optional<std::string> desktop_unavailable_reason() {
  auto connection = x11::Connection::open();
  if (!connection) return connection.error().message();
  int event_base, error_base, major, minor;
  if (!XTestQueryExtension((*connection)->display(), &event_base, &error_base, &major, &minor))
    return "the X server lacks the XTEST extension, which typing needs";
  return std::nullopt;
}

std::unique_ptr<Accessibility> make_x11_accessibility() { return std::make_unique<X11Accessibility>(); }

}  // namespace tindlewick::native
