// Keystrokes into a real application: the target application runs in a
// process of its own on the session's display, and tells what it received.

#include <gtest/gtest.h>

#include "native/accessibility.h"
#include "native/inject.h"
#include "native/pasteboard.h"
#include "support/desktop/target_app_client.h"
#include "support/desktop/x11_desktop.h"

namespace tindlewick::native {
namespace {

namespace desktop = test_support::desktop;

// Types and pastes into a separate target application on a real X display and compares what it
// received. SetUp builds the injector and launches a fresh target per test; paste tests also arm a
// pasteboard, post the paste keys and wait for the text to be read. Keyboard and clipboard belong
// to the display and not to the fixture, so tests that touch them check for held keys or put the
// state back.
class TypingIntoTarget : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!desktop::display_available()) GTEST_SKIP() << "no X display: run through scripts/test-session.sh";
    trust_ = make_x11_accessibility();
    auto injector = make_x11_key_injector(*trust_);
    ASSERT_TRUE(injector) << injector.error().message();
    injector_ = std::move(*injector);
    target_ = desktop::TargetApp::launch();
  }

  // No key may stay down, Control least of all.
  void expect_no_key_held() {
    // Asks the display itself, not the injector that is under test.
    EXPECT_EQ(desktop::keys_down(), std::vector<int>{});
    EXPECT_EQ(desktop::modifier_state() & 0x4u, 0u);
  }

  // Declared before the injector that is built on it, so it is destroyed after it.
  std::unique_ptr<Accessibility> trust_;
  std::unique_ptr<KeyInjector> injector_;
  std::unique_ptr<desktop::TargetApp> target_;
};

TEST_F(TypingIntoTarget, UnicodeArrivesExactlyIncludingCharactersAbsentFromTheKeymap) {
  // Mixes accents, CJK, symbols, an emoji and a tab, so that no single keyboard layout covers the
  // text.
  const std::string text = "Grüße, naïve café — 日本語の文章 ✓ €5 😀 Ωmega ¿qué? Tab\there";
  const auto typed = injector_->inject_text_delta(0, text);
  ASSERT_TRUE(typed) << typed.error().message;
  EXPECT_EQ(target_->wait_for_text(text), text);
  expect_no_key_held();
}

TEST_F(TypingIntoTarget, MoreDistinctMissingCharactersThanSpareKeyCodesArriveInOrder) {
  std::string text;
  // Sixty different characters in a row from U+4E00, each of which needs a key code of its own.
  for (char32_t c = 0x4E00; c < 0x4E00 + 60; ++c) {
    // Encodes three-byte UTF-8 by hand: U+4E00 becomes E4 B8 80. The final zero ends the string
    // for the append.
    char buffer[4] = {static_cast<char>(0xE0 | (c >> 12)), static_cast<char>(0x80 | ((c >> 6) & 0x3F)),
                      static_cast<char>(0x80 | (c & 0x3F)), 0};
    text += buffer;
  }
  ASSERT_TRUE(injector_->inject_text_delta(0, text));
  EXPECT_EQ(target_->wait_for_text(text), text);
}

TEST_F(TypingIntoTarget, BackspaceCorrectionsAndReturnLand) {
  ASSERT_TRUE(injector_->inject_text_delta(0, "héllo wörld"));
  // The first text must have landed before the backspaces are sent to correct it.
  ASSERT_EQ(target_->wait_for_text("héllo wörld"), "héllo wörld");
  // The common start is "héllo w", so this gives four backspaces and "orld!\nnext line", whose
  // newline is typed as Return.
  const auto correction = compute_injection("héllo wörld", "héllo world!\nnext line");
  ASSERT_TRUE(injector_->inject_text_delta(correction.backspaces, correction.insert));
  EXPECT_EQ(target_->wait_for_text("héllo world!\nnext line"), "héllo world!\nnext line");
}

TEST_F(TypingIntoTarget, CapsLockOnStillTypesTheTextAsWrittenAndStaysOn) {
  // Press and release together toggle the lock.
  desktop::press_key("Caps_Lock", true);
  desktop::press_key("Caps_Lock", false);
  // 0x2 is the Caps Lock bit of the X modifier state; without it set the test would prove nothing.
  ASSERT_NE(desktop::modifier_state() & 0x2u, 0u);
  ASSERT_TRUE(injector_->inject_text_delta(0, "Hello World"));
  EXPECT_EQ(target_->wait_for_text("Hello World"), "Hello World");
  EXPECT_NE(desktop::modifier_state() & 0x2u, 0u);
  // The lock belongs to the display and would carry over into later tests, so it is toggled off
  // again.
  desktop::press_key("Caps_Lock", true);
  desktop::press_key("Caps_Lock", false);
}

TEST_F(TypingIntoTarget, CtrlVPastesThePromisedTextExactly) {
  auto board = make_x11_pasteboard();
  ASSERT_TRUE(board) << board.error().message();
  const std::string text = "pasted: Grüße, 世界 ✓ — line";
  // Armed before the keys go out, because the target asks for the text as soon as it sees them.
  const auto armed = (*board)->arm(text);
  ASSERT_TRUE(armed);
  ASSERT_TRUE(injector_->post_paste_keys(injector_->v_keycode(), PasteKeys::CtrlV));
  EXPECT_TRUE((*board)->wait_for_read(armed->render_count, std::chrono::milliseconds(1500)));
  EXPECT_EQ(target_->wait_for_text(text), text);
  expect_no_key_held();
}

TEST_F(TypingIntoTarget, EachFieldPastesOnItsOwnKeysAndNoKeyStaysHeld) {
  struct Case {
    std::string keys;  // what the field binds
    PasteKeys posted;
    std::string arrives;
  };
  const std::string text = "line one\nline two";
  const std::vector<Case> cases{
      {"gtk", PasteKeys::CtrlV, text},
      {"terminal", PasteKeys::CtrlShiftV, text},
      {"terminal", PasteKeys::CtrlV, "\x16"},  // the shell's quoted insert, not a paste
  };
  auto board = make_x11_pasteboard();
  ASSERT_TRUE(board) << board.error().message();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keys + (c.posted == PasteKeys::CtrlShiftV ? " Ctrl+Shift+V" : " Ctrl+V"));
    // Closes the old target before the new one starts; assignment alone would launch the new one
    // while the old was still running.
    target_.reset();
    target_ = desktop::TargetApp::launch({.keys = c.keys});
    // Armed afresh for each field, so that a case does not depend on the paste before it.
    ASSERT_TRUE((*board)->arm(text));
    ASSERT_TRUE(injector_->post_paste_keys(injector_->v_keycode(), c.posted));
    EXPECT_EQ(target_->wait_for_text(c.arrives), c.arrives);
    // The text contains a newline, which has to arrive as pasted text and not as a Return key.
    EXPECT_EQ(target_->returns(), 0);
    expect_no_key_held();
    EXPECT_EQ(desktop::modifier_state() & 0x1u, 0u);  // Shift
  }
}

TEST_F(TypingIntoTarget, PasteRestoresThePriorClipboardOfTextAndImage) {
  auto board = make_x11_pasteboard();
  ASSERT_TRUE(board);
  desktop::OtherClipboardApp other;
  // The eight-byte PNG signature followed by filler: it is only compared byte for byte, never
  // decoded.
  const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + std::string(5000, '\x11');
  other.own({{"image/png", png}, {"UTF8_STRING", "the user's copy"}});

  // Must precede arm(), which replaces the clipboard contents.
  const auto snapshot = (*board)->snapshot();
  ASSERT_TRUE(std::holds_alternative<SnapshotItems>(snapshot));
  const auto armed = (*board)->arm("dictation");
  ASSERT_TRUE(armed);
  ASSERT_TRUE(injector_->post_paste_keys(injector_->v_keycode(), PasteKeys::CtrlV));
  // Restoring before the target has read the text could paste the old clipboard instead.
  ASSERT_TRUE((*board)->wait_for_read(armed->render_count, std::chrono::milliseconds(1500)));
  ASSERT_EQ(target_->wait_for_text("dictation"), "dictation");
  EXPECT_EQ((*board)->restore(std::get<SnapshotItems>(snapshot).items, armed->change_count),
            RestoreOutcome::Restored);

  // Both formats have to come back, not just the text.
  EXPECT_EQ(other.read("image/png"), png);
  EXPECT_EQ(other.read("UTF8_STRING"), "the user's copy");
}

TEST_F(TypingIntoTarget, AForeignOwnerTakingTheClipboardMidPasteSupersedesTheRestore) {
  auto board = make_x11_pasteboard();
  ASSERT_TRUE(board);
  desktop::OtherClipboardApp other;
  other.own({{"UTF8_STRING", "before"}});
  const auto snapshot = (*board)->snapshot();
  const auto armed = (*board)->arm("dictation");
  ASSERT_TRUE(armed);
  ASSERT_TRUE(injector_->post_paste_keys(injector_->v_keycode(), PasteKeys::CtrlV));
  ASSERT_TRUE((*board)->wait_for_read(armed->render_count, std::chrono::milliseconds(1500)));
  // Takes the clipboard after the read but before the restore, so the change count from arm() is
  // out of date and the newer copy must win.
  other.own({{"UTF8_STRING", "copied during the paste"}});

  ASSERT_TRUE(std::holds_alternative<SnapshotItems>(snapshot));
  EXPECT_EQ((*board)->restore(std::get<SnapshotItems>(snapshot).items, armed->change_count),
            RestoreOutcome::Superseded);
  EXPECT_EQ(other.read("UTF8_STRING"), "copied during the paste");
}

TEST_F(TypingIntoTarget, NoKeyIsLeftHeldAfterAFailedCtrlV) {
  // Key code 7 is below every keyboard's range: the server refuses the V
  // press after Control went down.
  const auto posted = injector_->post_paste_keys(7, PasteKeys::CtrlV);
  ASSERT_FALSE(posted);
  // The message has to name the refused key code in hexadecimal.
  EXPECT_NE(posted.error().message().find("0x7"), std::string::npos) << posted.error().message();
  expect_no_key_held();
  // With Control still down this would arrive as a paste shortcut and not as the letter.
  ASSERT_TRUE(injector_->inject_text_delta(0, "v"));
  EXPECT_EQ(target_->wait_for_text("v"), "v");
}

TEST_F(TypingIntoTarget, HeldModifiersAreSeenAndReleased) {
  desktop::press_key("Control_L", true);
  desktop::press_key("Shift_L", true);
  // Held modifiers are reported as a bit mask, so both keys must show at once.
  EXPECT_EQ(injector_->held_modifiers(), static_cast<std::uint8_t>(HeldModifier::Control) |
                                             static_cast<std::uint8_t>(HeldModifier::Shift));
  injector_->release_modifiers();
  EXPECT_EQ(injector_->held_modifiers(), 0);
  // Confirms the release on the display itself, beyond what the injector reports.
  expect_no_key_held();
}

// The injector's own lookup must agree with a separate query of the display's keymap.
TEST_F(TypingIntoTarget, VIsFoundInTheKeymap) { EXPECT_EQ(injector_->v_keycode(), desktop::keycode_of("v")); }

}  // namespace
}  // namespace tindlewick::native
