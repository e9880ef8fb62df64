#include <glib.h>

#include <thread>

#include "web_host/main_loop.h"

namespace tindlewick::web_host {
namespace {

class GlibMainLoop final : public MainLoop {
 public:
  void post(std::function<void()> work) override {
    auto* boxed = new std::function<void()>(std::move(work));
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          (*static_cast<std::function<void()>*>(data))();
          return G_SOURCE_REMOVE;
        },
        boxed, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
  }
  bool on_main_thread() const override { return std::this_thread::get_id() == owner_; }

 private:
  std::thread::id owner_ = std::this_thread::get_id();
};

}  // namespace

std::unique_ptr<MainLoop> make_glib_main_loop() { return std::make_unique<GlibMainLoop>(); }

}  // namespace tindlewick::web_host
