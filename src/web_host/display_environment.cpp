// The process environment our windows run best in (web_shell.h says why each
// variable): set before GTK starts, so it touches no GTK or WebKit code and
// the program sets it without loading WebKitGTK.

#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/own_environment.h"
#include "web_host/web_shell.h"

namespace tindlewick::web_host {
namespace {

// The first DRM render node (/dev/dri/renderD128 on most machines), or none.
std::string first_render_node() {
  std::error_code error;
  std::string first;
  for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", error)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with("renderD") && (first.empty() || entry.path().string() < first))
      first = entry.path().string();
  }
  return first;
}

}  // namespace

void set_display_environment_defaults() {
  set_own_environment_default("GDK_GL", "disable");
  set_own_environment_default("WEBKIT_DISABLE_DMABUF_RENDERER", "1");
  set_own_environment_default("JSC_useJIT", "0");
  set_own_environment_default("JSC_largeHeapSize", "4194304");
  if (std::getenv("WEBKIT_WEB_RENDER_DEVICE_FILE") == nullptr) {
    const std::string node = first_render_node();
    set_own_environment_default("WEBKIT_WEB_RENDER_DEVICE_FILE", node.empty() ? "/dev/null" : node);
  }
}

}  // namespace tindlewick::web_host
