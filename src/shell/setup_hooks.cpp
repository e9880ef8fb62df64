/*
 * Connects the set-up steps to the running services. setup_hooks fills one struct of callbacks and
 * runs none of them itself. The callbacks that need the services hold `s` by reference, so it must
 * outlive both the struct and the pool tasks they spawn. Claiming a launch link and removing
 * partial downloads go to the pool; the other callbacks call their service directly. create_pill
 * and on_main_window_close dereference s.shell when they are called, so the shell must exist
 * before either runs.
 */
#include "shell/setup_hooks.h"

#include "claim/machine_id.h"
#include "install_id/install_id.h"
#include "packaging/packaging.h"
#include "parakeet/models.h"
#include "settings/settings_store.h"
#include "state/settings_cell.h"
#include "whisper/gpu_sentinel.h"
#include "whisper/model_download.h"

namespace tindlewick::shell {

SetupServices setup_hooks(AppServices& s, Result<std::filesystem::path> data_dir) {
  // Designated initializers must follow the member order of SetupServices, so a new step goes in
  // at the matching place.
  return SetupServices{
      .state = s.state,
      .events = s.in.events,
      .steps = s.steps,
      .windows = s.shell_windows,
      .args = s.in.args,
      .packaged = packaging::PACKAGED,
      // The start-up sets these: it knows its clock and makes the windows.
      .hotkeys_registered = {},
      .open_windows = {},
      .create_tray = [&s]() -> Result<void> {
        // s.tray_icon keeps the icon while s.tray gets only its bare pointer, so a change to one
        // needs the other updated.
        s.tray_icon = TW_TRY(
            tray::create_tray(tray::TrayServices{s.state, s.update_actions, s.updater, s.in.pool,
                                                 [&s] { return dictation::toggle_from_ui(s.dictation); },
                                                 [&s] { s.show_main_window(); }},
                              s.platform.tray_host));
        s.tray.set(s.tray_icon.get());
        return {};
      },
      .start_updater = [&s] { updater::start(s.updater_app); },
      .load_settings = [&s] { settings::load_settings_from_disk(state::settings_cell(s.state)); },
      .save_settings = s.save_settings,
      .machine_id = [] { return claim::read_machine_id(); },
      .install_id = [] { return install_id::get_or_create(); },
      .stored_user_token = [&s] { return s.platform.secrets->get("user_token"); },
      .claim_launch_link =
          [&s](const std::string& link) {
            // The link is checked at once and only the claim goes to the pool. The task copies the
            // token because the local one ends with this callback.
            if (auto token = s.links.accept(link, claim::LinkSource::ColdStart))
              s.in.pool.spawn([&s, token = *token] { s.links.claim(token, claim::LinkSource::ColdStart); });
          },
      .query_capabilities =
          [&s] {
            auto caps = web_host::query_machine();
            if (auto devices = s.platform.audio->devices()) {
              // Counting restarts from zero once a device list arrives: three devices of which two
              // can record give 2. Without a list, the figure from query_machine stays.
              caps.mic_count = 0;
              for (const auto& d : *devices)
                if (d.can_record) ++caps.mic_count;
            }
            // A missing or unnamed default input leaves default_mic as query_machine set it.
            if (auto def = s.platform.audio->default_input_device(); def && def->name)
              caps.default_mic = *def->name;
            return caps;
          },
      .data_dir = std::move(data_dir),
      .gpu_sentinel = s.in.gpu_sentinel,
      .migrate_models = [&s] { return whisper::models::migrate_legacy_models(s.models.folders); },
      .remove_partial_downloads =
          [&s] {
            // Both removals share one task, so they run one after the other.
            s.in.pool.spawn([&s] {
              whisper::models::remove_partial_downloads(s.downloads);
              parakeet::models::remove_partial_download(*s.parakeet_services);
            });
          },
      .auto_load_model = [&s] { whisper::models::auto_load_model(s.models); },
      .has_any_local_model = [&s] { return s.models.folders.has_any_local_model(); },
      .preload_engine = [&s] { whisper::models::preload_active_engine(*s.engine_services); },
      .setup_hotkeys = [&s] { return dictation::setup_hotkeys(s.dictation); },
      .show_hotkey = [&s] { s.tray.refresh_look(); },
      .create_pill = [&s]() -> Result<void> {
        // The callback below holds this local by reference, so it has to be called before this
        // step returns.
        auto make_window = TW_TRY(s.platform.pill_windows(*s.shell));
        return s.pill->create_pill_window([&make_window, &s](bool visible, const native::HitRect& hit_rect,
                                                             pill::PillWindowHandlers handlers) {
          auto window = make_window(visible, hit_rect, std::move(handlers));
          // Only a window that was made is registered; a failure goes back to the pill unchanged.
          if (window) s.windows.set_pill(window->get());
          return window;
        });
      },
      .on_main_window_close = [&s] { return on_main_window_close(s.state, *s.shell); },
  };
}

}  // namespace tindlewick::shell
