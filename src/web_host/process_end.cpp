#include "web_host/process_end.h"

#include "core/logging.h"

namespace tindlewick::web_host {
namespace {

TW_LOGGER("tindlewick_lib");

}  // namespace

void ProcessEnd::end(int code) {
  std::call_once(once_, [this, code] {
    if (steps_.release_hotkeys) steps_.release_hotkeys();
    if (steps_.close_instance) steps_.close_instance();
    if (steps_.remove_run_files) steps_.remove_run_files();
    log().info("[Shutdown] Hotkeys released and instance socket removed; exiting with code {}", code);
    steps_.exit(code);
  });
}

}  // namespace tindlewick::web_host
