#pragma once
// The clipboard as the paste path uses it: write plain text; offer text as a
// promise that is served only when an application asks for it, and learn
// when that happens; take a complete copy of whatever the clipboard holds;
// put such a copy back unless something new was copied meanwhile.
//
// On X11 this program becomes the owner of the CLIPBOARD selection and serves
// its content to readers on request, so every write is "served when asked";
// what distinguishes a promise is that its reads are counted. What is on the
// clipboard only for the moment of a paste (the promise, a transient text
// write, the previous clipboard put back) carries a transient marker, the
// target "x-kde-passwordManagerHint" with the value "secret", by which
// clipboard managers recognise data that is not a user copy and skip it.
// Text left there for the user is a plain copy that clipboard managers may
// keep (and keep after this program exits).
//
// The change count grows by one with every change of the clipboard's owner,
// ours and other applications' alike (X11 XFixes selection notifications).
//
// Every wait is bounded (SnapshotLimits): a format the owner does not answer
// in time is left out of the snapshot and the rest is kept; an owner that
// answers nothing makes the snapshot Unrestorable, never a hang.
//
// Threading: every method may be called from any thread; the X11
// implementation runs the clipboard owner on a thread of its own with its own
// display connection, and each call is carried out there and waited for.
// Methods never hold a lock of the caller's. Tests use
// tests/support/fake_pasteboard.h.

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/error.h"

namespace tindlewick::native {

// Clipboard type names (X11 target atoms).
inline constexpr std::string_view kTextType = "UTF8_STRING";
inline constexpr std::string_view kTransientMarkerType = "x-kde-passwordManagerHint";
inline constexpr std::string_view kTransientMarkerValue = "secret";

// The largest clipboard a snapshot copies: 64 MiB summed over all data.
inline constexpr std::uint64_t kSnapshotCap = 67'108'864;

// One (type name, bytes) pair of an item.
struct PasteboardEntry {
  std::string type;
  std::string bytes;
  bool operator==(const PasteboardEntry&) const = default;
};
// One item: its pairs in order. X11 has a single item per clipboard; several
// items written together are served as one, the first pair of a type winning.
using PasteboardItem = std::vector<PasteboardEntry>;
using PasteboardItems = std::vector<PasteboardItem>;

// What a snapshot found.
struct SnapshotEmpty {
  bool operator==(const SnapshotEmpty&) const = default;
};
struct SnapshotItems {
  PasteboardItems items;  // never empty
  bool operator==(const SnapshotItems&) const = default;
};
struct SnapshotUnrestorable {
  // "clipboard larger than 64 MB", "no clipboard type could be read" or
  // "the clipboard owner did not answer in time".
  std::string reason;
  bool operator==(const SnapshotUnrestorable&) const = default;
};
using Snapshot = std::variant<SnapshotEmpty, SnapshotItems, SnapshotUnrestorable>;

inline constexpr std::string_view kTooLargeReason = "clipboard larger than 64 MB";
inline constexpr std::string_view kNothingReadableReason = "no clipboard type could be read";
inline constexpr std::string_view kOwnerSilentReason = "the clipboard owner did not answer in time";

enum class RestoreOutcome { Restored, Superseded };

// What a text write is for, which decides whether it carries the transient
// marker.
enum class Retention {
  // On the clipboard for a paste, the previous clipboard put back after it:
  // marked, so clipboard managers skip it.
  Transient,
  // Left for the user to paste or keep: a plain copy.
  Kept,
};

// The result of arming a promise.
struct ArmedPromise {
  std::int64_t change_count = 0;   // after the promise was written
  std::uint64_t render_count = 0;  // read before it was written
};

// Bounds of the snapshot's waits: each answer of the owner (one type, one
// chunk of a large transfer) must come within `step`, or that type is left
// out; the whole snapshot ends within `total`, keeping what was read.
struct SnapshotLimits {
  std::chrono::milliseconds step{400};
  std::chrono::milliseconds total{2000};
  std::uint64_t cap = kSnapshotCap;  // a snapshot above it is Unrestorable
};

class Pasteboard {
 public:
  virtual ~Pasteboard() = default;

  // Writes `text` as a plain item, with the transient marker when it is
  // Transient, and forgets any promise. Returns the change count after the
  // write, or why it failed.
  virtual Result<std::int64_t> write_text(std::string_view text, Retention retention) = 0;

  // Writes the items (the transient marker is not added). Fails with "the
  // clipboard refused the items".
  virtual Result<void> write_items(const PasteboardItems& items) = 0;

  // The clipboard's change count now (every change by anyone seen so far).
  virtual std::int64_t change_count() = 0;

  // Offers `text` as a promise whose every read of a text type counts as one
  // render; replaces any earlier promise. Fails with "the clipboard refused
  // the promised item" and then holds no promise.
  virtual Result<ArmedPromise> arm(std::string_view text) = 0;

  // Reads of promised text so far; only grows.
  virtual std::uint64_t renders() = 0;

  // Waits until the render count differs from `count` or `limit` has passed;
  // true when it differs.
  virtual bool wait_for_read(std::uint64_t count, std::chrono::nanoseconds limit) = 0;

  // When the clipboard still holds the promise written at `change_count`,
  // replaces it by a plain write of `text` (reads no longer counted), Kept:
  // the text stays there for the user.
  virtual void settle(std::string_view text, std::int64_t change_count) = 0;

  // Puts `items` back (with the transient marker added to the first item)
  // unless the clipboard changed since `change_count`, and forgets any
  // promise. Fails with the write's error.
  virtual Result<RestoreOutcome> restore(const PasteboardItems& items, std::int64_t change_count) = 0;

  // A copy of everything the clipboard holds. While it still holds this
  // program's promise, that is the promised text alone, and the clipboard
  // itself is not read; content this program wrote comes without the
  // transient marker it added (a marker in a snapshot is another owner's).
  virtual Snapshot snapshot() = 0;
};

// The X11 CLIPBOARD owner, running on a thread of its own with its own
// display connection until it is destroyed (ownership ends with it). Fails
// with a clear text when there is no X display or it lacks XFixes.
Result<std::unique_ptr<Pasteboard>> make_x11_pasteboard(SnapshotLimits limits = {});

}  // namespace tindlewick::native
