// One contract, two shortcut services: the in-memory fake the hotkey code is
// tested with, and the X11 key grabs on the session's display, where a
// press is a real key event posted the way a user's keyboard would.

#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <mutex>

#include "hotkeys/global_shortcut_x11.h"
#include "support/desktop/x11_desktop.h"
#include "support/fake_global_shortcuts.h"

namespace tindlewick::hotkeys {
namespace {

namespace desktop = test_support::desktop;

// What the service delivered, waited for across threads.
class Deliveries {
 public:
  // The lock is released before the notification, so that a woken waiter does not at once block on
  // the mutex. The service may call this from a thread other than the test's.
  void add(ShortcutId id, ShortcutState state) {
    {
      std::lock_guard lock(mutex_);
      seen_.emplace_back(id, state);
    }
    changed_.notify_all();
  }
  // Counts everything since the start of the test, not just what arrives during the wait. The
  // predicate is checked first, so events that came before the call are not missed. Returns false
  // when the time runs out.
  bool wait_for(std::size_t count, std::chrono::milliseconds timeout = std::chrono::milliseconds(3000)) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return seen_.size() >= count; });
  }
  // Returns a copy made under the lock, which the caller can compare while further events come in.
  std::vector<std::pair<ShortcutId, ShortcutState>> seen() {
    std::lock_guard lock(mutex_);
    return seen_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::pair<ShortcutId, ShortcutState>> seen_;
};

Combination combo(const char* text) { return *parse_hotkey(text); }

// The service under test together with a way to type at it. With the fake both act on the same
// object; with X11 the keys go to the display and reach the service through its grab.
struct Service {
  std::shared_ptr<GlobalShortcuts> shortcuts;
  // Presses or releases a combination as the user would.
  std::function<void(const char* text, bool down)> key;
};

// The service is made by a function so that SetUp can look at needs_display first and skip,
// without an X11 service being built where there is no display.
struct Kind {
  std::string name;
  bool needs_display;
  std::function<Service()> make;
};
void PrintTo(const Kind& kind, std::ostream* os) { *os << kind.name; }

// Key names of the X11 keyboard for the test combinations.
std::vector<std::string> keysyms_of(const char* text) {
  // Finds the three modifiers by their exact spelling and takes what follows the last plus as the
  // key, so "Ctrl+Alt+J" gives Control_L, Alt_L, j. Other modifiers or spellings are passed over
  // in silence; new test combinations have to keep to these.
  const std::string t = text;
  std::vector<std::string> keys;
  if (t.find("Ctrl") != std::string::npos) keys.push_back("Control_L");
  if (t.find("Shift") != std::string::npos) keys.push_back("Shift_L");
  if (t.find("Alt") != std::string::npos) keys.push_back("Alt_L");
  const auto plus = t.rfind('+');
  std::string key = plus == std::string::npos ? t : t.substr(plus + 1);
  // X11 has separate keysyms for j and J, and the lower-case one names the key without Shift.
  // Longer names such as Space are passed on as written.
  if (key.size() == 1) key[0] = static_cast<char>(std::tolower(key[0]));
  keys.push_back(key);
  return keys;
}

class GlobalShortcutContract : public ::testing::TestWithParam<Kind> {
 protected:
  // A skip returns from here and the test body does not run, so service_ may stay empty. The
  // handler is installed before a test registers anything, so no delivery can go missing.
  void SetUp() override {
    if (GetParam().needs_display && !desktop::display_available())
      GTEST_SKIP() << "no X display: run through scripts/test-session.sh";
    service_ = GetParam().make();
    ASSERT_TRUE(
        service_.shortcuts->install([this](ShortcutId id, ShortcutState s) { deliveries_.add(id, s); }));
  }
  GlobalShortcuts& shortcuts() { return *service_.shortcuts; }

  Service service_;
  Deliveries deliveries_;
};

TEST_P(GlobalShortcutContract, RegistersOnceUnregistersOnceAndReportsWhatItHolds) {
  const auto c = combo("Ctrl+Shift+K");
  EXPECT_FALSE(shortcuts().is_registered(c));
  ASSERT_TRUE(shortcuts().register_shortcut(c));
  EXPECT_TRUE(shortcuts().is_registered(combo("shift+control+k")));
  // The same combination in another order and case. Both services must refuse it with the same
  // message constant, and likewise for the second unregister below.
  const auto again = shortcuts().register_shortcut(combo("shift+ctrl+K"));
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().message, kShortcutAlreadyRegistered);
  ASSERT_TRUE(shortcuts().unregister_shortcut(c));
  EXPECT_FALSE(shortcuts().is_registered(c));
  const auto missing = shortcuts().unregister_shortcut(c);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, kShortcutNotRegistered);
  EXPECT_TRUE(shortcuts().register_shortcut(c));
}

TEST_P(GlobalShortcutContract, APressAndReleaseOfARegisteredCombinationAreDelivered) {
  ASSERT_TRUE(shortcuts().register_shortcut(combo("Ctrl+Alt+J")));
  service_.key("Ctrl+Alt+J", true);
  service_.key("Ctrl+Alt+J", false);
  // X11 events arrive some time after the keys are posted, so the test waits for both before it
  // looks.
  ASSERT_TRUE(deliveries_.wait_for(2));
  const auto id = shortcut_id(combo("Ctrl+Alt+J"));
  // Compares the whole list, so a wrong order or an additional event that has already arrived
  // fails as well.
  EXPECT_EQ(deliveries_.seen(), (std::vector<std::pair<ShortcutId, ShortcutState>>{
                                    {id, ShortcutState::Pressed}, {id, ShortcutState::Released}}));
}

TEST_P(GlobalShortcutContract, AnUnregisteredCombinationDeliversNothing) {
  ASSERT_TRUE(shortcuts().register_shortcut(combo("Ctrl+Alt+J")));
  ASSERT_TRUE(shortcuts().unregister_shortcut(combo("Ctrl+Alt+J")));
  service_.key("Ctrl+Alt+J", true);
  service_.key("Ctrl+Alt+J", false);
  // Here the timeout is the good outcome and is waited out in full on a passing run, hence 200 ms
  // instead of the default 3 seconds.
  EXPECT_FALSE(deliveries_.wait_for(1, std::chrono::milliseconds(200)));
}

INSTANTIATE_TEST_SUITE_P(Services, GlobalShortcutContract,
                         ::testing::Values(Kind{"fake", false,
                                                [] {
                                                  auto fake =
                                                      std::make_shared<test_support::FakeGlobalShortcuts>();
                                                  // The lambda shares ownership of the fake, so the
                                                  // keys and the service stay tied to one living
                                                  // object. The result of press is dropped, since the
                                                  // contract looks at deliveries alone.
                                                  return Service{fake, [fake](const char* text, bool down) {
                                                                   if (down)
                                                                     fake->press(text);
                                                                   else
                                                                     fake->release(text);
                                                                 }};
                                                }},
                                           Kind{"x11", true,
                                                [] {
                                                  return Service{std::shared_ptr<GlobalShortcuts>(
                                                                     make_x11_global_shortcuts()),
                                                                 [](const char* text, bool down) {
                                                                   auto keys = keysyms_of(text);
                                                                   // Keys go up in the reverse of the order they went
                                                                   // down: Control_L, Alt_L, j on the way down and j,
                                                                   // Alt_L, Control_L on the way up. The modifiers are
                                                                   // thus held when the letter is pressed, which the
                                                                   // grab needs to match.
                                                                   if (!down)
                                                                     std::reverse(keys.begin(), keys.end());
                                                                   for (const auto& k : keys)
                                                                     desktop::press_key(k, down);
                                                                 }};
                                                }}),
                         [](const ::testing::TestParamInfo<Kind>& info) { return info.param.name; });

}  // namespace
}  // namespace tindlewick::hotkeys
