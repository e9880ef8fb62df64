#include <gtk/gtk.h>

#include "audio/input_backend_module.h"
#include "core/module_loader.h"
#include "hotkeys/global_shortcut_x11.h"
#include "native/window_chrome.h"
#include "pill/pill_window_gtk.h"
#include "secret_store/backend_module.h"
#include "shell/platform.h"
#include "tray/tray_host_module.h"
#include "updater/archive_install_module.h"
#include "web_host/app_config.h"
#include "web_host/app_icons.h"
#include "web_host/desktop_entry.h"

namespace tindlewick::shell {

bool open_display(int& argc, char**& argv) {
  if (!gtk_init_check(&argc, &argv)) return false;
  // By default the class follows the name the program was started by; the
  // desktop entries name this one, whatever the file is called.
  gdk_set_program_class(web_host::kWindowClass);
  return true;
}

namespace {

// Every window made from here on (the main window, the pill, dialogs) carries
// the application's icon, which window managers, task switchers and panels
// show. The images are static: the pixbufs only borrow them.
void set_default_window_icon() {
  GList* icons = nullptr;
  for (const auto& icon : web_host::window_icons()) {
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(icon.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, icon.size,
                                                 icon.size, icon.size * 4, nullptr, nullptr);
    icons = g_list_append(icons, pixbuf);
  }
  gtk_window_set_default_icon_list(icons);
  g_list_free_full(icons, g_object_unref);
}

}  // namespace

Result<Platform> make_linux_platform(Clock& clock) {
  set_default_window_icon();
  Platform platform;
  platform.urls = opener::make_gio_url_opener();
  platform.dialogs = dialogs::make_gtk_message_dialogs();
  platform.launcher = packaging::make_posix_launcher();
  auto secrets = std::make_unique<secret_store::ModuleBackend>(
      module_beside_program(secret_store::kLibsecretModuleName));
  platform.modules.push_back({"Keyring", [&secrets = *secrets] { return secrets.load(); }});
  platform.secrets = std::move(secrets);
  platform.accessibility = native::make_x11_accessibility();
  platform.shortcuts = hotkeys::make_x11_global_shortcuts();
  auto focus = native::make_x11_focus(clock);
  if (!focus)
    return std::unexpected(
        TindlewickError::io("Cannot watch the focused window: " + focus.error().message()));
  platform.focus = std::move(*focus);
  auto audio =
      std::make_unique<audio::ModuleInputBackend>(module_beside_program(audio::kPortAudioModuleName));
  platform.modules.push_back({"Audio", [&audio = *audio] { return audio.load(); }});
  platform.audio = std::move(audio);
  auto pasteboard = native::make_x11_pasteboard();
  if (!pasteboard)
    return std::unexpected(TindlewickError::io("Cannot use the clipboard: " + pasteboard.error().message()));
  platform.pasteboard = std::move(*pasteboard);
  auto injector = native::make_x11_key_injector(*platform.accessibility);
  if (!injector)
    return std::unexpected(TindlewickError::io("Cannot send keystrokes: " + injector.error().message()));
  platform.injector = std::move(*injector);

  platform.copy_text = [](const std::string& text) -> Result<void> {
    gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), text.c_str(),
                           static_cast<gint>(text.size()));
    return {};
  };
  // The hosts' module is kept by the platform, which outlives the tray.
  auto tray_hosts =
      std::make_shared<tray::ModuleTrayHosts>(module_beside_program(tray::kAppIndicatorModuleName));
  platform.modules.push_back({"Tray", [tray_hosts] { return tray_hosts->load(); }});
  platform.tray_host = [tray_hosts, make = tray_hosts->factory()](
                           const tray::TrayLook& look, const std::vector<tray::MenuItem>& menu,
                           tray::MenuHandler on_item) { return make(look, menu, std::move(on_item)); };
  platform.install_update =
      updater::install_archive_from_module(module_beside_program(updater::kArchiveModuleName));
  // The chrome is kept by the platform, which lives as long as the windows.
  platform.pill_windows = [chrome = std::make_shared<std::unique_ptr<native::WindowChrome>>()](
                              web_host::WebShell& shell) -> Result<pill::PillWindowFactory> {
    *chrome = TW_TRY(native::make_x11_window_chrome());
    return pill::make_gtk_pill_window_factory(**chrome, [&shell](GtkWidget* window) {
      web_host::WindowSpec page{std::string(web_host::kPillPage.label),
                                std::string(web_host::kPillPage.page)};
      page.transparent = true;
      shell.adopt_window(page, window);
    });
  };
  return platform;
}

}  // namespace tindlewick::shell
