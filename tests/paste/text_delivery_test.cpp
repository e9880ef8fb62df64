// Text delivery over the in-memory desktop: a clipboard, a keyboard whose
// "screen" receives what is typed or pasted, windows that come to the front
// (or not), and a clock that moves only when slept on.

#include "paste/text_delivery.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/fake_accessibility.h"
#include "support/fake_desktop_focus.h"
#include "support/fake_key_injector.h"
#include "support/fake_pasteboard.h"
#include "support/recording_event_sink.h"

namespace tindlewick::paste {
namespace {

using ::testing::IsEmpty;

// A clock that moves only when slept on or advanced, and can run a hook in
// a sleep (another application acting at that moment).
class HookClock final : public Clock {
 public:
  std::chrono::steady_clock::time_point now() const override {
    std::lock_guard lock(mutex_);
    return now_;
  }
  // Wall time stands still at the epoch; time passes here only through now().
  std::chrono::system_clock::time_point wall_now() const override { return {}; }
  void sleep_for(std::chrono::nanoseconds d) override {
    std::function<void(std::chrono::nanoseconds)> hook;
    {
      std::lock_guard lock(mutex_);
      // The hook is copied under the lock but run outside it. It may call now() or use the
      // clipboard fake, which holds this clock, and std::mutex is not recursive, so running it
      // under the lock would deadlock.
      hook = hook_;
    }
    // The hook runs before the time moves on, so it sees the clock as it stood when the sleep
    // began.
    if (hook) hook(d);
    advance(d);
  }
  void advance(std::chrono::nanoseconds d) {
    std::lock_guard lock(mutex_);
    now_ += std::chrono::duration_cast<std::chrono::steady_clock::duration>(d);
  }
  void on_sleep(std::function<void(std::chrono::nanoseconds)> hook) {
    std::lock_guard lock(mutex_);
    hook_ = std::move(hook);
  }

 private:
  mutable std::mutex mutex_;
  // Starts at 1000 hours, so a default time_point lies far in the past and not close to now().
  std::chrono::steady_clock::time_point now_{std::chrono::hours(1000)};
  std::function<void(std::chrono::nanoseconds)> hook_;
};

constexpr std::uint64_t kWindow = 0x2a00007;
constexpr std::int32_t kPid = 4242;

// The normal case is set up in full: a known application, its window in front, keystrokes
// permitted and a target that reads the clipboard. A test then takes away the one part it is
// about.
class TextDeliveryTest : public ::testing::Test {
 protected:
  TextDeliveryTest() {
    focus_.add_window(kWindow, {kPid, "Gedit"});
    focus_.set_identity(kPid, native::AppIdentity{"gedit", "Gedit"});
    focus_.bring_front(kWindow);
    target_ = DeliveryTarget{kPid, "Gedit", kWindow};
    // The target reads the clipboard on Ctrl+V.
    keys_.set_paste_source([this] { return clipboard_.other_app_reads(native::kTextType).value_or(""); });
  }

  // Writes to the same AppState that delivery_ was given, so a change counts from its next call
  // without building it again.
  void overrides(std::vector<PasteOverride> list) {
    state_->app_settings.with([&](settings::AppSettings& a) { a.paste_overrides = std::move(list); });
  }
  // Reads as another application would, so a test sees what the user would get by pasting by hand.
  std::optional<std::string> clipboard_text() { return clipboard_.other_app_reads(native::kTextType); }

  std::shared_ptr<state::AppState> state_ = state::AppState::create();
  HookClock clock_;
  test_support::RecordingEventSink events_;
  test_support::FakePasteboard clipboard_{&clock_};
  test_support::FakeAccessibility trust_;
  test_support::FakeKeyInjector keys_{trust_};
  test_support::FakeDesktopFocus focus_{clock_};
  // Takes the fakes above, so it stays below them: they are built before it and destroyed after
  // it.
  TextDelivery delivery_{DeliveryServices{*state_, events_, clock_, clipboard_, keys_, focus_, trust_}};
  DeliveryTarget target_;
};

TEST_F(TextDeliveryTest, PasteReachesTheTargetAndPutsTheUsersTextAndImageBack) {
  // Two types are put on at once, because a restore that kept only the text would lose the image.
  // The escape \x89 ends at "P", which is no hex digit.
  clipboard_.other_app_copies({{"UTF8_STRING", "theirs"}, {"image/png", "\x89PNG..."}});
  const auto outcome = delivery_.paste_text(target_, "Hello world.");
  ASSERT_TRUE(outcome.has_value());
  EXPECT_EQ(keys_.screen(), "Hello world.");
  // The target did read the text, yet the value is "unknown". The tests below show the others:
  // "timeout" when nobody reads and "preread" when a read came before the keystroke.
  EXPECT_EQ(outcome->read, "unknown");
  EXPECT_EQ(outcome->restore, "restored");
  EXPECT_EQ(outcome->app, "gedit");
  EXPECT_EQ(outcome->window_class, "Gedit");
  EXPECT_EQ(clipboard_text(), "theirs");
  EXPECT_EQ(clipboard_.other_app_reads("image/png"), "\x89PNG...");
  EXPECT_THAT(events_.names(), IsEmpty());
}

TEST_F(TextDeliveryTest, EmptyTextTouchesNothing) {
  clipboard_.other_app_copies({{"UTF8_STRING", "theirs"}});
  // Comparing with a default PasteOutcome checks all that its equality covers at once. With no
  // snapshot taken either, empty text returns before the clipboard is looked at.
  EXPECT_EQ(delivery_.paste_text(target_, ""), PasteOutcome{});
  EXPECT_EQ(delivery_.type_out_text(target_, ""), PasteOutcome{});
  EXPECT_EQ(clipboard_.snapshots(), 0);
  EXPECT_EQ(keys_.pastes() + keys_.typing_calls(), 0);
}

TEST_F(TextDeliveryTest, UnreadPasteTimesOutAndLeavesTheTextOnTheClipboard) {
  // With no source set, the keystroke succeeds but nothing reads the clipboard.
  keys_.set_paste_source({});  // a target that ignores Ctrl+V
  clipboard_.other_app_copies({{"UTF8_STRING", "theirs"}});
  const auto outcome = delivery_.paste_text(target_, "lost?");
  // A timeout is a normal outcome, not an error. The restore is skipped because it would take the
  // dictated text away before the user could paste it by hand.
  ASSERT_TRUE(outcome.has_value());
  EXPECT_EQ(outcome->read, "timeout");
  EXPECT_EQ(outcome->restore, "skipped");
  // Had "lost?" been recorded as delivered, the next text could have been given a leading space
  // although nothing stands before it in the window.
  EXPECT_EQ(clipboard_text(), "lost?");
  // Not recorded: the next text gets no separator.
  EXPECT_EQ(delivery_.with_separator(target_, "Next"), "Next");
}

TEST_F(TextDeliveryTest, PrereadByAClipboardManagerRestoresAfter400ms) {
  clipboard_.other_app_copies({{"UTF8_STRING", "theirs"}});
  std::optional<std::chrono::steady_clock::time_point> posted;
  keys_.set_paste_source([&] {
    // Notes the moment of the keystroke, from which the restore delay is measured below.
    posted = clock_.now();
    return clipboard_.other_app_reads(native::kTextType).value_or("");
  });
  // A clipboard manager reads the promise while the paste waits before Ctrl+V.
  clock_.on_sleep([&](std::chrono::nanoseconds d) {
    // The wait before the keystroke is told from other sleeps by its exact length. Reading in it
    // makes the early read happen after the text is offered but before the target asks for it.
    if (d == kPrereadCheck) (void)clipboard_.other_app_reads(native::kTextType);
  });
  const auto outcome = delivery_.paste_text(target_, "text");
  ASSERT_TRUE(outcome.has_value());
  EXPECT_EQ(outcome->read, "preread");
  EXPECT_EQ(outcome->restore, "restored");
  ASSERT_TRUE(posted.has_value());
  // An early read says nothing about the target, so the restore cannot take it as the sign that
  // the paste is done. It waits a fixed kRestoreAfterPaste from the keystroke instead.
  EXPECT_EQ(clock_.now() - *posted, kRestoreAfterPaste);
  EXPECT_EQ(keys_.screen(), "text");
}

TEST_F(TextDeliveryTest, UserCopyDuringThePasteIsKept) {
  clipboard_.other_app_copies({{"UTF8_STRING", "old"}});
  keys_.set_paste_source([this] {
    // The text is read before the new copy is made. The other way round, the target would receive
    // "copied meanwhile" and not the dictated words.
    auto text = clipboard_.other_app_reads(native::kTextType).value_or("");
    clipboard_.other_app_copies({{"UTF8_STRING", "copied meanwhile"}});
    return text;
  });
  const auto outcome = delivery_.paste_text(target_, "dictated");
  ASSERT_TRUE(outcome.has_value());
  // Putting "old" back now would destroy a copy newer than the paste, so the restore gives way to
  // it.
  EXPECT_EQ(outcome->restore, "superseded");
  EXPECT_EQ(clipboard_text(), "copied meanwhile");
}

TEST_F(TextDeliveryTest, SecretClipboardIsNeitherKeptNorPutBack) {
  // The second type is the hint with which password managers mark a clipboard as secret. It is
  // enough by itself to keep the contents out of the snapshot.
  clipboard_.other_app_copies({{"UTF8_STRING", "hunter2"}, {"x-kde-passwordManagerHint", "secret"}});
  const auto outcome = delivery_.paste_text(target_, "dictated");
  ASSERT_TRUE(outcome.has_value());
  EXPECT_EQ(outcome->restore, "unrestorable");
  // Only the absence of the secret is fixed here; what the clipboard holds instead is left open.
  EXPECT_NE(clipboard_text(), "hunter2");
  EXPECT_EQ(events_.payloads("clipboard-restore-failed").size(), 1u);
}

TEST_F(TextDeliveryTest, TextLeftForTheUserIsAPlainCopyAndOnlyThePastesOwnWriteIsMarked) {
  // arrange and act are kept apart so that the loop can first put the fakes back in order, then
  // apply the one disturbance, then deliver.
  struct Case {
    std::string name;
    std::function<void()> arrange;
    std::function<void()> act;
    std::string left;
  };
  // An ASSERT in these lambdas leaves only the lambda, so the clipboard checks in the loop still
  // run after it. The limit for the part-way case is counted from the actions already made, so two
  // more keystrokes succeed and the next one fails.
  const std::vector<Case> cases{
      {"automatic pasting off", [] {}, [this] { ASSERT_TRUE(delivery_.copy_to_clipboard("words")); },
       "words"},
      {"paste never read", [this] { keys_.set_paste_source({}); },
       [this] { ASSERT_EQ(delivery_.paste_text(target_, "words")->read, "timeout"); }, "words"},
      {"Ctrl+V refused", [this] { keys_.fail_pastes(true); },
       [this] { ASSERT_FALSE(delivery_.paste_text(target_, "words")); }, "words"},
      {"paste without keystrokes", [this] { trust_.set_trusted(false); },
       [this] { ASSERT_TRUE(delivery_.paste_text(target_, "words")->blocked); }, "words"},
      {"typing without keystrokes", [this] { trust_.set_trusted(false); },
       [this] { ASSERT_TRUE(delivery_.type_out_text(target_, "words")->blocked); }, "words"},
      {"paste into a closed window", [this] { focus_.close_window(kWindow); },
       [this] { ASSERT_TRUE(delivery_.paste_text(target_, "words")->target_gone); }, "words"},
      {"typing failed part-way", [this] { keys_.fail_after_actions(keys_.actions() + 2); },
       [this] { ASSERT_FALSE(delivery_.type_out_text(target_, "words")); }, "words"},
      {"live text not finalised",
       [this] {
         focus_.add_window(0x99, {77, "Other"});
         focus_.bring_front(0x99);
       },
       [this] { ASSERT_FALSE(delivery_.reconcile(target_, "word", "words")); }, "words"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one set of fakes, so the permission, the paste keys, the paste source and
    // the front window are set up afresh. Adding the window again also brings back the one that an
    // earlier case closed.
    trust_.set_trusted(true);
    keys_.fail_pastes(false);
    keys_.set_paste_source([this] { return clipboard_.other_app_reads(native::kTextType).value_or(""); });
    focus_.add_window(kWindow, {kPid, "Gedit"});
    focus_.set_identity(kPid, native::AppIdentity{"gedit", "Gedit"});
    focus_.bring_front(kWindow);
    // A fresh foreign copy replaces the "words" that the previous case left, which would otherwise
    // let a case pass without writing anything.
    clipboard_.other_app_copies({{"UTF8_STRING", "theirs"}});
    c.arrange();
    c.act();
    EXPECT_EQ(clipboard_text(), c.left);
    // A marked text would be skipped by clipboard managers, and this one is meant to stay for the
    // user, so the marker must be gone.
    EXPECT_THAT(clipboard_.other_app_lists_types(),
                ::testing::Not(::testing::Contains(std::string(native::kTransientMarkerType))));
  }

  // The text on the clipboard only for the moment of a paste is marked, so
  // clipboard managers leave it out.
  std::optional<std::string> marker;
  // The marker is captured while the target reads, because after the restore the clipboard holds
  // the user's contents again.
  keys_.set_paste_source([this, &marker] {
    marker = clipboard_.other_app_reads(native::kTransientMarkerType);
    return clipboard_.other_app_reads(native::kTextType).value_or("");
  });
  // The last case left another window in front. A paste can still arrive because it brings the
  // target forward first, unlike reconcile, which refused in that same situation.
  ASSERT_EQ(delivery_.paste_text(target_, "words")->restore, "restored");
  EXPECT_EQ(marker, std::string(native::kTransientMarkerValue));
}

TEST_F(TextDeliveryTest, OwnRestoredClipboardIsRestoredAgainOnTheNextPaste) {
  // Copied by the user only once. The second paste finds contents that the first restore wrote,
  // and it must treat them as the user's and not as its own leftovers, or "theirs" would be lost
  // after two pastes.
  clipboard_.other_app_copies({{"UTF8_STRING", "theirs"}});
  ASSERT_EQ(delivery_.paste_text(target_, "one")->restore, "restored");
  ASSERT_EQ(delivery_.paste_text(target_, "two")->restore, "restored");
  EXPECT_EQ(clipboard_text(), "theirs");
}

TEST_F(TextDeliveryTest, OversizedClipboardIsUnrestorableWithOneEvent) {
  // One byte over the cap, the smallest size that is refused.
  clipboard_.other_app_copies({{"UTF8_STRING", std::string(native::kSnapshotCap + 1, 'x')}});
  const auto outcome = delivery_.paste_text(target_, "small");
  ASSERT_TRUE(outcome.has_value());
  EXPECT_EQ(outcome->restore, "unrestorable");
  // Exactly one event, whose payload is the message as a JSON string. The paste itself still
  // succeeds.
  EXPECT_EQ(events_.payloads("clipboard-restore-failed"),
            std::vector<nlohmann::json>{std::string(kRestoreFailedMessage)});
}

TEST_F(TextDeliveryTest, UndeliverableTargetsLeaveTheTextOnTheClipboardOnBothPaths) {
  // The three flags are checked together in every case, so a reason that sets a second flag by
  // mistake is caught too.
  struct Case {
    std::string name;
    std::function<void()> arrange;
    std::string event;
    nlohmann::json payload;
    bool blocked, gone, lost;
  };
  const std::vector<Case> cases{
      {"untrusted", [this] { trust_.set_trusted(false); }, "paste-elevation-blocked",
       nlohmann::json{{"target_title", ""}}, true, false, false},
      {"gone", [this] { focus_.close_window(kWindow); }, "paste-target-gone", nullptr, false, true, false},
      {"focus lost",
       [this] {
         // The window is added again with its last field false, so it exists but cannot be brought
         // to the front. That makes this "focus lost" and not "gone".
         focus_.add_window(kWindow, {kPid, "Gedit", false});
         focus_.add_window(0x99, {77, "Other"});
         focus_.bring_front(0x99);
       },
       "paste-focus-lost", nullptr, false, false, true},
  };
  // Pasting and typing share these outcomes, so each case runs on both paths: six rounds in all.
  for (const bool typing : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name + (typing ? " (typing)" : " (paste)"));
      trust_.set_trusted(true);
      focus_.add_window(kWindow, {kPid, "Gedit"});
      focus_.set_identity(kPid, native::AppIdentity{"gedit", "Gedit"});
      focus_.bring_front(kWindow);
      // The event counts below are for one round only, so the events of earlier rounds are
      // dropped.
      events_.clear();
      clipboard_.other_app_copies({{"UTF8_STRING", "theirs"}});
      c.arrange();
      const auto outcome =
          typing ? delivery_.type_out_text(target_, "words") : delivery_.paste_text(target_, "words");
      // A target that cannot be reached is reported by a flag in a successful outcome. An error is
      // kept for keystrokes that fail.
      ASSERT_TRUE(outcome.has_value());
      EXPECT_EQ(outcome->blocked, c.blocked);
      EXPECT_EQ(outcome->target_gone, c.gone);
      EXPECT_EQ(outcome->focus_lost, c.lost);
      // No paste keys were pressed, so there is no read to report.
      EXPECT_FALSE(outcome->read.has_value());
      EXPECT_EQ(clipboard_text(), "words");
      EXPECT_EQ(events_.payloads(c.event), std::vector<nlohmann::json>{c.payload});
    }
  }
  // Checked once after all the rounds: not a single character reached a window.
  EXPECT_EQ(keys_.screen(), "");
}

TEST_F(TextDeliveryTest, TypingTypesAndLeavesTheClipboardAlone) {
  clipboard_.other_app_copies({{"UTF8_STRING", "theirs"}});
  // Characters outside ASCII must arrive whole, both the two-byte "ü" and "ß" and the three-byte
  // CJK ones.
  const auto outcome = delivery_.type_out_text(target_, "Grüße, 世界!");
  ASSERT_TRUE(outcome.has_value());
  EXPECT_EQ(keys_.screen(), "Grüße, 世界!");
  // Both fields stay unset because typing uses no clipboard; a value in either would mean that the
  // text had been pasted.
  EXPECT_FALSE(outcome->read.has_value());
  EXPECT_FALSE(outcome->restore.has_value());
  EXPECT_EQ(clipboard_text(), "theirs");
  EXPECT_EQ(keys_.pastes(), 0);
}

TEST_F(TextDeliveryTest, TypingThatFailsBeforeAnyKeystrokeFallsBackToPaste) {
  // With a limit of 0 the very first keystroke fails. Nothing is on the screen yet, so pasting the
  // whole text cannot double anything; the limit does not stop the paste keys.
  keys_.fail_after_actions(0);
  const auto outcome = delivery_.type_out_text(target_, "whole text");
  ASSERT_TRUE(outcome.has_value());
  EXPECT_EQ(outcome->read, "unknown");
  EXPECT_EQ(keys_.screen(), "whole text");
}

TEST_F(TextDeliveryTest, TypingThatFailsPartWayDoesNotPasteOnTopOfIt) {
  // Five keystrokes put "whole" on the screen and the sixth, the space, fails. A paste after that
  // would give "wholewhole text", so the call ends with an error instead.
  keys_.fail_after_actions(5);
  const auto outcome = delivery_.type_out_text(target_, "whole text");
  ASSERT_FALSE(outcome.has_value());
  EXPECT_EQ(outcome.error().kind(), TindlewickError::Kind::Paste);
  EXPECT_EQ(keys_.screen(), "whole");  // typed once, never pasted on top
  EXPECT_EQ(keys_.pastes(), 0);
  // The full text is left, not just the missing rest, so the user can replace the fragment with
  // it.
  EXPECT_EQ(clipboard_text(), "whole text");
}

TEST_F(TextDeliveryTest, SeparatorContinuesTheSameDictationOnly) {
  struct Case {
    std::string name;
    std::string previous;
    std::chrono::seconds after;
    std::int32_t pid;
    std::string next;
    std::string expected;
  };
  // A space is added after a letter, a full stop or an ellipsis, but not after a comma or a CJK
  // character, nor before punctuation or CJK. The time limit is exclusive: 89 s still continues
  // the dictation, 90 s does not. In the case with another pid the window number stays the same,
  // so the process alone breaks the link.
  const std::vector<Case> cases{
      {"sentence end, 10 s", "Done.", std::chrono::seconds(10), kPid, "Next", " Next"},
      {"word end", "and", std::chrono::seconds(1), kPid, "more", " more"},
      {"ellipsis", "so…", std::chrono::seconds(1), kPid, "yes", " yes"},
      {"89 s", "Done.", std::chrono::seconds(89), kPid, "Next", " Next"},
      {"90 s", "Done.", std::chrono::seconds(90), kPid, "Next", "Next"},
      {"another pid", "Done.", std::chrono::seconds(1), 77, "Next", "Next"},
      {"after CJK", "終わり", std::chrono::seconds(1), kPid, "Next", "Next"},
      {"CJK first", "Done.", std::chrono::seconds(1), kPid, "次", "次"},
      {"punctuation first", "Done.", std::chrono::seconds(1), kPid, ", and", ", and"},
      {"after a comma", "so,", std::chrono::seconds(1), kPid, "then", "then"},
  };
  for (const auto& c : cases) {
    // Recording directly needs no paste, and each record replaces the one before, so the cases do
    // not influence each other. The clock moves only afterwards, because the age counts from the
    // record.
    delivery_.record_delivery(DeliveryTarget{c.pid, "Gedit", kWindow}, c.previous);
    clock_.advance(c.after);
    EXPECT_EQ(delivery_.with_separator(target_, c.next), c.expected) << c.name;
  }
}

TEST_F(TextDeliveryTest, SecondPasteIntoTheSameWindowGetsOneLeadingSpace) {
  // Unlike above, nothing is recorded by hand: paste_text has to record its own delivery and apply
  // the separator itself. Ten seconds is well inside the limit.
  ASSERT_TRUE(delivery_.paste_text(target_, "First.").has_value());
  clock_.advance(std::chrono::seconds(10));
  ASSERT_TRUE(delivery_.paste_text(target_, "Second").has_value());
  EXPECT_EQ(keys_.screen(), "First. Second");
}

// A Return that was pressed is recorded as the last delivery, so the next text follows a line
// break and gets no space. One that was refused or failed leaves the earlier record standing, and
// the space comes as if no Return had been asked for.
TEST_F(TextDeliveryTest, TheSendCommandsReturnStartsANewLineWithoutALeadingSpace) {
  enum class Delivered { Pasted, Typed, LiveTyped };
  enum class Send { No, Pressed, RefusedNotFront, KeystrokeFailed };
  struct Case {
    std::string name;
    // What the previous dictation delivered (empty: nothing) and how.
    std::string previous;
    Delivered how;
    Send send;
    // The target's text once the next dictation, "Next", has been pasted.
    std::string screen;
  };
  // The "No" rows are the baseline for the others. After "Done." the next text becomes " Next";
  // with a pressed Return it stays "Next" on a new line; with a refused one it is " Next" again.
  const std::vector<Case> cases{
      {"full stop", "Done.", Delivered::Pasted, Send::No, "Done. Next"},
      {"full stop, sent", "Done.", Delivered::Pasted, Send::Pressed, "Done.\nNext"},
      {"full stop, Return refused", "Done.", Delivered::Pasted, Send::RefusedNotFront, "Done. Next"},
      {"full stop, Return failed", "Done.", Delivered::Pasted, Send::KeystrokeFailed, "Done. Next"},
      {"letter", "and", Delivered::Pasted, Send::No, "and Next"},
      {"letter, sent", "and", Delivered::Pasted, Send::Pressed, "and\nNext"},
      {"letter, Return refused", "and", Delivered::Pasted, Send::RefusedNotFront, "and Next"},
      {"comma", "so,", Delivered::Pasted, Send::No, "so,Next"},
      {"comma, sent", "so,", Delivered::Pasted, Send::Pressed, "so,\nNext"},
      {"wide", "終わり", Delivered::Pasted, Send::No, "終わりNext"},
      {"wide, sent", "終わり", Delivered::Pasted, Send::Pressed, "終わり\nNext"},
      {"nothing before", "", Delivered::Pasted, Send::No, "Next"},
      {"nothing before, sent", "", Delivered::Pasted, Send::Pressed, "\nNext"},
      {"typed", "Done.", Delivered::Typed, Send::No, "Done. Next"},
      {"typed, sent", "Done.", Delivered::Typed, Send::Pressed, "Done.\nNext"},
      {"typed, Return failed", "Done.", Delivered::Typed, Send::KeystrokeFailed, "Done. Next"},
      {"live typed", "Done.", Delivered::LiveTyped, Send::No, "Done. Next"},
      {"live typed, sent", "Done.", Delivered::LiveTyped, Send::Pressed, "Done.\nNext"},
      {"live typed, Return refused", "Done.", Delivered::LiveTyped, Send::RefusedNotFront, "Done. Next"},
  };
  constexpr std::uint64_t kOtherWindow = 0x99;
  focus_.add_window(kOtherWindow, {77, "Other"});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new keyboard and a new TextDelivery for each case, so neither the screen nor the last
    // delivery carries over. The clipboard, the clock and the windows are shared.
    test_support::FakeKeyInjector keys(trust_);
    keys.set_paste_source([this] { return clipboard_.other_app_reads(native::kTextType).value_or(""); });
    TextDelivery delivery(DeliveryServices{*state_, events_, clock_, clipboard_, keys, focus_, trust_});
    // A refused case leaves the other window in front, so the target is brought back before the
    // next one starts.
    focus_.bring_front(kWindow);
    if (!c.previous.empty()) {
      switch (c.how) {
        case Delivered::Pasted:
          ASSERT_TRUE(delivery.paste_text(target_, c.previous).has_value());
          break;
        case Delivered::Typed:
          ASSERT_TRUE(delivery.type_out_text(target_, c.previous).has_value());
          break;
        case Delivered::LiveTyped: {
          // Live typing typed all but the last character.
          const std::string typed = c.previous.substr(0, c.previous.size() - 1);
          keys.set_screen(typed);
          // The correction adds the missing last character and must record the whole text, since
          // the separator depends on how that text ends.
          ASSERT_TRUE(delivery.reconcile(target_, typed, c.previous).has_value());
          break;
        }
      }
    }
    switch (c.send) {
      case Send::No:
        break;
      case Send::Pressed:
        ASSERT_TRUE(delivery.press_enter_into_target(target_).has_value());
        break;
      case Send::RefusedNotFront:
        // The other window stays in front after the refusal, and the paste of "Next" below has to
        // bring the target forward itself.
        focus_.bring_front(kOtherWindow);
        ASSERT_FALSE(delivery.press_enter_into_target(target_).has_value());
        break;
      case Send::KeystrokeFailed:
        // The limit equals the number of actions made so far, so the Return is the first one to
        // fail.
        keys.fail_after_actions(keys.actions());
        ASSERT_FALSE(delivery.press_enter_into_target(target_).has_value());
        break;
    }
    clock_.advance(std::chrono::seconds(10));
    ASSERT_TRUE(delivery.paste_text(target_, "Next").has_value());
    EXPECT_EQ(keys.screen(), c.screen);
  }
}

TEST(OverrideMatching, NamesSuffixesAndTrimming) {
  struct Case {
    std::string exe;
    std::string key;
    bool matches;
  };
  // Case and outer blanks are ignored, the no-break space included, and an ending of ".exe" or
  // ".app" is dropped. The ending itself must be in lower case, so "firefox.APP" does not match,
  // and a mere beginning such as "fire" is not enough.
  const std::vector<Case> cases{
      {"firefox", "firefox", true},
      {"FireFox", "firefox", true},
      {"  firefox\u00A0", "firefox", true},
      {"firefox.exe", "firefox", true},
      {"firefox.app", "firefox", true},
      {"firefox.APP", "firefox", false},
      {"firefox.bin", "firefox", false},
      {"fire", "firefox", false},
      {"", "firefox", false},
  };
  for (const auto& c : cases) EXPECT_EQ(override_matches(c.exe, c.key), c.matches) << c.exe;
}

TEST_F(TextDeliveryTest, MethodComesFromOverridesThenTheKindOfTerminal) {
  EXPECT_FALSE(delivery_.should_type_out(target_));
  overrides({{"gedit.app", "type"}});
  EXPECT_TRUE(delivery_.should_type_out(target_));
  // "GEDIT" matches despite its case and comes before "gedit", so its "paste" decides and the
  // later "type" is never reached.
  overrides({{"other", "type"}, {"GEDIT", "paste"}, {"gedit", "type"}});
  EXPECT_FALSE(delivery_.should_type_out(target_));  // the first match wins

  struct Case {
    std::string window_class;
    bool typed;  // without an override
  };
  // Without an override only XTerm and URxvt are typed into; the other terminals are pasted into.
  const std::vector<Case> cases{
      {"XTerm", true},           {"URxvt", true},
      {"Gnome-terminal", false}, {"konsole", false},
      {"Alacritty", false},      {"kitty", false},
      {"Tilix", false},          {"Xfce4-terminal", false},
      {"Terminator", false},     {"org.wezfurlong.wezterm", false},
      {"foot", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.window_class);
    // The application name is "shell" in every case and target_ keeps its class "Gedit", so both
    // the choice and the override match must come from the class looked up here.
    focus_.set_identity(kPid, native::AppIdentity{"shell", c.window_class});
    overrides({});
    EXPECT_EQ(delivery_.should_type_out(target_), c.typed);
    // The override is tried in both directions, so for each class at least one of them goes
    // against the default.
    overrides({{c.window_class, "paste"}});
    EXPECT_FALSE(delivery_.should_type_out(target_));
    overrides({{c.window_class, "type"}});
    EXPECT_TRUE(delivery_.should_type_out(target_));
  }
  // An empty target has no process to look up and falls back to pasting.
  EXPECT_FALSE(delivery_.should_type_out(DeliveryTarget{}));
}

TEST_F(TextDeliveryTest, TerminalsPasteWithTheirOwnKeysOrGetLineBreaksAsSpaces) {
  struct Case {
    std::string name;
    std::string window_class;
    std::vector<PasteOverride> overrides;
    std::string screen;
    std::vector<native::PasteKeys> pastes;
    int returns;
  };
  using native::PasteKeys;
  // In a shell a typed Return runs the line, so "make" would start before the rest had arrived.
  // This text shows whether the break survives and by which keys it came.
  const std::string text = "make\nmake install";
  // Terminals that are pasted into get Ctrl+Shift+V with the line break intact. XTerm and URxvt
  // are typed into, so the break becomes a space and no Return is pressed. An explicit "type"
  // override is taken at its word: the text is typed as it is, with one Return.
  const std::vector<Case> cases{
      {"text editor", "Gedit", {}, text, {PasteKeys::CtrlV}, 0},
      {"GNOME Terminal", "Gnome-terminal", {}, text, {PasteKeys::CtrlShiftV}, 0},
      {"WezTerm", "org.wezfurlong.wezterm", {}, text, {PasteKeys::CtrlShiftV}, 0},
      {"GNOME Terminal told to paste",
       "Gnome-terminal",
       {{"gnome-terminal", "paste"}},
       text,
       {PasteKeys::CtrlShiftV},
       0},
      {"GNOME Terminal told to type", "Gnome-terminal", {{"gnome-terminal", "type"}}, text, {}, 1},
      {"xterm", "XTerm", {}, "make make install", {}, 0},
      {"URxvt", "URxvt", {}, "make make install", {}, 0},
      {"xterm told to type", "XTerm", {{"xterm", "type"}}, text, {}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto keys = std::make_unique<test_support::FakeKeyInjector>(trust_);
    keys->set_paste_source([this] { return clipboard_.other_app_reads(native::kTextType).value_or(""); });
    TextDelivery delivery(DeliveryServices{*state_, events_, clock_, clipboard_, *keys, focus_, trust_});
    focus_.set_identity(kPid, native::AppIdentity{"shell", c.window_class});
    const DeliveryTarget target{kPid, c.window_class, kWindow};
    overrides(c.overrides);
    // The caller asks should_type_out first and then picks the path, and the test follows the same
    // two steps.
    const auto outcome = delivery.should_type_out(target) ? delivery.type_out_text(target, text)
                                                          : delivery.paste_text(target, text);
    ASSERT_TRUE(outcome.has_value());
    EXPECT_EQ(keys->screen(), c.screen);
    EXPECT_EQ(keys->paste_keys(), c.pastes);
    EXPECT_EQ(keys->returns(), c.returns);
  }
}

TEST_F(TextDeliveryTest, LiveTypedTextIsCorrectedIntoATerminalWithoutRunningALine) {
  struct Case {
    std::string name;
    std::string window_class;
    std::vector<PasteOverride> overrides;
    std::string screen;
    int returns;
  };
  // Live typing typed the words; a replacement (or a rewrite) made two lines.
  const std::string typed = "git status, echo";
  // Where breaks become spaces, the final text is "git status echo done". It shares "git status"
  // with the typed text, so only ", echo" has to go and " echo done" is typed.
  const std::string final_text = "git status\necho done";
  // A correction is made with keystrokes even where a new text would be pasted, so GNOME Terminal
  // gets spaces here although its pastes keep the break. An override of "paste" does not change
  // that; only "type" lets the Return through.
  const std::vector<Case> cases{
      {"text editor", "Gedit", {}, final_text, 1},
      {"GNOME Terminal", "Gnome-terminal", {}, "git status echo done", 0},
      {"GNOME Terminal told to paste",
       "Gnome-terminal",
       {{"gnome-terminal", "paste"}},
       "git status echo done",
       0},
      {"xterm", "XTerm", {}, "git status echo done", 0},
      {"GNOME Terminal told to type", "Gnome-terminal", {{"gnome-terminal", "type"}}, final_text, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test_support::FakeKeyInjector keys(trust_);
    keys.set_screen(typed);
    TextDelivery delivery(DeliveryServices{*state_, events_, clock_, clipboard_, keys, focus_, trust_});
    // The target is the front window, with the class it was saved with.
    focus_.add_window(kWindow, {kPid, c.window_class});
    focus_.set_identity(kPid, native::AppIdentity{"shell", c.window_class});
    overrides(c.overrides);
    ASSERT_TRUE(delivery.reconcile(DeliveryTarget{kPid, c.window_class, kWindow}, typed, final_text));
    EXPECT_EQ(keys.screen(), c.screen);
    EXPECT_EQ(keys.returns(), c.returns);
  }
}

TEST(LineBreaksAsSpaces, EachLineBreakBecomesOneSpace) {
  struct Case {
    std::string text;
    std::string expected;
  };
  // "\r\n" counts as one break and gives one space, while "\n\n" gives two. Breaks at either end
  // are replaced and not trimmed, and tabs stay.
  const std::vector<Case> cases{
      {"one\ntwo", "one two"},      {"one\r\ntwo", "one two"},
      {"one\rtwo", "one two"},      {"one\n\ntwo", "one  two"},
      {"\nintro", " intro"},        {"end\n", "end "},
      {"no break", "no break"},     {"", ""},
      {"tab\tstays", "tab\tstays"}, {"über\n日本", "über 日本"},
  };
  for (const auto& c : cases) EXPECT_EQ(line_breaks_as_spaces(c.text), c.expected) << c.text;
}

TEST_F(TextDeliveryTest, FailedReconcilePutsTheFinalTextOnTheClipboardAndSaysSo) {
  keys_.set_screen("hello wor");
  focus_.add_window(0x99, {77, "Other"});
  focus_.bring_front(0x99);
  EXPECT_FALSE(delivery_.reconcile(target_, "hello wor", "Hello world.").has_value());
  // The refusal comes before any erasing, so the live text stays whole.
  EXPECT_EQ(keys_.screen(), "hello wor");
  EXPECT_EQ(clipboard_text(), "Hello world.");
  EXPECT_EQ(events_.payloads("paste-focus-lost").size(), 1u);

  // Because the first attempt left the screen as it was, the same arguments are still true and a
  // second call can succeed.
  focus_.bring_front(kWindow);
  ASSERT_TRUE(delivery_.reconcile(target_, "hello wor", "Hello world.").has_value());
  EXPECT_EQ(keys_.screen(), "Hello world.");
}

}  // namespace
}  // namespace tindlewick::paste
