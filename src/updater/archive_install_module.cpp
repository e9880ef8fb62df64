/*
 * Puts off loading the archive module until an install is first asked for. The returned installer
 * gets the module's function through a late-filled object and forwards its arguments, so a load
 * failure surfaces as that install's error.
 */
#include "updater/archive_install_module.h"

#include <memory>
#include <utility>

#include "core/module_loader.h"

namespace tindlewick::updater {

InstallArchive install_archive_from_module(std::filesystem::path module) {
  // The entry itself is the object the module gives.
  auto entry = std::make_shared<LateObject<ArchiveEntry>>(
      [module = std::move(module)]() -> Result<std::unique_ptr<ArchiveEntry>> {
        auto found = TW_TRY(load_module_entry_as<ArchiveEntry>(module, "archive", kArchiveEntryName));
        return std::make_unique<ArchiveEntry>(found);
      });
  // Copies of this function share one entry, hence one load.
  return [entry](std::string_view archive, const std::filesystem::path& install_dir,
                 const std::string& executable_name, const ExtractLimits& limits) -> Result<void> {
    auto* install = TW_TRY(entry->get());
    return (*install)(archive, install_dir, executable_name, limits);
  };
}

}  // namespace tindlewick::updater
