// Text delivery into a real application on the session's display: the X11
// clipboard, XTest keystrokes and focus, and the test target application in
// a process of its own, whose text field behaves as a GTK field or as a
// terminal's (see tests/support/target_app).

#include <gtest/gtest.h>

#include "core/clock.h"
#include "native/accessibility.h"
#include "native/focus.h"
#include "native/inject.h"
#include "native/pasteboard.h"
#include "paste/text_delivery.h"
#include "support/desktop/target_app_client.h"
#include "support/desktop/x11_desktop.h"
#include "support/recording_event_sink.h"

namespace tindlewick::paste {
namespace {

namespace desktop = test_support::desktop;
using namespace std::chrono_literals;

class DeliveryDesktopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!desktop::display_available()) GTEST_SKIP() << "no X display: run through scripts/test-session.sh";
    trust_ = native::make_x11_accessibility();
    auto board = native::make_x11_pasteboard();
    ASSERT_TRUE(board) << board.error().message();
    pasteboard_ = std::move(*board);
    auto injector = native::make_x11_key_injector(*trust_);
    ASSERT_TRUE(injector) << injector.error().message();
    injector_ = std::move(*injector);
    auto focus = native::make_x11_focus(system_clock());
    ASSERT_TRUE(focus) << focus.error().message();
    focus_ = std::move(*focus);
    delivery_ = std::make_unique<TextDelivery>(
        DeliveryServices{*state_, events_, system_clock(), *pasteboard_, *injector_, *focus_, *trust_});
  }

  // Starts the target and saves it as the dictation target, as capture does
  // when a recording starts.
  void launch(desktop::TargetApp::Options options) {
    target_.reset();
    target_ = desktop::TargetApp::launch(std::move(options));
    const auto front = focus_->frontmost_app();
    ASSERT_TRUE(front.has_value());
    ASSERT_EQ(front->pid, target_->pid());
    saved_ = DeliveryTarget{front->pid, front->bundle_id, front->window_id};
  }

  // Delivers as the pipeline does with automatic pasting on.
  Result<PasteOutcome> deliver(const std::string& text) {
    const auto target = saved_;
    return delivery_->should_type_out(target) ? delivery_->type_out_text(target, text)
                                              : delivery_->paste_text(target, text);
  }

  void overrides(std::vector<PasteOverride> list) {
    state_->app_settings.with([&](settings::AppSettings& a) { a.paste_overrides = std::move(list); });
  }

  std::shared_ptr<state::AppState> state_ = state::AppState::create();
  test_support::RecordingEventSink events_;
  std::unique_ptr<native::Accessibility> trust_;
  std::unique_ptr<native::Pasteboard> pasteboard_;
  std::unique_ptr<native::KeyInjector> injector_;
  std::unique_ptr<native::DesktopFocus> focus_;
  std::unique_ptr<TextDelivery> delivery_;
  std::unique_ptr<desktop::TargetApp> target_;
  // The dictation target, saved as the recording hooks save it.
  DeliveryTarget saved_;
};

TEST_F(DeliveryDesktopTest, LineBreaksReachATerminalWithoutRunningALineAndOnlySendPressesReturn) {
  struct Case {
    std::string name;
    std::string window_class;
    std::string keys;
    std::vector<PasteOverride> overrides;
    std::string arrives;
    int returns;  // Return presses the delivery itself made
  };
  const std::string text = "git status\necho done";
  const std::vector<Case> cases{
      {"GTK field", "tindlewick-target", "gtk", {}, text, 0},
      {"GNOME Terminal", "gnome-terminal", "terminal", {}, text, 0},
      {"kitty", "kitty", "terminal", {}, text, 0},
      {"xterm", "xterm", "terminal-without-paste", {}, "git status echo done", 0},
      {"URxvt", "urxvt", "terminal-without-paste", {}, "git status echo done", 0},
      {"GNOME Terminal told to paste", "gnome-terminal", "terminal", {{"gnome-terminal", "paste"}}, text, 0},
      {"GNOME Terminal told to type", "gnome-terminal", "terminal", {{"gnome-terminal", "type"}}, text, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    overrides(c.overrides);
    launch({.window_class = c.window_class, .keys = c.keys});
    const auto outcome = deliver(text);
    ASSERT_TRUE(outcome.has_value()) << outcome.error().to_string();
    EXPECT_EQ(target_->wait_for_text(c.arrives), c.arrives);
    EXPECT_EQ(target_->returns(), c.returns);
    // The spoken send command.
    ASSERT_TRUE(delivery_->press_enter_into_target(saved_).has_value());
    EXPECT_TRUE(desktop::eventually([&] { return target_->returns() == c.returns + 1; }));
  }
}

TEST_F(DeliveryDesktopTest, BackToBackPastesIntoAGtkFieldAreJoinedByOneSpace) {
  launch({});
  const std::string sentence = "Hello world, this is a test.";
  for (int i = 0; i < 2; ++i) {
    const auto outcome = deliver(sentence);
    ASSERT_TRUE(outcome.has_value()) << outcome.error().to_string();
    EXPECT_EQ(outcome->read, "unknown");
  }
  EXPECT_EQ(target_->wait_for_text(sentence + " " + sentence), sentence + " " + sentence);
}

}  // namespace
}  // namespace tindlewick::paste
