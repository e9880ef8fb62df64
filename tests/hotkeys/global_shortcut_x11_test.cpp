// What only the X11 key grabs show: another client's grab, keys the keyboard
// map lacks, one key for two names, auto-repeat, lock keys, and the keyboard
// left free for our own keystrokes while a hotkey is held.

#include "hotkeys/global_shortcut_x11.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "native/accessibility.h"
#include "native/inject.h"
#include "support/desktop/target_app_client.h"
#include "support/desktop/x11_desktop.h"

namespace tindlewick::hotkeys {
namespace {

namespace desktop = test_support::desktop;

// Dereferences the parse result unchecked, so the text must be a hotkey the parser accepts.
Combination combo(const char* text) { return *parse_hotkey(text); }

class X11Shortcuts : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!desktop::display_available()) GTEST_SKIP() << "no X display: run through scripts/test-session.sh";
    shortcuts_ = make_x11_global_shortcuts();
    // The handler may run on another thread than the test, so seen_ is guarded by mutex_; the lock
    // is released before the notify so that a woken waiter can take it at once.
    ASSERT_TRUE(shortcuts_->install([this](ShortcutId id, ShortcutState state) {
      {
        std::lock_guard lock(mutex_);
        seen_.emplace_back(id, state);
      }
      changed_.notify_all();
    }));
  }
  // Num lock is a state of the display and not of this fixture, so it is put back even when a test
  // ended early on a failed assertion.
  void TearDown() override { desktop::set_num_lock(false); }

  // Counts all events since SetUp, not those since the last call: a test waits for 1 after the
  // press and for 2 after the release. Returns false when the time runs out first.
  bool wait_for(std::size_t count, std::chrono::milliseconds timeout = std::chrono::milliseconds(3000)) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return seen_.size() >= count; });
  }
  std::vector<std::pair<ShortcutId, ShortcutState>> seen() {
    std::lock_guard lock(mutex_);
    return seen_;
  }
  using Events = std::vector<std::pair<ShortcutId, ShortcutState>>;

  std::unique_ptr<GlobalShortcuts> shortcuts_;
  std::mutex mutex_;
  std::condition_variable changed_;
  Events seen_;
};

TEST_F(X11Shortcuts, ACombinationGrabbedByAnotherClientFailsWithAClearError) {
  // A second instance plays the foreign client, with a handler that drops its events.
  auto other = make_x11_global_shortcuts();
  ASSERT_TRUE(other->install([](ShortcutId, ShortcutState) {}));
  ASSERT_TRUE(other->register_shortcut(combo("Ctrl+Alt+T")));

  const auto result = shortcuts_->register_shortcut(combo("ctrl+alt+t"));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, kShortcutHeldElsewhere);
  EXPECT_FALSE(shortcuts_->is_registered(combo("Ctrl+Alt+T")));
  // Nothing of the failed attempt stays grabbed: once the other client lets
  // go, the combination is free.
  ASSERT_TRUE(other->unregister_shortcut(combo("Ctrl+Alt+T")));
  EXPECT_TRUE(shortcuts_->register_shortcut(combo("Ctrl+Alt+T")));
}

TEST_F(X11Shortcuts, AKeyTheKeyboardMapLacksIsRefusedByName) {
  const auto result = shortcuts_->register_shortcut(combo("F13"));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, "no key of this keyboard types F13");
}

TEST_F(X11Shortcuts, MediaPlayAndMediaPlayPauseAreOneKey) {
  ASSERT_TRUE(shortcuts_->register_shortcut(combo("MediaPlay")));
  const auto second = shortcuts_->register_shortcut(combo("MediaPlayPause"));
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().message,
            "the key combination is the same key as one already registered on this keyboard");
}

TEST_F(X11Shortcuts, AKeyHeldForASecondGivesOnePressedAndOneReleased) {
  ASSERT_TRUE(shortcuts_->register_shortcut(combo("F8")));
  desktop::press_key("F8", true);
  ASSERT_TRUE(wait_for(1));
  // Long enough for the keyboard's auto-repeat to fire many times.
  std::this_thread::sleep_for(std::chrono::seconds(1));
  desktop::press_key("F8", false);
  ASSERT_TRUE(wait_for(2));
  // Gives a stray third event time to arrive; the exact comparison below would then fail.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const auto id = shortcut_id(combo("F8"));
  EXPECT_EQ(seen(), (Events{{id, ShortcutState::Pressed}, {id, ShortcutState::Released}}));
}

TEST_F(X11Shortcuts, NumLockOnStillTriggers) {
  ASSERT_TRUE(shortcuts_->register_shortcut(combo("Ctrl+Shift+K")));
  desktop::set_num_lock(true);
  // If num lock had not really come on, the test would pass without proving anything.
  ASSERT_NE(desktop::modifier_state() & 0x10u, 0u);
  // Modifiers go down before the letter and come up after it, so the whole combination is in force
  // when k is pressed.
  for (const char* key : {"Control_L", "Shift_L", "k"}) desktop::press_key(key, true);
  for (const char* key : {"k", "Shift_L", "Control_L"}) desktop::press_key(key, false);
  ASSERT_TRUE(wait_for(2));
  const auto id = shortcut_id(combo("Ctrl+Shift+K"));
  EXPECT_EQ(seen(), (Events{{id, ShortcutState::Pressed}, {id, ShortcutState::Released}}));
}

TEST_F(X11Shortcuts, KeysTypedWhileAHotkeyIsHeldReachTheTarget) {
  auto target = desktop::TargetApp::launch();
  auto trust = native::make_x11_accessibility();
  auto injector = native::make_x11_key_injector(*trust);
  ASSERT_TRUE(injector);
  ASSERT_TRUE(shortcuts_->register_shortcut(combo("F8")));

  desktop::press_key("F8", true);
  ASSERT_TRUE(wait_for(1));
  // F8 is still down here. A hotkey that kept the keyboard to itself while held would swallow
  // these keystrokes, and the target would not show the text.
  ASSERT_TRUE((*injector)->inject_text_delta(0, "typed while held ✓"));
  EXPECT_EQ(target->wait_for_text("typed while held ✓"), "typed while held ✓");
  desktop::press_key("F8", false);
  // The second event must still come after the injected typing, and it must be the release.
  ASSERT_TRUE(wait_for(2));
  EXPECT_EQ(seen().back().second, ShortcutState::Released);
}

}  // namespace
}  // namespace tindlewick::hotkeys
