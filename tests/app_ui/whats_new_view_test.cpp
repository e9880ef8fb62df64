// What's New of the real program against the reference backend: the
// changelog of this tree's site folder, as `./dev run` serves it, shows its
// entries, not an error; hostile changelogs (an item indented by 400,000
// spaces, 22,000 entries, long lines of inline markers, a member 100,000
// deep) show within seconds while the pill, whose page runs in the same web
// process, still answers.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <iostream>
#include <string>

#include "screen_test.h"
#include "support/desktop/app_ui.h"
#include "support/desktop/x11_desktop.h"
#include "support/file_contents.h"

namespace tindlewick::app_ui {
namespace {

namespace desktop = test_support::desktop;
using namespace std::chrono_literals;
using desktop::AppUi;
using desktop::kMainWindowTitle;
using desktop::UiMatch;

TEST(WhatsNewView, ShowsTheChangelogOfTheSiteFolderThatDevRunServes) {
  if (!desktop::display_available()) GTEST_SKIP() << "no X display";
  AppUi app({.linked = true});
  const std::filesystem::path site = std::filesystem::path(TW_SOURCE_DIR) / "site";
  for (const char* type : {"desktop", "all"}) {
    const std::string file = std::string("changelog/") + type + ".json";
    app.backend().write_file(file, test_support::read_all(site / file));
  }
  ASSERT_TRUE(app.start());
  ASSERT_TRUE(app.reach_main_layout());
  auto& ui = app.ui();
  const desktop::UiMatch window = app.window();

  ASSERT_TRUE(ui.press(app.in_window("push button", "What's New"))) << ui.dump(kMainWindowTitle);
  EXPECT_TRUE(ui.wait_for_text("Hotkeys first, windows after", window, 30s)) << ui.dump(kMainWindowTitle);
  EXPECT_TRUE(ui.wait_for_text("The first Linux build", window));
  EXPECT_FALSE(ui.wait_for_text("HTTP 404", window, 0ms));
  EXPECT_NE(app.screenshot("whats-new-dev-site-dark"), std::filesystem::path{});
}

// The documents, each under the site's 512 KiB reply cap.

std::string release(const std::string& version, const std::string& summary, const std::string& body) {
  return R"({"date": "2025-03-18", "version": ")" + version + R"(", "summary": ")" + summary +
         R"(", "body": ")" + body + R"(", "type": "Desktop", "types": ["desktop"]})";
}

std::string changelog(const std::string& entries, const std::string& more = {}) {
  return R"({"latest_date": "2025-03-18", )" + more + R"("entries": [)" + entries + "]}";
}

// One list item indented by 400,000 spaces.
std::string deep_indent() {
  return changelog(release("0.9.1", "An item indented by 400,000 spaces",
                           "- first\\n" + std::string(400'000, ' ') + "- deep"));
}

// 22,000 entries, all but the first bare.
std::string many_entries() {
  std::string entries = release("0.9.2", "The first of 22,000 entries", "- newest");
  for (int n = 1; n < 22'000; ++n) entries += R"(,{"types":["desktop"]})";
  return changelog(entries);
}

// 12 entries whose bodies are lines of 40,000 characters of inline markers.
std::string marker_lines() {
  const std::string piece = "*a*`b`*c*`d`*e*`f`*g*`h`*i*`j`*k*`l`*m*`n`*o*`p`[q](https://s.test) _ < [ ](";
  std::string line;
  while (line.size() < 40'000) line += piece;
  line.resize(40'000);
  std::string entries;
  for (int n = 1; n <= 12; ++n)
    entries += (n > 1 ? "," : "") + release("0.8." + std::to_string(n), "Markers " + std::to_string(n), line);
  return changelog(entries);
}

// A member 100,000 deep beside a valid entry.
std::string deep_member() {
  return changelog(release("0.9.3", "Beside a member 100,000 deep", "- kept"),
                   R"("deep": )" + std::string(100'000, '[') + std::string(100'000, ']') + ", ");
}

class HostileChangelog : public ScreenTest {
 protected:
  void SetUp() override {
    if (!desktop::display_available()) GTEST_SKIP() << "no X display";
  }

  // Serves the two documents and reaches the main layout.
  void start_with(const std::string& desktop_document, const std::string& all_document) {
    make_app({.linked = true});
    for (const std::string& document : {desktop_document, all_document})
      ASSERT_LT(document.size(), 512u * 1024u);
    app_->backend().write_file("changelog/desktop.json", desktop_document);
    app_->backend().write_file("changelog/all.json", all_document);
    ASSERT_TRUE(start_app());
    ASSERT_TRUE(pill_answers()) << "before What's New";
  }

  // The pill's page answers its accessibility tree (the capsule, whatever it
  // shows): its web process, which the main window's page shares, is free.
  bool pill_answers() {
    UiMatch capsule;
    capsule.name = "Tindlewick";
    capsule.window = "Tindlewick Pill";
    return ui().wait_for(capsule, 5s);
  }

  // Whether the main window shows `text` within `limit` of `since` (a query
  // that a busy page holds up can end past the wait's own limit, so the time
  // is checked as well); says how long it took.
  bool shown_within(const std::string& text, std::chrono::steady_clock::time_point since,
                    std::chrono::milliseconds limit = 10s) {
    const bool shown = ui().wait_for_text(text, window(), limit);
    const auto took =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - since);
    std::cout << "\"" << text << "\" " << (shown ? "shown" : "not shown") << " after " << took.count()
              << " ms\n";
    return shown && took <= limit;
  }

  // Presses the control (scrolled into view): true when the page shows
  // `text` within 10 s of the press, with the pill answering right after the
  // press and again once it shows. Nothing is dumped on a failure: a page too
  // large to show in time is too large to walk.
  bool press_and_expect(const std::string& role, const std::string& name, const std::string& text) {
    const auto pressed = std::chrono::steady_clock::now();
    if (!press(role, name)) {
      ADD_FAILURE() << "no " << role << " " << name << " to press";
      return false;
    }
    const bool answered_at_once = pill_answers();
    EXPECT_TRUE(answered_at_once) << "the pill does not answer while What's New loads " << text;
    const bool shown = shown_within(text, pressed);
    EXPECT_TRUE(shown) << "What's New does not show " << text << " within 10 s";
    const bool answered_after = shown && pill_answers();
    EXPECT_TRUE(!shown || answered_after) << "the pill does not answer with " << text << " shown";
    return answered_at_once && shown && answered_after;
  }
};

TEST_F(HostileChangelog, ManyEntriesAndADeepIndentShowWithinSeconds) {
  start_with(many_entries(), deep_indent());
  ASSERT_TRUE(press_and_expect("push button", "What's New", "The first of 22,000 entries"));
  ASSERT_TRUE(press("push button", "Show more"));
  EXPECT_TRUE(pill_answers()) << "after Show more";

  ASSERT_TRUE(press_and_expect("toggle button", "Everything", "An item indented by 400,000 spaces"));
  EXPECT_TRUE(ui().wait_for_text("first", window(), 0ms));

  // Last: once this process has taken a screenshot, it sits on the
  // accessibility bus without answering, and every later query waits on it.
  ASSERT_TRUE(press_and_expect("toggle button", "Desktop", "The first of 22,000 entries"));
  ASSERT_TRUE(reveal("push button", "Show more"));
  EXPECT_NE(app_->screenshot("whats-new-show-more-dark"), std::filesystem::path{});
}

TEST_F(HostileChangelog, LongMarkerLinesAndADeepMemberShowWithinSeconds) {
  start_with(marker_lines(), deep_member());
  ASSERT_TRUE(press_and_expect("push button", "What's New", "Markers 1"));

  // Each keystroke of a search answers within seconds.
  const UiMatch search = in_window("entry", "Search releases");
  ASSERT_TRUE(click(search));
  ASSERT_TRUE(ui().focus(search));
  auto typed = std::chrono::steady_clock::now();
  desktop::type_text("zq");
  ASSERT_TRUE(shown_within("No matches", typed));
  typed = std::chrono::steady_clock::now();
  desktop::press_combination({"BackSpace"});
  desktop::press_combination({"BackSpace"});
  ASSERT_TRUE(shown_within("Markers 1", typed));
  EXPECT_TRUE(pill_answers()) << "after the search";

  ASSERT_TRUE(press_and_expect("toggle button", "Everything", "Beside a member 100,000 deep"));
  EXPECT_FALSE(ui().wait_for_text("Maximum call stack", window(), 0ms));
}

}  // namespace
}  // namespace tindlewick::app_ui
