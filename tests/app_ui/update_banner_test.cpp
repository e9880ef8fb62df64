// An update from the reference backend's feed in the real program: a copy
// installed as version 0.6.17 finds 0.7.0 (an archive of the test copy
// signed for this test with the update signer), downloads and checks it,
// and offers it in the update banner with its changelog summary; "Restart
// to update" installs it over the copy and starts it again in place, and the
// new copy reports 0.7.0 and opens the changes since 0.6.17.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/utsname.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "support/desktop/app_ui.h"
#include "support/desktop/x11_desktop.h"
#include "support/file_contents.h"
#include "support/temp_dir.h"

namespace tindlewick::app_ui {
namespace {

namespace desktop = test_support::desktop;
using namespace std::chrono_literals;
using desktop::AppUi;
using desktop::kMainWindowTitle;

// Runs `command` through the shell; its standard output, or nothing when it failed.
std::optional<std::string> run(const std::string& command) {
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return std::nullopt;
  std::string out;
  char buffer[4096];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
  if (::pclose(pipe) != 0) return std::nullopt;
  return out;
}

std::string quote(const std::filesystem::path& path) { return "'" + path.string() + "'"; }

std::string machine() {
  utsname names{};
  return ::uname(&names) == 0 ? names.machine : "x86_64";
}

std::size_t count(const std::string& text, const std::string& needle) {
  std::size_t n = 0;
  for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
  return n;
}

constexpr const char* kChangelog = R"({"latest_date": "2025-03-18", "entries": [
  {"date": "2025-03-18", "version": "0.7.0", "summary": "Faster start-up", "body": "- **New:** the engine loads sooner",
   "type": "Desktop", "types": ["desktop"]},
  {"date": "2025-03-01", "version": "0.6.17", "summary": "The running one", "body": "- fixes",
   "type": "Desktop", "types": ["desktop"]}
]})";

TEST(UpdateBanner, AnUpdateFromTheFeedIsOfferedInstalledAndStartedAgain) {
  if (!desktop::display_available()) GTEST_SKIP() << "no X display";
  test_support::TempDir work;
  const auto key_file = work.path() / "update.key";
  const auto public_key = run(std::string(TW_UPDATE_SIGNER_PATH) + " keygen " + quote(key_file));
  ASSERT_TRUE(public_key.has_value());
  const std::string key_text = public_key->substr(0, public_key->find_last_not_of("\n") + 1);

  AppUi app({.linked = true,
             .test_copy = true,
             .version = "0.6.17",
             .environment = {{"TW_TEST_UPDATE_PUBKEY", key_text}}});

  // Version 0.7.0: the same program and its modules, reporting the newer
  // version, without their debugging information (the archive stays small).
  const auto stage = work.path() / "stage";
  std::filesystem::create_directories(stage);
  ASSERT_TRUE(
      run("objcopy --strip-debug " + quote(AppUi::test_copy_program()) + " " + quote(stage / "tindlewick")) ||
      std::filesystem::copy_file(AppUi::test_copy_program(), stage / "tindlewick"));
  for (const auto& built : AppUi::program_modules()) {
    const auto module = stage / built.filename();
    ASSERT_TRUE(run("objcopy --strip-debug " + quote(built) + " " + quote(module)) ||
                std::filesystem::copy_file(built, module));
  }
  test_support::write_plain(stage / ".tindlewick-install", "");
  test_support::write_plain(stage / "test-copy-version", "0.7.0\n");
  const auto archive = work.path() / "tindlewick-0.7.0.tar.gz";
  ASSERT_TRUE(run("tar -czf " + quote(archive) + " -C " + quote(stage) + " ."));
  ASSERT_TRUE(run(std::string(TW_UPDATE_SIGNER_PATH) + " publish " + quote(key_file) + " " + quote(archive) +
                  " 0.7.0 " + quote(app.backend().files_dir()) + " --arch " + machine() +
                  " --notes 'A try'"));
  app.backend().write_file("changelog/desktop.json", kChangelog);
  app.backend().write_file("changelog/all.json", kChangelog);

  ASSERT_TRUE(app.start());
  ASSERT_TRUE(app.reach_main_layout());
  auto& ui = app.ui();
  const desktop::UiMatch window{.window = kMainWindowTitle};
  EXPECT_THAT(app.log(), ::testing::HasSubstr("[Setup] Tindlewick 0.6.17 starting"));

  // Checked 5 s after the start, downloaded and verified, then offered.
  ASSERT_TRUE(ui.wait_for_text("v0.7.0 — Faster start-up", window, 120s))
      << ui.dump(kMainWindowTitle) << app.log();
  EXPECT_NE(app.screenshot("update-banner-dark"), std::filesystem::path{});
  ASSERT_TRUE(app.toggle_theme());
  ASSERT_TRUE(ui.wait_for_text("v0.7.0 — Faster start-up", window));
  EXPECT_NE(app.screenshot("update-banner-light"), std::filesystem::path{});

  ASSERT_TRUE(ui.press(app.in_window("push button", "Restart to update")));
  // Installed over the copy and started again in place.
  ASSERT_TRUE(app.process().wait_for_log("app.log", "[Setup] Tindlewick 0.7.0 starting", 120s)) << app.log();
  EXPECT_EQ(test_support::read_all(app.install_dir() / "test-copy-version"), "0.7.0\n");
  ASSERT_TRUE(desktop::eventually([&] { return count(app.log(), "[Setup] Start-up done") >= 2; }, 90s))
      << app.log();
  // The new copy asks the feed as 0.7.0 (and is offered nothing newer).
  EXPECT_TRUE(app.backend()->wait_for_answered("/api/updates/linux-" + machine() + "/0.7.0", 1, 60s));

  // The new copy opens what changed since the version it replaced.
  desktop::UiDriver after("tindlewick");
  EXPECT_TRUE(after.wait_for_text("Showing changes since v0.6.17", window, 60s))
      << after.dump(kMainWindowTitle);
  EXPECT_TRUE(after.wait_for_text("Faster start-up", window));
  EXPECT_FALSE(after.wait_for_text("The running one", window, 500ms));
  EXPECT_NE(app.screenshot("whats-new-after-update-light"), std::filesystem::path{});
}

}  // namespace
}  // namespace tindlewick::app_ui
