#pragma once
// Another program's windows as a screen reader sees them (AT-SPI): tests
// find its controls by role and name, press them, focus them and read what
// they show, as a user would, without hooks in the program. Web pages in
// WebKitGTK views are part of the tree (buttons, links, headings, text).
//
//   test_support::desktop::UiDriver ui("tindlewick");
//   ASSERT_TRUE(ui.press({.role = "push button", .name = "Save & continue"}));
//   ASSERT_TRUE(ui.wait_for_text("Available", {.window = "Tindlewick"}));
//
// Roles are AT-SPI role names ("push button", "toggle button", "check box",
// "entry", "link", "heading", "menu item", "combo box", "document web",
// "frame"). Every query goes to the program afresh (nothing is cached), so a
// page that changed is seen as it is now. Waits poll every 50 ms. The
// test's own process, on the bus once it has shown a GTK window, is never
// asked: it could not answer while it waits for the reply.
//
// Text is typed with XTest (x11_desktop.h) into the control that has the
// focus. Needs the session's accessibility bus (the test session's D-Bus
// starts it); one driver per test thread.

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace tindlewick::test_support::desktop {

struct UiMatch {
  // Empty: any role.
  std::string role = {};
  // Empty: any name. With `exact` false, a name that contains this text.
  std::string name = {};
  bool exact = true;
  // Non-empty: only inside the top-level window (frame) with this title.
  std::string window = {};
  // Only nodes the program says are showing on screen.
  bool showing = true;
};

struct UiRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

class UiDriver {
 public:
  // The running application whose accessible name is `app_name` (for a GTK
  // program, its program name).
  explicit UiDriver(std::string app_name);
  ~UiDriver();
  UiDriver(const UiDriver&) = delete;
  UiDriver& operator=(const UiDriver&) = delete;

  // Until a node matches, up to `limit`.
  bool wait_for(const UiMatch& match, std::chrono::milliseconds limit = std::chrono::seconds(10));
  // Until no node matches, up to `limit`.
  bool wait_gone(const UiMatch& match, std::chrono::milliseconds limit = std::chrono::seconds(10));
  // Waits for the node, then does its first action ("press", "click",
  // "activate", "jump", "toggle", ...). False when it never appeared or has
  // no action.
  bool press(const UiMatch& match, std::chrono::milliseconds limit = std::chrono::seconds(10));
  // Waits for the node and gives it the keyboard focus.
  bool focus(const UiMatch& match, std::chrono::milliseconds limit = std::chrono::seconds(10));
  // The node's text (its text content, else its name), once it appears.
  std::optional<std::string> text(const UiMatch& match,
                                  std::chrono::milliseconds limit = std::chrono::seconds(10));
  // Until some node inside `scope` (a window, or the whole application when
  // `scope.window` is empty; role and name of `scope` are ignored) shows
  // `needle` in its name or text.
  bool wait_for_text(std::string_view needle, const UiMatch& scope = {},
                     std::chrono::milliseconds limit = std::chrono::seconds(10));
  // Whether the node is checked (switches, check boxes, toggle buttons);
  // nothing when it is not there.
  std::optional<bool> checked(const UiMatch& match);
  // Whether the node can be used (not disabled); nothing when it is not there.
  std::optional<bool> enabled(const UiMatch& match);
  // Where the node is on the screen.
  std::optional<UiRect> extents(const UiMatch& match);
  // Where the node is once it stands still: the same place on two reads a
  // poll apart (a view sliding in, or a strip opening above it, moves it),
  // or its last place when it is still moving at `limit`.
  std::optional<UiRect> settled_extents(const UiMatch& match,
                                        std::chrono::milliseconds limit = std::chrono::seconds(5));
  // The tree of the application (or of one window), one node per line
  // ("role: 'name' [text]"), for failure messages.
  std::string dump(const std::string& window = {});

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tindlewick::test_support::desktop
