// The windows module as the program loads it: the built module binds to this
// program's symbols (the test links the same export rule) and gives a
// factory; anything else is refused with the reason, naming the file.

#include "web_host/web_shell_module.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/file_contents.h"
#include "support/temp_dir.h"

namespace tindlewick::web_host {
namespace {

using ::testing::HasSubstr;

TEST(WebShellModule, TheBuiltModuleLoadsAndGivesAFactory) {
  auto factory = load_web_shell_module(TW_WEB_SHELL_MODULE);
  ASSERT_TRUE(factory.has_value()) << factory.error().to_string();
  EXPECT_TRUE(static_cast<bool>(*factory));
}

TEST(WebShellModule, LiesBesideTheProgram) {
  EXPECT_EQ(web_shell_module_beside("/opt/tindlewick/tindlewick"), "/opt/tindlewick/tindlewick-webkit.so");
}

TEST(WebShellModule, SaysWhyAFileCannotServeAsTheModule) {
  test_support::TempDir dir;
  test_support::write_plain(dir / "notes.so", "not a library\n");
  struct Case {
    std::string what;
    std::filesystem::path path;
    std::vector<std::string> said;
  };
  const Case cases[] = {
      {"missing",
       dir / "tindlewick-webkit.so",
       {"Cannot load the windows module " + (dir / "tindlewick-webkit.so").string(), "No such file"}},
      {"not a library", dir / "notes.so", {"Cannot load the windows module " + (dir / "notes.so").string()}},
      // A library found by its name that has no entry of ours.
      {"no entry", "libm.so.6", {"The windows module libm.so.6 has no entry tindlewick_web_shell_v2"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto loaded = load_web_shell_module(c.path);
    ASSERT_FALSE(loaded.has_value());
    for (const auto& part : c.said) EXPECT_THAT(loaded.error().to_string(), HasSubstr(part));
  }
}

}  // namespace
}  // namespace tindlewick::web_host
