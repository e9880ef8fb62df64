#pragma once
// Modules of our own: shared libraries that lie beside the program and that
// it opens with dlopen when it first needs what they carry, so the system
// libraries under them (WebKitGTK, libcurl, PortAudio...) are not loaded
// before main. A module has one C entry; whatever else it calls in the
// program it takes from the program's own exported symbols
// (cmake/tindlewick.cmake: tw_program_loads_modules).
//
// load_module_entry opens a module and finds its entry; LateObject makes the
// object a module gives on first use, once, for the proxies that stand in
// for a seam until then.
//
// Threads: any; dlopen is thread-safe and a module is never unloaded.

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>
#include <utility>

#include "core/error.h"

namespace tindlewick {

// The file `file_name` in the folder of the running program
// (/proc/self/exe), where the program's modules lie.
std::filesystem::path module_beside_program(std::string_view file_name);

// Opens the module at `path` with every symbol bound at once (it stays
// loaded for the process) and returns its entry `entry`. `what` names the
// module in the error: "Cannot load the <what> module <path>: <reason>" when
// the file cannot be opened, is no library or needs a symbol the program
// lacks, and "The <what> module <path> has no entry <entry>" without the
// entry.
Result<void*> load_module_entry(const std::filesystem::path& path, std::string_view what, const char* entry);

// The entry, typed.
template <class Entry>
Result<Entry> load_module_entry_as(const std::filesystem::path& path, std::string_view what,
                                   const char* entry) {
  auto found = TW_TRY(load_module_entry(path, what, entry));
  return reinterpret_cast<Entry>(found);
}

// An object made on first use by `make` (typically: load a module, call its
// entry), once for the life of the LateObject: the first caller makes it,
// callers that come meanwhile wait for it, and a failure is kept and handed
// to every later caller too (a module that is missing stays missing).
//
// Threads: get() from any thread; the LateObject must outlive its callers.
template <class T>
class LateObject {
 public:
  using Make = std::function<Result<std::unique_ptr<T>>()>;

  explicit LateObject(Make make) : make_(std::move(make)) {}
  LateObject(const LateObject&) = delete;
  LateObject& operator=(const LateObject&) = delete;

  Result<T*> get() {
    std::call_once(once_, [this] { made_ = make_(); });
    if (!made_) return std::unexpected(made_.error());
    return made_->get();
  }

 private:
  Make make_;
  std::once_flag once_;
  Result<std::unique_ptr<T>> made_{nullptr};
};

}  // namespace tindlewick
