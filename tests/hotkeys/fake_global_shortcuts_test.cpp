// The fake must behave like the real service where callers rely on it: a
// second registration of a held combination fails, whatever text names it.
#include "support/fake_global_shortcuts.h"

#include <gtest/gtest.h>

namespace tindlewick::test_support {
namespace {

// The text must be a valid hotkey, as the parse result is dereferenced without a check.
hotkeys::Combination combo(const char* text) { return *hotkeys::parse_hotkey(text); }

TEST(FakeGlobalShortcuts, ASecondRegistrationOfAHeldCombinationFails) {
  FakeGlobalShortcuts shortcuts;
  ASSERT_TRUE(shortcuts.register_shortcut(combo("Ctrl+Shift+Space")));
  // Order, letter case and Control for Ctrl make no difference, because the text is parsed to a
  // Combination before the service sees it.
  EXPECT_FALSE(shortcuts.register_shortcut(combo("shift+ctrl+SPACE")));
  EXPECT_TRUE(shortcuts.is_registered(combo("Control+Shift+Space")));
  ASSERT_TRUE(shortcuts.unregister_shortcut(combo("Ctrl+Shift+Space")));
  EXPECT_FALSE(shortcuts.unregister_shortcut(combo("Ctrl+Shift+Space")));
  // Registering works again here, so the first unregister did free the combination and the failed
  // second one did no harm.
  EXPECT_TRUE(shortcuts.register_shortcut(combo("Ctrl+Shift+Space")));
}

TEST(FakeGlobalShortcuts, DeliversPressAndReleaseOfRegisteredCombinationsOnly) {
  FakeGlobalShortcuts shortcuts;
  std::vector<std::pair<hotkeys::ShortcutId, hotkeys::ShortcutState>> seen;
  ASSERT_TRUE(
      shortcuts.install([&](hotkeys::ShortcutId id, hotkeys::ShortcutState s) { seen.emplace_back(id, s); }));
  ASSERT_TRUE(shortcuts.register_shortcut(combo("Alt+K")));
  // The result tells whether the combination was registered. Delivery happens within the call, so
  // the events can be counted below without waiting.
  EXPECT_TRUE(shortcuts.press("alt+k"));
  EXPECT_TRUE(shortcuts.release("Alt+K"));
  // Alt+J was never registered: the press reports false and adds nothing, which leaves two events.
  EXPECT_FALSE(shortcuts.press("Alt+J"));
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].first, hotkeys::shortcut_id(combo("Alt+K")));
  EXPECT_EQ(seen[0].second, hotkeys::ShortcutState::Pressed);
  EXPECT_EQ(seen[1].second, hotkeys::ShortcutState::Released);
}

TEST(FakeGlobalShortcuts, RefusesCombinationsHeldByAnotherApplication) {
  FakeGlobalShortcuts shortcuts;
  shortcuts.hold_elsewhere("Ctrl+Alt+T");
  auto result = shortcuts.register_shortcut(combo("ctrl+alt+t"));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, FakeGlobalShortcuts::kHeldElsewhere);
  // A refused combination must not be remembered as held, or the caller would take it for its own.
  EXPECT_FALSE(shortcuts.is_registered(combo("Ctrl+Alt+T")));
}

}  // namespace
}  // namespace tindlewick::test_support
