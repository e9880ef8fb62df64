/*
 * Defers loading the tray module until a host is made or load() is called; both go through the
 * same late object, so a warm-up spares the first host the wait.
 */
#include "tray/tray_host_module.h"

#include <utility>

namespace tindlewick::tray {

ModuleTrayHosts::ModuleTrayHosts(std::filesystem::path module)
    : factory_([module = std::move(module)]() -> Result<std::unique_ptr<TrayHostFactory>> {
        auto entry = TW_TRY(load_module_entry_as<AppIndicatorEntry>(module, "tray", kAppIndicatorEntryName));
        return std::unique_ptr<TrayHostFactory>(entry());
      }) {}

Result<void> ModuleTrayHosts::load() {
  TW_TRY(factory_.get());
  return {};
}

TrayHostFactory ModuleTrayHosts::factory() {
  return [this](const TrayLook& look, const std::vector<MenuItem>& menu,
                MenuHandler on_item) -> Result<std::unique_ptr<TrayHost>> {
    // A load error returns here, before `on_item` is moved from.
    auto* make = TW_TRY(factory_.get());
    return (*make)(look, menu, std::move(on_item));
  };
}

}  // namespace tindlewick::tray
