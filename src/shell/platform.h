#pragma once
// The desktop the application runs on, as the seams the services are built
// over: links, dialogs, program starts, the keyring, trust, global
// shortcuts, focus, audio input, the clipboard and keystrokes, and the
// factories of the windows the set-up hook makes later (the tray's host, the
// pill's window). make_linux_platform is the one place
// that names the X11, GTK, PortAudio, libsecret, AppIndicator and libarchive
// implementations; a test
// fills a Platform with fakes instead. The libraries the hotkeys do not need
// (PortAudio, libsecret, the AppIndicator) sit in modules of our own that
// their seams load on first use or that the program loads after the hotkeys
// (`modules`), so making the platform starts none of them.
//
// Threads: make_linux_platform runs on the main thread after gtk_init.

#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "audio/input_backend.h"
#include "core/clock.h"
#include "core/error.h"
#include "dialogs/message_dialog.h"
#include "hotkeys/global_shortcut.h"
#include "native/accessibility.h"
#include "native/focus.h"
#include "native/inject.h"
#include "native/pasteboard.h"
#include "opener/url_opener.h"
#include "packaging/program_launcher.h"
#include "pill/pill_window.h"
#include "secret_store/backend.h"
#include "tray/tray.h"
#include "updater/archive_install.h"
#include "web_host/web_shell.h"

namespace tindlewick::shell {

// A module of our own behind one of the seams (core/module_loader.h) and how
// to load it ahead of its first use: the warm-up after the hotkeys, on a
// worker.
struct ModuleLoad {
  // As the log names it: "Audio" gives "[Setup] Audio module loaded".
  std::string name;
  std::function<Result<void>()> load;
};

struct Platform {
  std::unique_ptr<opener::UrlOpener> urls;
  std::unique_ptr<dialogs::MessageDialogs> dialogs;
  std::unique_ptr<packaging::ProgramLauncher> launcher;
  std::unique_ptr<secret_store::Backend> secrets;
  std::unique_ptr<native::Accessibility> accessibility;
  std::unique_ptr<hotkeys::GlobalShortcuts> shortcuts;
  std::unique_ptr<native::DesktopFocus> focus;
  std::unique_ptr<audio::InputBackend> audio;
  std::unique_ptr<native::Pasteboard> pasteboard;
  std::unique_ptr<native::KeyInjector> injector;

  // Puts text on the desktop's clipboard (the pages' plug-in copy); fails
  // with a plain error, the text the page is shown.
  std::function<Result<void>(const std::string& text)> copy_text;
  tray::TrayHostFactory tray_host;
  // Installs a verified update archive (none in a test: an install fails).
  updater::InstallArchive install_update;
  // The pill's windows: the window chrome they need (kept for the process)
  // and a factory of windows the shell shows the pill page in. Called once,
  // on the main loop.
  std::function<Result<pill::PillWindowFactory>(web_host::WebShell& shell)> pill_windows;
  // The modules behind these seams, to load after the hotkeys (none in a
  // test).
  std::vector<ModuleLoad> modules;
};

// Starts GTK on the X display; false when it cannot be opened.
bool open_display(int& argc, char**& argv);

// The Linux desktop on X11 and GTK; the error's message names what could not
// be used (focus, audio, clipboard, keystrokes).
Result<Platform> make_linux_platform(Clock& clock);

}  // namespace tindlewick::shell
