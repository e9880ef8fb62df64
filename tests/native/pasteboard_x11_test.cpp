// What only the X11 clipboard owner does: large transfers in chunks (INCR)
// both ways, the size cap, picture conversions left out of a snapshot, and
// the snapshot's waits for an owner that leaves formats unanswered.

#include <gtest/gtest.h>

#include "native/pasteboard.h"
#include "support/desktop/x11_desktop.h"

namespace tindlewick::native {
namespace {

using test_support::desktop::OtherClipboardApp;

class X11Pasteboard : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!test_support::desktop::display_available()) GTEST_SKIP() << "no X display";
  }
  // Without arguments the board gets the default limits; tests about waits or size pass their own.
  // It throws because ASSERT macros cannot be used in a function that returns a value.
  std::unique_ptr<Pasteboard> make(SnapshotLimits limits = {}) {
    auto board = make_x11_pasteboard(limits);
    if (!board) throw std::runtime_error(board.error().message());
    return std::move(*board);
  }
};

// Fills a buffer with bytes that depend on their position, so lost, repeated or swapped chunks
// show up in a comparison. The i / 7 term breaks the plain 256-byte repeat: byte 7 is (917 + 1) &
// 0xFF = 150, where it would otherwise be 149.
std::string pattern(std::size_t size) {
  std::string out(size, '\0');
  for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<char>((i * 131 + i / 7) & 0xFF);
  return out;
}

TEST_F(X11Pasteboard, LargeClipboardsTravelInChunksBothWays) {
  auto board = make();
  OtherClipboardApp other;
  // 3 MiB plus 17 is 3145745 bytes. The odd remainder leaves a short last chunk when the chunk
  // size is a power of two.
  const auto big = pattern(3 * 1024 * 1024 + 17);
  other.own({{"application/x-test", big}, {"UTF8_STRING", "small"}});

  const auto snapshot = board->snapshot();
  ASSERT_TRUE(std::holds_alternative<SnapshotItems>(snapshot));
  const auto& items = std::get<SnapshotItems>(snapshot).items;
  ASSERT_EQ(items.size(), 1u);
  ASSERT_EQ(items[0].size(), 2u);
  EXPECT_EQ(items[0][0].type, "application/x-test");
  // Compared inside EXPECT_TRUE so that a mismatch does not print megabytes of binary data.
  EXPECT_TRUE(items[0][0].bytes == big);

  const auto armed = board->arm("x");
  ASSERT_TRUE(armed);
  // Restoring turns the transfer round: the board now serves the large data and the other client
  // reads it.
  ASSERT_EQ(board->restore(items, armed->change_count), RestoreOutcome::Restored);
  const auto back = other.read("application/x-test");
  ASSERT_TRUE(back);
  EXPECT_TRUE(*back == big);
}

TEST_F(X11Pasteboard, AClipboardOfExactlyTheCapIsCopiedAndOneByteMoreIsNot) {
  // The cap covers the formats together: (524288 - 100) + 100 is exactly the cap and is accepted,
  // while 101 in the second format makes one byte more and refuses the whole snapshot.
  const std::uint64_t cap = 512 * 1024;
  auto board = make(SnapshotLimits{std::chrono::milliseconds(400), std::chrono::milliseconds(2000), cap});
  OtherClipboardApp other;
  other.own({{"application/x-a", pattern(cap - 100)}, {"application/x-b", pattern(100)}});
  EXPECT_TRUE(std::holds_alternative<SnapshotItems>(board->snapshot()));
  other.own({{"application/x-a", pattern(cap - 100)}, {"application/x-b", pattern(101)}});
  EXPECT_EQ(board->snapshot(), Snapshot(SnapshotUnrestorable{std::string(kTooLargeReason)}));
}

TEST_F(X11Pasteboard, OtherPictureConversionsAreLeftOutBesidePng) {
  auto board = make();
  OtherClipboardApp other;
  other.own({{"image/bmp", pattern(4000)},
             {"image/png", "png"},
             {"image/tiff", "tiff"},
             {"text/html", "<b>x</b>"}});
  const auto snapshot = board->snapshot();
  const PasteboardItems expected{{{"image/png", "png"}, {"text/html", "<b>x</b>"}}};
  EXPECT_EQ(snapshot, Snapshot(SnapshotItems{expected}));
  // The BMP is offered first, yet it was not even requested. The snapshot therefore decides from
  // the list of types, before any data moves. HTML is no picture and stays.
  EXPECT_EQ(other.served("image/bmp"), 0);
}

TEST_F(X11Pasteboard, SilentFormatsUseUpTheTotalWaitAndWhatWasReadBeforeIsKept) {
  // Each silent format costs one step (200 ms): the fourth reaches the total
  // (700 ms), so the picture after it is never asked for.
  auto board = make(SnapshotLimits{std::chrono::milliseconds(200), std::chrono::milliseconds(700)});
  OtherClipboardApp other;
  // The order matters: the caption comes before the silent formats, so it is already read when the
  // time runs out.
  other.own({{"UTF8_STRING", "caption"},
             {"text/x-a", "a"},
             {"text/x-b", "b"},
             {"text/x-c", "c"},
             {"text/x-d", "d"},
             {"image/png", "png"}},
            {"text/x-a", "text/x-b", "text/x-c", "text/x-d"});
  const auto start = std::chrono::steady_clock::now();
  const auto snapshot = board->snapshot();
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(snapshot, Snapshot(SnapshotItems{{{{"UTF8_STRING", "caption"}}}}));
  EXPECT_EQ(other.served("image/png"), 0);
  // The lower bound shows that the whole wait was really used; a snapshot that gave up at the
  // first silent format would finish sooner.
  EXPECT_GE(took, std::chrono::milliseconds(700));
  EXPECT_LT(took, std::chrono::seconds(3));
}

TEST_F(X11Pasteboard, OurTextIsServedUnderEveryUsualTextTarget) {
  auto board = make();
  ASSERT_TRUE(board->write_text("café ✓", Retention::Kept));
  OtherClipboardApp other;
  EXPECT_EQ(other.read("text/plain;charset=utf-8"), "café ✓");
  EXPECT_EQ(other.read("TEXT"), "café ✓");
  // STRING is Latin-1 by X convention: é becomes the single byte E9, and the check mark, which
  // Latin-1 lacks, becomes a question mark.
  EXPECT_EQ(other.read("STRING"), "caf\xE9 ?");
}

}  // namespace
}  // namespace tindlewick::native
