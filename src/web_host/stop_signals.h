#pragma once
// The stop signals a desktop session and a terminal send: SIGTERM (log-out,
// `kill`) and SIGINT (Ctrl+C). Once watched, they no longer end the process
// at once: `on_signal` runs on the GLib main loop of the calling thread with
// the signal's name ("SIGTERM", "SIGINT"), as soon as that loop runs, and
// the application ends itself in order.
//
// Call on the main loop's thread after gtk_init; the watch lasts while the
// returned handle lives (the signals' default action comes back after it).

#include <functional>
#include <memory>
#include <string_view>

namespace tindlewick::web_host {

class StopSignalWatch {
 public:
  virtual ~StopSignalWatch() = default;
};

std::unique_ptr<StopSignalWatch> watch_stop_signals(std::function<void(std::string_view name)> on_signal);

}  // namespace tindlewick::web_host
