/*
 * Turns SIGTERM and SIGINT into calls of one callback, made from the GLib main loop rather than
 * inside a signal handler, so the callback may do ordinary work. Watching lasts as long as the
 * returned object, whose destructor removes the sources.
 */
#include <glib-unix.h>
#include <signal.h>

#include "web_host/stop_signals.h"

namespace tindlewick::web_host {
namespace {

class GlibStopSignalWatch final : public StopSignalWatch {
 public:
  explicit GlibStopSignalWatch(std::function<void(std::string_view)> on_signal)
      : on_signal_(std::move(on_signal)) {
    for (auto& watched : watched_) watched.source = g_unix_signal_add(watched.number, &on_dispatch, &watched);
  }
  ~GlibStopSignalWatch() override {
    for (auto& watched : watched_)
      if (watched.source != 0) g_source_remove(watched.source);
  }

 private:
  struct Watched {
    GlibStopSignalWatch* owner;
    int number;
    const char* name;
    guint source = 0;
  };

  static gboolean on_dispatch(gpointer data) {
    auto* watched = static_cast<Watched*>(data);
    watched->owner->on_signal_(watched->name);
    // Keeps the source installed, so a repeated signal is reported too and the stored id stays
    // valid for the destructor.
    return G_SOURCE_CONTINUE;
  }

  std::function<void(std::string_view)> on_signal_;
  Watched watched_[2] = {{this, SIGTERM, "SIGTERM"}, {this, SIGINT, "SIGINT"}};
};

}  // namespace

std::unique_ptr<StopSignalWatch> watch_stop_signals(std::function<void(std::string_view name)> on_signal) {
  return std::make_unique<GlibStopSignalWatch>(std::move(on_signal));
}

}  // namespace tindlewick::web_host
