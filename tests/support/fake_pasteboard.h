/*
 * Models the clipboard as one entry list plus flags for who wrote it and whether it was promised,
 * all guarded by one mutex. Successful writes, arming, restores and the other applications'
 * changes go through set_content, which advances count_. A promise, a settle or a restore takes
 * effect only while the count it carries still equals count_. A typical run arms a text, lets
 * other_app_reads raise renders_, passes the renders value from arm to wait_for_read, then settles
 * or restores with the change count from arm.
 */
#pragma once
// An in-memory clipboard with the contract of native::Pasteboard: every
// write and every other application's copy or clearing adds one to the
// change count; reads of a promised text by "another application" count as
// renders; waits for a read take their time from a Clock. Tests play the
// other applications through the other_app_* methods.

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <optional>

#include "core/clock.h"
#include "native/pasteboard.h"

namespace tindlewick::test_support {

class FakePasteboard final : public native::Pasteboard {
 public:
  // Without a clock, wait_for_read returns at once when nothing was read.
  explicit FakePasteboard(Clock* clock = nullptr) : clock_(clock) {}

  Result<std::int64_t> write_text(std::string_view text, native::Retention retention) override {
    std::lock_guard lock(mutex_);
    if (refuse_writes_) return std::unexpected(TindlewickError::io("the clipboard refused the items"));
    promise_.reset();
    set_content(text_item(text, retention), false, true);
    return count_;
  }

  Result<void> write_items(const native::PasteboardItems& items) override {
    std::lock_guard lock(mutex_);
    if (refuse_writes_) return std::unexpected(TindlewickError::io("the clipboard refused the items"));
    // An older promise_ may stay set here; set_content moves count_ past its change_count, so
    // snapshot no longer uses it.
    set_content(merge(items), false, true);
    return {};
  }

  std::int64_t change_count() override {
    std::lock_guard lock(mutex_);
    return count_;
  }

  Result<native::ArmedPromise> arm(std::string_view text) override {
    std::lock_guard lock(mutex_);
    if (refuse_writes_)
      return std::unexpected(TindlewickError::io("the clipboard refused the promised item"));
    // The baseline is taken under the same lock as the new content, so a read right after arming
    // is not missed: with 3 earlier renders, wait_for_read(3, limit) turns true once a read makes
    // it 4.
    const auto renders = renders_;
    set_content(text_item(text, native::Retention::Transient), true, true);
    // Must follow set_content, which advances count_: arming at count 4 records change_count 5,
    // the value that snapshot, settle and restore compare.
    promise_ = Promise{std::string(text), count_};
    return native::ArmedPromise{count_, renders};
  }

  std::uint64_t renders() override {
    std::lock_guard lock(mutex_);
    return renders_;
  }

  bool wait_for_read(std::uint64_t count, std::chrono::nanoseconds limit) override {
    {
      std::lock_guard lock(mutex_);
      if (renders_ != count) return true;
    }
    // Sleeps without the lock, so reads can happen meanwhile. A read does not cut the sleep short;
    // it shows in the second comparison.
    if (clock_ != nullptr) clock_->sleep_for(limit);
    std::lock_guard lock(mutex_);
    return renders_ != count;
  }

  void settle(std::string_view text, std::int64_t change_count) override {
    bool current;
    {
      std::lock_guard lock(mutex_);
      current = count_ == change_count;
    }
    // write_text takes the same non-recursive mutex, so the lock above has to end first. A stale
    // count writes nothing, and a refused write is dropped because settle has no result.
    if (current) (void)write_text(text, native::Retention::Kept);
  }

  Result<native::RestoreOutcome> restore(const native::PasteboardItems& items,
                                         std::int64_t change_count) override {
    std::lock_guard lock(mutex_);
    // Tested before refuse_writes_, so a stale count answers Superseded even while writes are
    // refused.
    if (count_ != change_count) return native::RestoreOutcome::Superseded;
    auto copy = items;
    // The empty test guards front(). The marker is added only when the first item lacks it; merge
    // later drops a second one from another item. Restoring no items adds no marker but still
    // advances the count.
    if (!copy.empty() && std::ranges::none_of(copy.front(), [](const native::PasteboardEntry& e) {
          return e.type == native::kTransientMarkerType;
        }))
      copy.front().push_back(
          {std::string(native::kTransientMarkerType), std::string(native::kTransientMarkerValue)});
    promise_.reset();
    if (refuse_writes_) return std::unexpected(TindlewickError::io("the clipboard refused the items"));
    set_content(merge(copy), false, true);
    return native::RestoreOutcome::Restored;
  }

  native::Snapshot snapshot() override {
    std::lock_guard lock(mutex_);
    ++snapshots_;
    // A current promise is answered from its own text, without the transient marker and without
    // counting as a render.
    if (promise_ && promise_->change_count == count_)
      return native::SnapshotItems{{{{std::string(native::kTextType), promise_->text}}}};
    if (silent_owner_) return native::SnapshotUnrestorable{std::string(native::kOwnerSilentReason)};
    if (content_.empty()) return native::SnapshotEmpty{};
    native::PasteboardItem answered;
    for (const auto& entry : content_)
      if (!unanswered(entry.type)) answered.push_back(entry);
    // Content whose types all go unanswered gives the same reason as a silent owner; with at least
    // one answered type, the snapshot is partial.
    if (answered.empty()) return native::SnapshotUnrestorable{std::string(native::kOwnerSilentReason)};
    std::uint64_t total = 0;
    for (const auto& entry : answered) total += entry.bytes.size();
    // The cap is inclusive: a total equal to kSnapshotCap still passes.
    if (total > native::kSnapshotCap)
      return native::SnapshotUnrestorable{std::string(native::kTooLargeReason)};
    // Another application's entries keep a transient marker if they have one. Content written
    // through this object loses it below, and has no unanswered types to filter because
    // set_content cleared that list.
    if (!ours_) return native::SnapshotItems{{answered}};
    native::PasteboardItem entries;
    for (const auto& entry : content_)
      if (entry.type != native::kTransientMarkerType) entries.push_back(entry);
    return native::SnapshotItems{{entries}};
  }

  // ---- other applications

  // Another application copies `entries`; requests for the `unanswered`
  // types are never answered (a snapshot leaves them out).
  void other_app_copies(native::PasteboardItem entries, std::vector<std::string> unanswered = {}) {
    std::lock_guard lock(mutex_);
    silent_owner_ = false;
    set_content(std::move(entries), false, false);
    // Assigned after set_content, which empties unanswered_.
    unanswered_ = std::move(unanswered);
  }
  // Another application takes the clipboard and never answers a reader.
  void other_app_owns_silently() {
    std::lock_guard lock(mutex_);
    set_content({}, false, false);
    // Set after set_content, which resets the flag when the content is not ours.
    silent_owner_ = true;
  }
  void other_app_clears() {
    std::lock_guard lock(mutex_);
    silent_owner_ = false;
    set_content({}, false, false);
  }
  // Another application reads one type; a text read of a promise counts.
  std::optional<std::string> other_app_reads(std::string_view type) {
    std::optional<std::string> out;
    {
      std::lock_guard lock(mutex_);
      // With duplicate types the last entry wins; other_app_copies does not merge its entries.
      for (const auto& entry : content_)
        if (entry.type == type && !unanswered(entry.type)) out = entry.bytes;
      // Each successful read of promised content counts, repeated ones too; reading the marker or
      // a missing type does not.
      if (out && promised_ && type != native::kTransientMarkerType) ++renders_;
    }
    rendered_.notify_all();
    return out;
  }
  std::vector<std::string> other_app_lists_types() {
    std::lock_guard lock(mutex_);
    std::vector<std::string> types;
    // Types that are never answered are listed too.
    for (const auto& entry : content_) types.push_back(entry.type);
    return types;
  }

  void refuse_writes(bool refuse) {
    std::lock_guard lock(mutex_);
    refuse_writes_ = refuse;
  }
  int snapshots() const {
    std::lock_guard lock(mutex_);
    return snapshots_;
  }

 private:
  struct Promise {
    std::string text;
    std::int64_t change_count;
  };

  static native::PasteboardItem text_item(std::string_view text, native::Retention retention) {
    native::PasteboardItem item{{std::string(native::kTextType), std::string(text)}};
    if (retention == native::Retention::Transient)
      item.push_back({std::string(native::kTransientMarkerType), std::string(native::kTransientMarkerValue)});
    return item;
  }
  static native::PasteboardItem merge(const native::PasteboardItems& items) {
    native::PasteboardItem out;
    // Flattens the items into one, keeping the first entry of each type: items {text "a"} and
    // {text "b", html} give text "a" and html.
    for (const auto& item : items)
      for (const auto& entry : item)
        if (std::ranges::none_of(out, [&](const native::PasteboardEntry& e) { return e.type == entry.type; }))
          out.push_back(entry);
    return out;
  }
  bool unanswered(std::string_view type) const {
    return std::ranges::find(unanswered_, type) != unanswered_.end();
  }
  // The caller must hold mutex_. The count goes up even for empty or identical content, and
  // promise_ is left alone.
  void set_content(native::PasteboardItem content, bool promised, bool ours) {
    content_ = std::move(content);
    unanswered_.clear();
    promised_ = promised;
    ours_ = ours;
    if (!ours) silent_owner_ = false;
    ++count_;
  }

  // Not owned; a non-null clock must outlive this object.
  Clock* clock_;
  mutable std::mutex mutex_;
  std::condition_variable rendered_;
  native::PasteboardItem content_;
  std::vector<std::string> unanswered_;  // types of content_ never answered
  bool promised_ = false;
  bool ours_ = false;
  bool silent_owner_ = false;
  bool refuse_writes_ = false;
  // Valid only while its change_count equals count_.
  std::optional<Promise> promise_;
  std::int64_t count_ = 0;
  std::uint64_t renders_ = 0;
  int snapshots_ = 0;
};

}  // namespace tindlewick::test_support
