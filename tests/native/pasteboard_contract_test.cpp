// One contract, two clipboards: the in-memory fake that the delivery tests
// rely on, and the X11 CLIPBOARD owner on the session's display, with
// another X client playing the other applications.

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "native/pasteboard.h"
#include "support/desktop/x11_desktop.h"
#include "support/fake_pasteboard.h"

namespace tindlewick::native {
namespace {

using Entries = std::vector<std::pair<std::string, std::string>>;

// Another application on the same clipboard.
class OtherApp {
 public:
  virtual ~OtherApp() = default;
  virtual void copies(const Entries& entries) = 0;
  // Copies `entries` but never answers a request for the `unanswered` types.
  virtual void copies_answering_not(const Entries& entries, const std::vector<std::string>& unanswered) = 0;
  // An empty optional means the clipboard gave nothing for this type. The kept case relies on it
  // to show that the marker is absent.
  virtual std::optional<std::string> reads(const std::string& type) = 0;
  virtual std::vector<std::string> lists() = 0;
  virtual void clears() = 0;
  // Takes the clipboard without answering requests, which leads a snapshot to report the owner as
  // silent.
  virtual void owns_silently() = 0;
};

// Plays the other application on the very board object the test drives through Pasteboard, so both
// sides see one state without a display.
class FakeOther final : public OtherApp {
 public:
  explicit FakeOther(test_support::FakePasteboard& board) : board_(board) {}
  void copies(const Entries& entries) override {
    // All entries become formats of one item, in the order given. Snapshots are compared with that
    // order, so it has to be kept.
    PasteboardItem item;
    for (const auto& [type, bytes] : entries) item.push_back({type, bytes});
    board_.other_app_copies(item);
  }
  void copies_answering_not(const Entries& entries, const std::vector<std::string>& unanswered) override {
    PasteboardItem item;
    for (const auto& [type, bytes] : entries) item.push_back({type, bytes});
    board_.other_app_copies(item, unanswered);
  }
  std::optional<std::string> reads(const std::string& type) override { return board_.other_app_reads(type); }
  std::vector<std::string> lists() override { return board_.other_app_lists_types(); }
  void clears() override { board_.other_app_clears(); }
  void owns_silently() override { board_.other_app_owns_silently(); }

 private:
  // Borrowed, not owned: the board has to outlive this object. Parts arranges that.
  test_support::FakePasteboard& board_;
};

class X11Other final : public OtherApp {
 public:
  void copies(const Entries& entries) override { app_.own(entries); }
  void copies_answering_not(const Entries& entries, const std::vector<std::string>& unanswered) override {
    app_.own(entries, unanswered);
  }
  std::optional<std::string> reads(const std::string& type) override { return app_.read(type); }
  std::vector<std::string> lists() override { return app_.targets(); }
  void clears() override { app_.clear(); }
  void owns_silently() override { app_.own_silently(); }

 private:
  test_support::desktop::OtherClipboardApp app_;
};

// Members are destroyed in reverse order, so `other` goes before `board`. FakeOther holds a
// reference to the board, so swapping the two fields would leave that reference dangling during
// destruction.
struct Parts {
  std::unique_ptr<Pasteboard> board;
  std::unique_ptr<OtherApp> other;
};

// One clipboard implementation to test. `make` is called from SetUp, so a test starts with a new
// board and a new other application, and nothing is built for a test that is skipped.
struct Kind {
  std::string name;
  bool needs_display;
  std::function<Parts(SnapshotLimits)> make;
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Kind.
// Without it, failure output would show the raw bytes of the struct.
void PrintTo(const Kind& kind, std::ostream* os) { *os << kind.name; }

class PasteboardContract : public ::testing::TestWithParam<Kind> {
 protected:
  // The display check must come before `make`, because the X11 factory throws when it cannot get a
  // board. GTEST_SKIP returns from SetUp at once, and GoogleTest then leaves out the test body, so
  // the null pointers are not used.
  void SetUp() override {
    if (GetParam().needs_display && !test_support::desktop::display_available())
      GTEST_SKIP() << "no X display: run through scripts/test-session.sh";
    // 200 ms is the wait for one format and 800 ms the wait for a whole snapshot. Two silent
    // formats cost about 400 ms, which leaves time to read the others.
    setup_ = GetParam().make(SnapshotLimits{std::chrono::milliseconds(200), std::chrono::milliseconds(800)});
    board_ = setup_.board.get();
    other_ = setup_.other.get();
  }
  Parts setup_;
  // This pointer and the next are shortcuts into `setup_`, which owns the objects.
  Pasteboard* board_ = nullptr;
  OtherApp* other_ = nullptr;
};

// The explicit length 8 takes the signature without the terminating zero, and 300 filler bytes
// make 308 in all. The first byte is not valid UTF-8 on its own, so handling the picture as text
// would damage it.
const std::string kPng = std::string("\x89PNG\r\n\x1a\n", 8) + std::string(300, '\x07');

TEST_P(PasteboardContract, WrittenTextIsReadByOthersMarkedOnlyWhenTransient) {
  struct Case {
    Retention retention;
    bool marked;
  };
  for (const auto& c : {Case{Retention::Transient, true}, Case{Retention::Kept, false}}) {
    SCOPED_TRACE(c.marked ? "transient" : "kept");
    // Taken before the write, so that the count returned by write_text can be shown to have grown.
    // The board must then report that same count as current, since later calls compare against it.
    const auto before = board_->change_count();
    const auto written = board_->write_text("Grüße, 世界 ✓", c.retention);
    ASSERT_TRUE(written) << written.error().message();
    EXPECT_GT(*written, before);
    EXPECT_EQ(board_->change_count(), *written);
    EXPECT_EQ(other_->reads("UTF8_STRING"), "Grüße, 世界 ✓");
    const auto types = other_->lists();
    EXPECT_EQ(std::ranges::find(types, std::string(kTransientMarkerType)) != types.end(), c.marked);
    // The listing and the content are checked separately: a transient copy lists the marker and
    // answers it with "secret", while a kept one does neither.
    EXPECT_EQ(other_->reads(std::string(kTransientMarkerType)),
              c.marked ? std::optional<std::string>("secret") : std::nullopt);
  }
}

TEST_P(PasteboardContract, EachTextReadOfAPromiseIsCountedAndListingTypesIsNot) {
  // `render_count` is the baseline for counting reads of this promise, and wait_for_read waits for
  // the count to pass it. With no reader yet, the 30 ms wait has to end in false.
  const auto armed = board_->arm("promised words");
  ASSERT_TRUE(armed) << armed.error().message();
  EXPECT_EQ(board_->renders(), armed->render_count);
  EXPECT_FALSE(board_->wait_for_read(armed->render_count, std::chrono::milliseconds(30)));

  // A paste target may look at the offered types without taking the text. If listing counted as a
  // read, the promise would look consumed too early.
  other_->lists();
  EXPECT_EQ(board_->renders(), armed->render_count);
  EXPECT_EQ(other_->reads("UTF8_STRING"), "promised words");
  // The read has already happened here, so this also shows that a read made before the wait began
  // is noticed. The count then stands exactly one above the baseline.
  EXPECT_TRUE(board_->wait_for_read(armed->render_count, std::chrono::milliseconds(1000)));
  EXPECT_EQ(board_->renders(), armed->render_count + 1);
}

TEST_P(PasteboardContract, AnotherApplicationsClipboardIsCopiedAndPutBackWithTheMarker) {
  other_->copies({{"image/png", kPng}, {"UTF8_STRING", "caption"}});
  const auto snapshot = board_->snapshot();
  // One item with two formats, in the order the other application offered them.
  const PasteboardItems expected{{{"image/png", kPng}, {"UTF8_STRING", "caption"}}};
  ASSERT_EQ(snapshot, Snapshot(SnapshotItems{expected}));

  const auto armed = board_->arm("dictated text");
  ASSERT_TRUE(armed);
  EXPECT_EQ(other_->reads("UTF8_STRING"), "dictated text");
  // The change count from `arm` tells restore which clipboard state it may replace. Nobody has
  // copied since, so the old contents go back.
  const auto restored = board_->restore(expected, armed->change_count);
  ASSERT_TRUE(restored) << restored.error().message();
  EXPECT_EQ(*restored, RestoreOutcome::Restored);

  EXPECT_EQ(other_->reads("image/png"), kPng);
  EXPECT_EQ(other_->reads("UTF8_STRING"), "caption");
  // The other application offered no marker. It is added by the restore, so the contents put back
  // are marked as transient.
  EXPECT_EQ(other_->reads(std::string(kTransientMarkerType)), "secret");
}

TEST_P(PasteboardContract, ACopyByAnotherApplicationDuringThePasteSupersedesTheRestore) {
  other_->copies({{"UTF8_STRING", "before"}});
  const auto snapshot = board_->snapshot();
  ASSERT_TRUE(std::holds_alternative<SnapshotItems>(snapshot));
  const auto armed = board_->arm("dictated");
  ASSERT_TRUE(armed);
  // This copy lands between arm and restore, so the armed change count is no longer current.
  // Putting "before" back now would destroy what the user has just copied.
  other_->copies({{"UTF8_STRING", "copied meanwhile"}});

  const auto restored = board_->restore(std::get<SnapshotItems>(snapshot).items, armed->change_count);
  // Being superseded is a successful result with its own outcome, not an error.
  ASSERT_TRUE(restored);
  EXPECT_EQ(*restored, RestoreOutcome::Superseded);
  EXPECT_EQ(other_->reads("UTF8_STRING"), "copied meanwhile");
}

TEST_P(PasteboardContract, WhileOurPromiseIsCurrentTheSnapshotIsItsTextAndReadsNothing) {
  const auto armed = board_->arm("first transcript");
  ASSERT_TRUE(armed);
  // The innermost braces are one format, the next pair one item and the outer pair the list of
  // items. The text comes back as an ordinary UTF8_STRING entry.
  EXPECT_EQ(board_->snapshot(), Snapshot(SnapshotItems{{{{"UTF8_STRING", "first transcript"}}}}));
  // Had the snapshot counted as a read, a paste waiting on this promise would take it for the
  // target's read.
  EXPECT_EQ(board_->renders(), armed->render_count);
}

TEST_P(PasteboardContract, AClipboardWithoutOwnerIsEmpty) {
  other_->clears();
  EXPECT_EQ(board_->snapshot(), Snapshot(SnapshotEmpty{}));
}

TEST_P(PasteboardContract, SettleTurnsACurrentPromiseIntoPlainTextAndLeavesANewerCopyAlone) {
  auto armed = board_->arm("kept text");
  ASSERT_TRUE(armed);
  // Settling replaces the promise only while its change count is current. Reads of the resulting
  // plain text are no longer counted, so the read below leaves `renders` at the armed value.
  board_->settle("kept text", armed->change_count);
  EXPECT_EQ(other_->reads("UTF8_STRING"), "kept text");
  EXPECT_EQ(board_->renders(), armed->render_count);
  // Left for the user: a plain copy clipboard managers may keep.
  const auto types = other_->lists();
  EXPECT_EQ(std::ranges::find(types, std::string(kTransientMarkerType)), types.end());

  armed = board_->arm("second");
  ASSERT_TRUE(armed);
  // The newer copy makes the second armed count stale, so settle must leave "theirs" in place.
  other_->copies({{"UTF8_STRING", "theirs"}});
  board_->settle("second", armed->change_count);
  EXPECT_EQ(other_->reads("UTF8_STRING"), "theirs");
}

TEST_P(PasteboardContract, AnOwnerThatNeverAnswersMakesTheSnapshotUnrestorable) {
  other_->owns_silently();
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(board_->snapshot(), Snapshot(SnapshotUnrestorable{std::string(kOwnerSilentReason)}));
  // The bound is far above the 800 ms limit, so it catches a snapshot that hangs without failing
  // on a slow machine.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
}

TEST_P(PasteboardContract, FormatsTheOwnerNeverAnswersAreLeftOutAndTheRestIsKept) {
  struct Case {
    std::string name;
    Entries entries;
    std::vector<std::string> unanswered;
    Snapshot expected;
  };
  // A silent format is dropped and the others keep their order: html, png and text with html
  // silent gives png and text. When nothing at all could be read, the result is Unrestorable with
  // the same reason as for a wholly silent owner, not an empty list of items.
  const std::vector<Case> cases{
      {"one format silent",
       {{"text/html", "<b>caption</b>"}, {"image/png", kPng}, {"UTF8_STRING", "caption"}},
       {"text/html"},
       SnapshotItems{{{{"image/png", kPng}, {"UTF8_STRING", "caption"}}}}},
      {"two formats silent",
       {{"UTF8_STRING", "caption"}, {"text/html", "<b>caption</b>"}, {"text/rtf", "{caption}"}},
       {"text/html", "text/rtf"},
       SnapshotItems{{{{"UTF8_STRING", "caption"}}}}},
      {"every format silent",
       {{"text/html", "<b>caption</b>"}, {"UTF8_STRING", "caption"}},
       {"text/html", "UTF8_STRING"},
       SnapshotUnrestorable{std::string(kOwnerSilentReason)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    other_->copies_answering_not(c.entries, c.unanswered);
    const auto start = std::chrono::steady_clock::now();
    const auto snapshot = board_->snapshot();
    EXPECT_EQ(snapshot, c.expected);
    // Within the snapshot's total wait (800 ms here), with room for a busy machine.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
    // The case with every format silent has nothing to put back, so it ends here.
    if (!std::holds_alternative<SnapshotItems>(snapshot)) continue;
    const auto armed = board_->arm("dictated");
    ASSERT_TRUE(armed);
    ASSERT_EQ(board_->restore(std::get<SnapshotItems>(snapshot).items, armed->change_count),
              RestoreOutcome::Restored);
    // Both cases that get this far kept their "caption" text, so one check serves for them.
    EXPECT_EQ(other_->reads("UTF8_STRING"), "caption");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Clipboards, PasteboardContract,
    ::testing::Values(Kind{"fake", false,
                           [](SnapshotLimits) {
                             auto board = std::make_unique<test_support::FakePasteboard>();
                             // The reference is taken before `board` is moved into Parts. Moving a
                             // unique_ptr leaves the object where it is, so the reference stays
                             // valid.
                             auto other = std::make_unique<FakeOther>(*board);
                             return Parts{std::move(board), std::move(other)};
                           }},
                      Kind{"x11", true,
                           [](SnapshotLimits limits) {
                             auto board = make_x11_pasteboard(limits);
                             // ASSERT macros need a function returning void, so a failure is
                             // reported by throwing. GoogleTest turns the exception from SetUp
                             // into a failed test.
                             if (!board) throw std::runtime_error(board.error().message());
                             return Parts{std::move(*board), std::make_unique<X11Other>()};
                           }}),
    [](const ::testing::TestParamInfo<Kind>& info) { return info.param.name; });

}  // namespace
}  // namespace tindlewick::native
