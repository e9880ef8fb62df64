/*
 * Implements the main loop on GLib's default context. Posted work travels through GLib's C
 * callback as a heap-allocated function, and a bounded wait turns the same context by hand, so
 * posted work also runs during the wait.
 */
#include <glib.h>

#include <chrono>
#include <thread>

#include "web_host/main_loop.h"

namespace tindlewick::web_host {
namespace {

class GlibMainLoop final : public MainLoop {
 public:
  void post(std::function<void()> work) override {
    auto* boxed = new std::function<void()>(std::move(work));
    // Default priority, not the lower idle one, keeps posted work from waiting behind redraws. The
    // last argument frees the box once GLib drops the source.
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          (*static_cast<std::function<void()>*>(data))();
          return G_SOURCE_REMOVE;
        },
        boxed, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
  }
  bool on_main_thread() const override { return std::this_thread::get_id() == owner_; }
  bool run_until(const std::function<bool()>& done, std::chrono::milliseconds limit) override {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    bool finished = done();
    if (finished) return true;
    // Wakes the loop while nothing else does, so `done` and the deadline
    // are looked at.
    const guint ticker = g_timeout_add(
        10, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
    while (!finished && std::chrono::steady_clock::now() < deadline) {
      // Blocks until some source is ready, at most about 10 ms thanks to the ticker. With a zero
      // limit this is not reached and `done` is asked just once.
      g_main_context_iteration(nullptr, TRUE);
      finished = done();
    }
    g_source_remove(ticker);
    return finished;
  }

 private:
  // Taken at construction, so the object must be created on the loop's thread.
  std::thread::id owner_ = std::this_thread::get_id();
};

}  // namespace

std::unique_ptr<MainLoop> make_glib_main_loop() { return std::make_unique<GlibMainLoop>(); }

}  // namespace tindlewick::web_host
