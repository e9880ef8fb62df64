// The keystroke decisions on the saved dictation target, on the fakes of the
// desktop layer and a fake clock.

#include <gtest/gtest.h>

#include "paste/inject.h"
#include "support/fake_accessibility.h"
#include "support/fake_clock.h"
#include "support/fake_frontmost_app.h"
#include "support/fake_key_injector.h"

namespace tindlewick::paste::inject {
namespace {

using test_support::FakeAccessibility;
using test_support::FakeClock;
using test_support::FakeFrontmostApp;
using test_support::FakeKeyInjector;

// The injector fake takes and reports held keys as a plain byte mask, so the enum value is cast
// once here.
constexpr auto kControl = static_cast<std::uint8_t>(native::HeldModifier::Control);

// The saved target and the frontmost answer agree from the start, so a test that changes nothing
// has its target in front, and each refusal below comes from what that test changed.
class InjectDecisions : public ::testing::Test {
 protected:
  InjectDecisions() { focus_.set_answer(native::FrontmostApp{42, "Editor", 0x600003}); }
  // Tests change the focus and trust fakes after building the services and then reuse the same
  // value, so those changes must be seen through it. The callback stores each recorded delivery in
  // delivered_.
  InjectServices services() {
    return InjectServices{target_, injector_, focus_, clock_,
                          [this](std::string_view text) { delivered_.emplace_back(text); }};
  }

  DeliveryTarget target_{42, "Editor", 0x600003};
  FakeAccessibility trust_;
  // Built from trust_, which therefore has to stay declared above it: members are initialised in
  // declaration order.
  FakeKeyInjector injector_{trust_};
  FakeFrontmostApp focus_;
  FakeClock clock_;
  std::vector<std::string> delivered_;
};

TEST_F(InjectDecisions, ModifiersLetGoWithinTheWaitAreWaitedForInTenMillisecondSteps) {
  // Control is let go after 3 polls. Each poll that finds it held costs one sleep of
  // kModifierPoll, so 3 sleeps (30 ms) pass and no release is forced.
  injector_.hold_modifiers(kControl, 3);
  auto s = services();
  release_held_modifiers(s);
  EXPECT_EQ(clock_.sleeps(), std::vector<std::chrono::nanoseconds>(3, kModifierPoll));
  EXPECT_EQ(injector_.releases(), 0);
}

TEST_F(InjectDecisions, ModifiersStillHeldAfter600MsAreReleasedBeforeInjecting) {
  // 1000 polls lie far beyond the limit, so the keys never come up by themselves. At 10 ms a step,
  // 600 ms is used up after exactly 60 sleeps, and then a single release is sent.
  injector_.hold_modifiers(kControl, 1000);
  auto s = services();
  release_held_modifiers(s);
  EXPECT_EQ(clock_.sleeps().size(), 60u);
  EXPECT_EQ(injector_.releases(), 1);
  EXPECT_EQ(injector_.held_modifiers(), 0);
}

TEST_F(InjectDecisions, ModifiersThatCannotBeReleasedStillEndTheWait) {
  // Here the release has no effect. The call must still return after one attempt and the same 60
  // sleeps, and not loop until the keys come up.
  injector_.hold_modifiers(kControl, 1000, /*release_ignored=*/true);
  auto s = services();
  release_held_modifiers(s);
  EXPECT_EQ(injector_.releases(), 1);
  EXPECT_EQ(clock_.sleeps().size(), 60u);
}

TEST_F(InjectDecisions, TheTargetIsForegroundOnlyWhenProcessClassAndWindowAgree) {
  struct Case {
    const char* name;
    std::optional<native::FrontmostApp> front;
    bool foreground;
  };
  // The process has to match. An empty class or a window of 0 means the front did not report it,
  // and that alone does not count against the target; a value that is reported and differs does.
  const Case cases[] = {
      {"same", native::FrontmostApp{42, "Editor", 0x600003}, true},
      {"front reports no class", native::FrontmostApp{42, "", 0x600003}, true},
      {"front reports no window", native::FrontmostApp{42, "Editor", 0}, true},
      {"other process", native::FrontmostApp{43, "Editor", 0x600003}, false},
      {"other class", native::FrontmostApp{42, "Terminal", 0x600003}, false},
      {"other window of the process", native::FrontmostApp{42, "Editor", 0x700001}, false},
      {"nothing frontmost", std::nullopt, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    focus_.set_answer(c.front);
    auto s = services();
    EXPECT_EQ(target_is_foreground(s), c.foreground);
  }
  // A target saved without a process matches nothing, even when class and window agree with the
  // front.
  target_.pid = std::nullopt;
  focus_.set_answer(native::FrontmostApp{42, "Editor", 0x600003});
  auto s = services();
  EXPECT_FALSE(target_is_foreground(s));
}

TEST_F(InjectDecisions, TheSendCommandPressesOneReturnIntoTheFrontTarget) {
  auto s = services();
  ASSERT_TRUE(press_enter_into_target(s));
  EXPECT_EQ(injector_.screen(), "\n");
  // The Return ends the line: recorded as what was last delivered.
  EXPECT_EQ(delivered_, std::vector<std::string>{"\n"});

  // The same services value is used again, so the refusal shows that the front window is asked
  // about on every call.
  focus_.set_answer(native::FrontmostApp{7, "Other", 0x1});
  const auto refused = press_enter_into_target(s);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().to_string(),
            "Paste error: dictation target is no longer the focused window; not pressing Enter");
  EXPECT_EQ(injector_.screen(), "\n");

  // The target is in front again, so this failure can only come from the missing permission.
  focus_.set_answer(native::FrontmostApp{42, "Editor", 0x600003});
  trust_.set_trusted(false);
  ASSERT_FALSE(press_enter_into_target(s));
  // Neither Return that was not pressed is recorded.
  EXPECT_EQ(delivered_, std::vector<std::string>{"\n"});
}

TEST_F(InjectDecisions, ReconcileCorrectsTheLiveTypedTextAndRecordsTheDelivery) {
  // The texts part at "ö", which is one character but two bytes in UTF-8. Erasing by bytes would
  // take one character too many and damage the "héllo w" that both share.
  injector_.set_screen("héllo wörld");
  auto s = services();
  ASSERT_TRUE(reconcile(s, "héllo wörld", "héllo world."));
  EXPECT_EQ(injector_.screen(), "héllo world.");
  EXPECT_EQ(delivered_, std::vector<std::string>{"héllo world."});
}

TEST_F(InjectDecisions, ReconcileOfEqualTextsPostsNothingAndOnlyRecords) {
  // Without permission any keystroke would fail, so success here proves that none was tried. The
  // wait for held modifiers is skipped as well.
  trust_.set_trusted(false);
  auto s = services();
  ASSERT_TRUE(reconcile(s, "same text", "same text"));
  EXPECT_EQ(injector_.typing_calls(), 0);
  EXPECT_EQ(injector_.modifier_reads(), 0);
  EXPECT_EQ(delivered_, std::vector<std::string>{"same text"});
}

TEST_F(InjectDecisions, ReconcileRefusesWhenTheTargetLostFocusOrTheKeystrokesFail) {
  injector_.set_screen("live words");
  focus_.set_answer(native::FrontmostApp{7, "Other", 0x1});
  auto s = services();
  auto result = reconcile(s, "live words", "final words");
  ASSERT_FALSE(result);
  // message() gives the bare text, while to_string() below puts "Paste error: " in front of it.
  EXPECT_EQ(result.error().message(),
            "dictation target lost focus before the live-typed text could be finalised");
  EXPECT_EQ(injector_.screen(), "live words");

  focus_.set_answer(native::FrontmostApp{42, "Editor", 0x600003});
  trust_.set_trusted(false);
  result = reconcile(s, "live words", "final words");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().to_string(), "Paste error: Accessibility permission not granted");
  // Neither refusal is recorded, so a later delivery does not take "final words" as already in the
  // window.
  EXPECT_TRUE(delivered_.empty());
}

}  // namespace
}  // namespace tindlewick::paste::inject
