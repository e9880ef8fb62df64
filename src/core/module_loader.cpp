/*
 * Builds the path of a library beside the running program, and opens a library to look up one
 * named symbol in it. Failure at either step is returned as an error value.
 */
#include "core/module_loader.h"

#include <dlfcn.h>

#include <string>

#include "core/app_paths.h"

namespace tindlewick {

std::filesystem::path module_beside_program(std::string_view file_name) {
  return running_program().value_or("").parent_path() / file_name;
}

Result<void*> load_module_entry(const std::filesystem::path& path, std::string_view what, const char* entry) {
  // RTLD_NOW makes an unresolved function fail here, with a reason, instead of at its first call.
  void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) {
    // Read once and kept, because dlerror clears the message it returns.
    const char* why = ::dlerror();
    return std::unexpected(TindlewickError::io("Cannot load the " + std::string(what) + " module " +
                                               path.string() + ": " +
                                               (why != nullptr ? why : "unknown error")));
  }
  void* found = ::dlsym(module, entry);
  if (found == nullptr) {
    ::dlclose(module);
    return std::unexpected(TindlewickError::io("The " + std::string(what) + " module " + path.string() +
                                               " has no entry " + entry));
  }
  // The handle is dropped without dlclose, which keeps the entry's address valid.
  return found;
}

}  // namespace tindlewick
