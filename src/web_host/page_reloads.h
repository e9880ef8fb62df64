#pragma once
// When a page is loaded again after its web process ended (killed, crashed,
// or ended by the kernel when memory ran out): at once, but at most
// kQuickReloads times within kQuickReloadSpan. A page whose new process dies
// again at once is then left without a page instead of being reloaded in a
// loop, while a process that ends now and then (an hour apart) is always
// replaced. A page left so is loaded again from `allowed_from` on (the span
// since the earliest counted reload has passed), or sooner when its window
// is shown (web_shell.h).
//
// Pure: the caller gives the time (its Clock's). One per page; not
// thread-safe (the windows keep theirs on the main loop).

#include <chrono>
#include <deque>

namespace tindlewick::web_host {

inline constexpr int kQuickReloads = 3;
inline constexpr std::chrono::seconds kQuickReloadSpan{60};

class PageReloads {
 public:
  // True when the page may be reloaded at `now`; the reload is then counted.
  bool allow(std::chrono::steady_clock::time_point now);

  // The earliest time at which `allow` answers true: `now` when it would
  // now, else when the earliest reload still counted leaves the span.
  std::chrono::steady_clock::time_point allowed_from(std::chrono::steady_clock::time_point now) const;

 private:
  // The reloads within the last kQuickReloadSpan, oldest first.
  std::deque<std::chrono::steady_clock::time_point> recent_;
};

}  // namespace tindlewick::web_host
