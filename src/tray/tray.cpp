/*
 * Drives a native tray icon and menu through a host and maps chosen menu items to actions. Look
 * and menu are worked out afresh from the shared state and the updater at each update. Toggling,
 * installing and update checks are spawned on the task runner, so the menu handler does not wait
 * for them.
 */
#include "tray/tray.h"

#include "core/logging.h"

namespace tindlewick::tray {
namespace {

TW_LOGGER("tindlewick_lib::tray");

}  // namespace

Tray::Tray(TrayServices services) : s_(std::move(services)) {}

Tray::Tray(TrayServices services, std::unique_ptr<TrayHost> host)
    : s_(std::move(services)), host_(std::move(host)) {}

// Locks the settings just long enough to copy one string; the return value is made before the
// guard releases the mutex.
std::string Tray::hotkey() const {
  std::lock_guard lock(s_.state.app_settings.mutex);
  return s_.state.app_settings.value.hotkey;
}

std::optional<std::string> Tray::ready_update() { return s_.updates.ready_version(); }

void Tray::apply_indicator(bool recording) {
  // Recording takes precedence over a waiting update, whose version is then not even asked for.
  host_->show(tray_look(recording, recording ? std::nullopt : ready_update(), hotkey()));
}

void Tray::set_update_indicator() {
  host_->set_menu(tray_menu(ready_update()));
  refresh_look();
}

void Tray::refresh_look() { apply_indicator(s_.state.capturing.load()); }

void Tray::show_main_window() {
  s_.show_main_window();
  s_.tasks.spawn([&updater = s_.updater] { updater.check(false); });
}

void Tray::on_menu_event(std::string_view id) {
  if (id == "show") {
    log().info("Tray: Show window");
    show_main_window();
  } else if (id == "toggle") {
    log().info("Tray: Toggle recording");
    s_.tasks.spawn([toggle = s_.toggle_recording] {
      if (auto done = toggle(); !done) log().error("Tray: toggle failed: {}", done.error().to_string());
    });
  } else if (id == "update") {
    log().info("Tray: Restart to update");
    s_.tasks.spawn([&updates = s_.updates] {
      if (auto failure = updates.install_and_restart())
        log().error("Tray: update install failed: {}", *failure);
    });
  } else if (id == "quit") {
    log().info("Tray: Quit");
    s_.tasks.spawn([&updates = s_.updates] { updates.install_on_quit(); });
  }
}

Result<std::unique_ptr<Tray>> create_tray(TrayServices services, const TrayHostFactory& make_host) {
  // The tray lives on the heap, so its address, held by the menu handler, stays valid when the
  // unique_ptr is moved to the caller. host_ is still empty while the host is being made.
  auto tray = std::unique_ptr<Tray>(new Tray(std::move(services)));
  Tray* self = tray.get();
  auto host = make_host(tray_look(false, std::nullopt, tray->hotkey()), tray_menu(tray->ready_update()),
                        [self](std::string_view id) { self->on_menu_event(id); });
  tray->host_ = TW_TRY(std::move(host));
  log().info("System tray created");
  return tray;
}

void Tray::remove_files() { host_->remove_files(); }

}  // namespace tindlewick::tray
