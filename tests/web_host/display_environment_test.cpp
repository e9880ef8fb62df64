// The environment the program sets before GTK and WebKit start: its defaults
// fill only what the user left unset.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "web_host/web_shell.h"

namespace tindlewick::web_host {
namespace {

// These are cleared before each pass and at the end, so neither a value inherited from the session
// nor one left by the first pass can pass for a default. A variable checked below belongs in this
// list.
constexpr const char* kNames[] = {"GDK_GL", "WEBKIT_DISABLE_DMABUF_RENDERER", "WEBKIT_WEB_RENDER_DEVICE_FILE",
                                  "JSC_useJIT", "JSC_largeHeapSize"};

// Copies the value at once, because a later setenv or unsetenv may invalidate the pointer getenv
// returned. An unset name gives nullopt, which stays distinct from a name set to empty text.
std::optional<std::string> read(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
}

TEST(DisplayEnvironment, FillsOnlyWhatTheUserLeftUnset) {
  for (const char* name : kNames) ::unsetenv(name);
  ::setenv("GDK_GL", "always", 1);
  ::setenv("WEBKIT_WEB_RENDER_DEVICE_FILE", "/dev/dri/renderD129", 1);
  ::setenv("JSC_useJIT", "1", 1);
  ::setenv("JSC_largeHeapSize", "33554432", 1);
  set_display_environment_defaults();
  EXPECT_EQ(read("GDK_GL"), "always");
  EXPECT_EQ(read("JSC_useJIT"), "1");
  EXPECT_EQ(read("JSC_largeHeapSize"), "33554432");
  // The one name the first pass left unset, so the one default expected here.
  EXPECT_EQ(read("WEBKIT_DISABLE_DMABUF_RENDERER"), "1");
  EXPECT_EQ(read("WEBKIT_WEB_RENDER_DEVICE_FILE"), "/dev/dri/renderD129");

  for (const char* name : kNames) ::unsetenv(name);
  ::setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "0", 1);
  // The set name now holds "0", the opposite of its default "1", so an overwrite would show.
  set_display_environment_defaults();
  EXPECT_EQ(read("GDK_GL"), "disable");
  EXPECT_EQ(read("WEBKIT_DISABLE_DMABUF_RENDERER"), "0");
  EXPECT_EQ(read("JSC_useJIT"), "0");
  EXPECT_EQ(read("JSC_largeHeapSize"), "4194304");
  // A render node of this machine, or /dev/null on one without any.
  const auto device = read("WEBKIT_WEB_RENDER_DEVICE_FILE");
  // Stops here when unset, since the checks below dereference it.
  ASSERT_TRUE(device);
  EXPECT_TRUE(*device == "/dev/null" || device->starts_with("/dev/dri/renderD")) << *device;
  EXPECT_TRUE(std::filesystem::exists(*device)) << *device;
  for (const char* name : kNames) ::unsetenv(name);
}

}  // namespace
}  // namespace tindlewick::web_host
