#pragma once
// The AppIndicator tray host (tray_host_appindicator.h) as a module of our
// own, tindlewick-tray.so beside the program: libayatana-appindicator and
// dbusmenu are loaded when the program makes its tray icon, or when it warms
// the module after the hotkeys, instead of before main. Tests that make a
// tray host in process link tray_host_appindicator.cpp itself.
//
// Threads: the factory as make_appindicator_host_factory (the GTK main
// loop); ModuleTrayHosts::load from any thread.

#include <filesystem>
#include <memory>

#include "core/error.h"
#include "core/module_loader.h"
#include "tray/tray.h"

namespace tindlewick::tray {

inline constexpr const char* kAppIndicatorModuleName = "tindlewick-tray.so";

// The module's one entry, a C symbol so the program finds it by this name;
// the number changes whenever the signature does. The factory of
// make_appindicator_host_factory, as a new object the caller owns.
inline constexpr const char* kAppIndicatorEntryName = "tindlewick_tray_host_v1";
using AppIndicatorEntry = TrayHostFactory* (*)();

// The module at `module`, loaded on the first host made (or on load()),
// once.
class ModuleTrayHosts {
 public:
  explicit ModuleTrayHosts(std::filesystem::path module);

  // Loads the module now (a warm-up); the loader's error when it cannot.
  Result<void> load();

  // A factory of hosts from the module; while the module cannot be loaded,
  // it fails with the loader's text ("Cannot load the tray module <path>:
  // ..."). The factory must not outlive this object.
  TrayHostFactory factory();

 private:
  LateObject<TrayHostFactory> factory_;
};

}  // namespace tindlewick::tray
