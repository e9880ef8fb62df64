#pragma once
// The tray: its icon shows whether a dictation records and whether an update
// waits, its title says the same in words, and its menu offers the main
// window, the recording toggle, the update install and quitting. It keeps no
// state of its own: look and menu are derived from the shared state's
// `capturing` flag and the updater's waiting version each time they are
// applied.
//
// Entry points for the shell:
//   create_tray            the set-up hook's first step; a failure stops
//                          start-up.
//   Tray::apply_indicator  the capture code (through TrayIndicator).
//   Tray::set_update_indicator  the updater, whenever the waiting version is
//                          set, cleared or replaced.
//   Tray::refresh_look     the set-up hook once the hotkey is in force, and
//                          the hotkey setting whenever it changes.
//   Tray::show_main_window the application's reopen and second-launch paths.
//   Tray::on_menu_event    the host's menu handler (wired by create_tray).
//   Tray::remove_files     the process's end.
//
// Threading: every member may be called from any thread and returns without
// waiting; the toggle, the installs and the update check run as tasks on the
// TaskRunner, never on the main loop.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"
#include "runtime/task_runner.h"
#include "state/app_state.h"
#include "tray/tray_host.h"
#include "tray/tray_indicator.h"
#include "updater/update_actions.h"
#include "updater/updater_service.h"

namespace tindlewick::tray {

// Everything the tray uses of the application; references must outlive it.
struct TrayServices {
  state::AppState& state;
  updater::UpdateActions& updates;
  updater::UpdaterService& updater;
  runtime::TaskRunner& tasks;
  // hotkeys::toggle_from_ui of the running dictation control. Blocks; the
  // tray calls it on a worker.
  std::function<Result<void>()> toggle_recording;
  // Unminimizes, shows and focuses the main window when there is one,
  // ignoring failures. Any thread, never waits.
  std::function<void()> show_main_window;
};

// Makes the host for the first look and menu, reporting chosen items to
// `on_item`. The AppIndicator factory is tray::make_appindicator_host_factory.
using TrayHostFactory = std::function<Result<std::unique_ptr<TrayHost>>(
    const TrayLook& look, const std::vector<MenuItem>& menu, MenuHandler on_item)>;

class Tray final : public TrayIndicator {
 public:
  Tray(TrayServices services, std::unique_ptr<TrayHost> host);
  Tray(const Tray&) = delete;
  Tray& operator=(const Tray&) = delete;

  // Recording: the recording icon and text; otherwise the update-ready ones
  // while an update waits, else the idle ones.
  void apply_indicator(bool recording) override;
  // Rebuilds the menu and reapplies the indicator with the capture flag.
  void set_update_indicator();
  // Reapplies the indicator with the capture flag, so that the idle title
  // names the hotkey now in the settings.
  void refresh_look();
  // Brings the main window up and starts an (unforced) update check.
  void show_main_window();
  // The version of the waiting update, if any.
  std::optional<std::string> ready_update();
  // One chosen menu item, by id; unknown ids are ignored.
  void on_menu_event(std::string_view id);
  // The host's files go (TrayHost::remove_files): the process ends.
  void remove_files();

 private:
  friend Result<std::unique_ptr<Tray>> create_tray(TrayServices, const TrayHostFactory&);
  explicit Tray(TrayServices services);
  std::string hotkey() const;

  TrayServices s_;
  std::unique_ptr<TrayHost> host_;
};

// Builds the menu (normally without the update item at start-up) and the
// icon in its idle look, and logs "System tray created". Fails with the
// host's error.
Result<std::unique_ptr<Tray>> create_tray(TrayServices services, const TrayHostFactory& make_host);

}  // namespace tindlewick::tray
