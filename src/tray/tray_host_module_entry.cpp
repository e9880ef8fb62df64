// The entry of the tray module (tray_host_module.h): built into
// tindlewick-tray.so beside tray_host_appindicator.cpp, never into the
// program.

#include <string_view>
#include <type_traits>

#include "tray/tray_host_appindicator.h"
#include "tray/tray_host_module.h"

extern "C" __attribute__((visibility("default"))) tindlewick::tray::TrayHostFactory*
tindlewick_tray_host_v1() {
  return new tindlewick::tray::TrayHostFactory(tindlewick::tray::make_appindicator_host_factory());
}

// The name and the type above are the ones the program looks up.
static_assert(std::string_view(tindlewick::tray::kAppIndicatorEntryName) == "tindlewick_tray_host_v1");
static_assert(std::is_same_v<decltype(&tindlewick_tray_host_v1), tindlewick::tray::AppIndicatorEntry>);
