#pragma once
// The shared Xvfb desktop of the test session, seen from a test: a second X
// client that uses the clipboard like another application, the keyboard and
// pointer driven as a user would (XTest from a connection of its own), and
// plain windows. Every helper here has its own display connection. Tests
// using them hold the ctest resource lock "x11-desktop".

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tindlewick::test_support::desktop {

// True when $DISPLAY names a reachable X server.
bool display_available();

// Another application's hold on the CLIPBOARD selection, on a thread of its
// own. It serves (target, bytes) pairs, large ones through INCR, or owns the
// clipboard and never answers (for every target or for some).
class OtherClipboardApp {
 public:
  OtherClipboardApp();
  ~OtherClipboardApp();
  OtherClipboardApp(const OtherClipboardApp&) = delete;
  OtherClipboardApp& operator=(const OtherClipboardApp&) = delete;

  // Takes the clipboard and serves these targets (as type = target, 8-bit).
  // The `unanswered` ones are listed in TARGETS but their requests are
  // ignored, as by an owner too busy to answer them.
  void own(std::vector<std::pair<std::string, std::string>> entries,
           std::vector<std::string> unanswered = {});
  // Takes the clipboard and ignores every request.
  void own_silently();
  // Leaves the clipboard without an owner.
  void clear();
  // Reads one target of whoever owns the clipboard (INCR included); nothing
  // when refused or not answered within `timeout`.
  std::optional<std::string> read(const std::string& target,
                                  std::chrono::milliseconds timeout = std::chrono::milliseconds(3000));
  // The TARGETS of the current owner, by name.
  std::vector<std::string> targets();
  // Requests to us for each target so far.
  int served(const std::string& target);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Key codes down on the keyboard now.
std::vector<int> keys_down();
// The core modifier state (ShiftMask = 1, LockMask = 2, ControlMask = 4, ...).
unsigned modifier_state();
// Presses or releases the key of a keysym ("F8", "Control_L", "space") as a
// user would, through XTest.
void press_key(const std::string& keysym_name, bool down);
// Presses the keys in order and releases them in reverse, as a user types a
// combination: press_combination({"Control_L", "Alt_L", "d"}).
void press_combination(const std::vector<std::string>& keysym_names);
// Types `text` into the focused control key by key: letters (capitals with
// Shift), digits, space and , . - only; throws on any other character.
void type_text(std::string_view text);
// Turns Num Lock on or off.
void set_num_lock(bool on);
// The key code of a keysym in the current map, 0 when none.
int keycode_of(const std::string& keysym_name);
// The window _NET_ACTIVE_WINDOW names, 0 when none.
std::uint64_t active_window();
// Asks the window manager to close the managed top-level window titled
// `title` (_NET_WM_NAME), as its close button does (_NET_CLOSE_WINDOW).
// False when no such window is managed.
bool close_window_titled(std::string_view title);
// Moves the pointer there and clicks a button (1 left, 3 right).
void click_at(int x, int y, unsigned button = 1);
// Moves the pointer there.
void move_pointer(int x, int y);
// Presses or releases a pointer button (1 left, 3 right) where the pointer is.
void press_button(unsigned button, bool down);

// A plain top-level window, mapped by the window manager; destroyed with the
// object.
class PlainWindow {
 public:
  // With `accepts_focus` false the window says so in its WM_HINTS, and a
  // window manager does not give it the focus.
  PlainWindow(int x, int y, int width, int height, bool map = true, bool accepts_focus = true);
  ~PlainWindow();
  PlainWindow(const PlainWindow&) = delete;
  PlainWindow& operator=(const PlainWindow&) = delete;
  std::uint64_t id() const;
  void map();
  // Where the window's top-left corner is on the screen.
  std::pair<int, int> position() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// A rectangle of a window, in its pixels.
struct WindowRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  bool operator==(const WindowRect&) const = default;
};

// Where the top-level window holding `window` (the frame the window manager
// put it in, or the window itself without one) takes the pointer, as the X
// server has it now, in `window`'s own coordinates: the input region a
// window manager copies from the window to its frame. Clicks elsewhere go
// through to the window below. Empty when the window is gone.
std::vector<WindowRect> frame_input_region(std::uint64_t window);

// Where the top-left corner of `window` is on the screen, as the X server
// has it now; nothing when the window is gone.
std::optional<std::pair<int, int>> window_origin(std::uint64_t window);

// The managed top-level window titled exactly `title` (by the window
// manager's client list), 0 when there is none.
std::uint64_t client_window(const std::string& title);

// Waits until the window manager has handled everything the X server sent it
// before the call: it answers a request of ours, and handles its events in
// order. What a click or a key made it do (the focus it gave, a pointer press
// it replays to a window, an input region it copies to a frame, a move) is
// then done. False when no answer came within `timeout`.
bool window_manager_caught_up(std::chrono::milliseconds timeout = std::chrono::milliseconds(5000));

// Polls `condition` every 10 ms until it holds or `timeout` passes.
template <typename Condition>
bool eventually(Condition condition, std::chrono::milliseconds timeout = std::chrono::milliseconds(5000));

}  // namespace tindlewick::test_support::desktop

#include <thread>

namespace tindlewick::test_support::desktop {
template <typename Condition>
bool eventually(Condition condition, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}
}  // namespace tindlewick::test_support::desktop
