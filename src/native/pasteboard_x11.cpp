// The X11 CLIPBOARD owner. One thread owns a display connection and a hidden
// window: it takes ownership of CLIPBOARD when asked to write, answers every
// reader's SelectionRequest (large data through the INCR protocol), counts the
// reads of a promise, counts every change of owner through XFixes, and reads
// other owners' data for snapshots. Public calls are carried out on that
// thread; waiting for the promise to be read happens on the caller's thread,
// so the owner keeps serving meanwhile.

#include <fcntl.h>
#include <fmt/format.h>
#include <poll.h>
#include <unicode/utf8.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <thread>

#include "core/logging.h"
#include "core/thread_guard.h"
#include "native/pasteboard.h"
#include "native/x11_connection.h"

// Xlib last: its macros (None, Always, Status, Success) clash with names in our headers.
// clang-format off
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>
// clang-format on

namespace tindlewick::native {
namespace {

using namespace std::chrono_literals;
using SteadyTime = std::chrono::steady_clock::time_point;

TW_LOGGER("tindlewick_lib::native::pasteboard");

// Data above this size is sent in chunks of this size (INCR).
constexpr std::size_t kIncrChunk = 256 * 1024;
// A reader that stops taking chunks is given up after this long.
constexpr auto kIncrSendTimeout = 5s;
// How long the owner's thread waits for the server to confirm a change of
// owner it made itself.
constexpr auto kOwnChangeWait = 1s;
// A caller's wait for the owner's thread; every job there is bounded well
// below it.
constexpr auto kCallBound = 15s;
// Properties of our window that other owners' data is read into, used in
// turn: after a format was given up, a late answer to it may still land in
// the property it was asked into, so the next format is read into another.
constexpr std::size_t kReadProperties = 8;

// Targets that describe the selection rather than hold data.
bool is_meta_target(std::string_view name) {
  return name == "TARGETS" || name == "MULTIPLE" || name == "TIMESTAMP" || name == "DELETE" ||
         name == "SAVE_TARGETS" || name == "INSERT_SELECTION" || name == "INSERT_PROPERTY" ||
         name == "TEXT";  // TEXT is an alias answered in another target's encoding
}

// Decides which pairs of a written item are flagged as text when content_of_items builds its
// content. The prefix test also takes in types with parameters, such as
// "text/plain;charset=utf-8".
bool is_text_target(std::string_view name) {
  return name == "UTF8_STRING" || name == "STRING" || name == "TEXT" || name == "COMPOUND_TEXT" ||
         name.starts_with("text/plain");
}

// Makes the bytes for the STRING target, which is Latin-1 by convention. U8_NEXT moves `i` past
// one character and yields a negative value for malformed input. Code points up to 0xFF become one
// byte and everything else becomes '?'. So "é€", the bytes C3 A9 E2 82 AC, turns into E9 3F.
std::string utf8_to_latin1(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::int32_t i = 0;
  const auto length = static_cast<std::int32_t>(text.size());
  while (i < length) {
    UChar32 c;
    U8_NEXT(text.data(), i, length, c);
    out.push_back(c >= 0 && c <= 0xFF ? static_cast<char>(c) : '?');
  }
  return out;
}

// One target the owner answers.
struct Served {
  // The target is what a reader asks for, the type is what the answer is labelled with. They
  // differ for TEXT, which is asked for as TEXT and answered as UTF8_STRING.
  Atom target;
  Atom type;
  // Shared, so that a chunked transfer in progress keeps its bytes alive after the clipboard
  // content has been replaced or dropped.
  std::shared_ptr<const std::string> bytes;
  // Whether a read of this target counts as a render while the content is a promise.
  bool text;
};

// What this program offers while it owns the clipboard.
struct Content {
  std::vector<Served> served;
  PasteboardItem entries;  // as written, for our own snapshots
  bool promise = false;
  // Server time at which ownership was requested. serve() refuses requests stamped earlier than
  // this, since they were meant for the previous owner.
  Time since = CurrentTime;
};

// One large answer being handed to one reader. It moves on by a chunk each time the reader deletes
// the property, and is identified by the pair of requestor window and property.
struct IncrSend {
  Window requestor;
  Atom property;
  Atom type;
  std::shared_ptr<const std::string> bytes;
  std::size_t offset = 0;
  bool finished = false;  // the closing empty chunk is written
  // Renewed with every chunk, so it limits the reader's silence and not the length of the whole
  // transfer.
  SteadyTime deadline;
};

class X11Pasteboard final : public Pasteboard {
 public:
  X11Pasteboard(std::unique_ptr<x11::Connection> connection, int xfixes_event_base, SnapshotLimits limits)
      : conn_(std::move(connection)),
        dpy_(conn_->display()),
        xfixes_event_base_(xfixes_event_base),
        limits_(limits) {
    win_ = XCreateSimpleWindow(dpy_, DefaultRootWindow(dpy_), -10, -10, 1, 1, 0, 0, 0);
    // Both server_time() and the reading of chunked data wait for property changes on this window.
    // Without this mask those waits would run into their time limits.
    XSelectInput(dpy_, win_, PropertyChangeMask);
    clipboard_ = conn_->atom("CLIPBOARD");
    targets_ = conn_->atom("TARGETS");
    timestamp_ = conn_->atom("TIMESTAMP");
    incr_ = conn_->atom("INCR");
    utf8_ = conn_->atom("UTF8_STRING");
    for (std::size_t i = 0; i < kReadProperties; ++i)
      read_properties_[i] = conn_->atom(fmt::format("_TINDLEWICK_CLIPBOARD_READ_{}", i));
    read_property_ = read_properties_[0];
    time_property_ = conn_->atom("_TINDLEWICK_TIME");
    // Three kinds of notice are needed: a new owner, an owner whose window was destroyed, and an
    // owner whose client went away. With the first alone, a clipboard that became empty because
    // its owner exited would not move the change count.
    XFixesSelectSelectionInput(dpy_, win_, clipboard_,
                               XFixesSetSelectionOwnerNotifyMask | XFixesSelectionWindowDestroyNotifyMask |
                                   XFixesSelectionClientCloseNotifyMask);
    XSync(dpy_, False);
    // Without a pipe both ends are -1: wake() then does nothing, poll ignores the negative
    // descriptor, and queued jobs are picked up when poll returns for another reason or times out.
    if (::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) wake_[0] = wake_[1] = -1;
    // Started last, because from here until the join in the destructor the display connection and
    // the unguarded members belong to this thread.
    thread_ = std::thread([this] { run_guarded("clipboard thread", [this] { thread_main(); }); });
  }

  ~X11Pasteboard() override {
    // The flag is set before the wake-up so that the woken loop sees it. The join has to come
    // before any further use of the display or the closing of the pipe, as the thread uses both.
    stop_.store(true);
    wake();
    thread_.join();
    XDestroyWindow(dpy_, win_);
    XSync(dpy_, False);
    if (wake_[0] >= 0) ::close(wake_[0]);
    if (wake_[1] >= 0) ::close(wake_[1]);
  }

  Result<std::int64_t> write_text(std::string_view text, Retention retention) override {
    // The text is copied into the job. If the wait in call() times out, the caller returns while
    // the job is still queued or running, and a view of the caller's buffer would then dangle.
    return call([this, t = std::string(text), retention] { return write_text_here(t, retention); },
                [] { return Result<std::int64_t>(std::unexpected(stalled())); });
  }

  Result<void> write_items(const PasteboardItems& items) override {
    return call(
        [this, items]() -> Result<void> {
          // promise_ is not cleared here. A successful write raises changes_, so an older
          // promise's change_count no longer matches and snapshot_here passes it by.
          if (!take_ownership(content_of_items(items, false))) return std::unexpected(refused_items());
          return {};
        },
        [] { return Result<void>(std::unexpected(stalled())); });
  }

  std::int64_t change_count() override {
    // The fallback is -1, which no real count equals: changes_ starts at 0 and only grows. Handed
    // on to settle or restore, it therefore leaves the clipboard alone.
    return call(
        [this] {
          sync_changes();
          return changes_;
        },
        [] { return std::int64_t{-1}; });
  }

  Result<ArmedPromise> arm(std::string_view text) override {
    return call(
        [this, t = std::string(text)]() -> Result<ArmedPromise> {
          // The count is not known until ownership is taken, so -1 stands in and matches no state
          // of the clipboard.
          promise_ = Promise{t, -1};
          // Read before ownership is taken, because readers may already be served inside
          // take_ownership. If the count is 4 here and such a reader raises it to 5,
          // wait_for_read(4, ...) returns at once and the early read is not missed.
          const auto render_count = renders();
          auto count = take_ownership(content_of_text(t, true, Retention::Transient));
          if (!count) {
            promise_.reset();
            return std::unexpected(TindlewickError::io("the clipboard refused the promised item"));
          }
          if (promise_) promise_->change_count = *count;
          return ArmedPromise{*count, render_count};
        },
        [] { return Result<ArmedPromise>(std::unexpected(stalled())); });
  }

  std::uint64_t renders() override {
    std::lock_guard lock(renders_mutex_);
    return renders_;
  }

  bool wait_for_read(std::uint64_t count, std::chrono::nanoseconds limit) override {
    std::unique_lock lock(renders_mutex_);
    // The condition is tested under the lock before the first sleep and after each wake-up, so a
    // read that came before this call is seen at once and a spurious wake-up does not end the
    // wait.
    rendered_.wait_for(lock, limit, [&] { return renders_ != count; });
    return renders_ != count;
  }

  void settle(std::string_view text, std::int64_t change_count) override {
    call(
        [this, t = std::string(text), change_count] {
          // Brings in owner changes that are still on their way before the comparison. Without it,
          // something the user has just copied could be overwritten because the count looked
          // unchanged.
          sync_changes();
          if (changes_ == change_count) (void)write_text_here(t, Retention::Kept);
          return true;
        },
        [] { return false; });
  }

  Result<RestoreOutcome> restore(const PasteboardItems& items, std::int64_t change_count) override {
    return call(
        [this, items = PasteboardItems(items), change_count]() mutable -> Result<RestoreOutcome> {
          sync_changes();
          if (changes_ != change_count) return RestoreOutcome::Superseded;
          // An empty list is still written: the program then owns a clipboard that offers nothing
          // beyond TARGETS and TIMESTAMP.
          if (!items.empty()) {
            auto& first = items.front();
            // A marker that came with the copied data is kept as it is. Only the first item is
            // looked at; if a later item has one too, content_of_items drops the second pair of
            // the same type.
            const bool marked = std::ranges::any_of(
                first, [](const PasteboardEntry& e) { return e.type == kTransientMarkerType; });
            if (!marked)
              first.push_back({std::string(kTransientMarkerType), std::string(kTransientMarkerValue)});
          }
          const bool written = take_ownership(content_of_items(items, false)).has_value();
          promise_.reset();
          if (!written) return std::unexpected(refused_items());
          return RestoreOutcome::Restored;
        },
        [] { return Result<RestoreOutcome>(std::unexpected(stalled())); });
  }

  Snapshot snapshot() override {
    return call([this] { return snapshot_here(); },
                [] { return Snapshot(SnapshotUnrestorable{std::string(kOwnerSilentReason)}); });
  }

 private:
  struct Promise {
    std::string text;
    // Value of changes_ once the promise was written. The promise is on the clipboard only while
    // the two are equal.
    std::int64_t change_count;
  };

  static TindlewickError refused_items() { return TindlewickError::io("the clipboard refused the items"); }
  static TindlewickError stalled() {
    return TindlewickError::io("the clipboard owner thread did not answer");
  }

  // ---- calls onto the owner's thread

  // Runs `job` on the owner's thread and returns its result, or `fallback()`
  // when the thread is gone or does not answer.
  template <typename F, typename G, typename R = std::invoke_result_t<F>>
  R call(F job, G fallback) {
    // Must not be used from a job: the owner's thread would wait for itself until the time limit.
    // That is why jobs use write_text_here and snapshot_here and not the public methods.
    if (stop_.load()) return fallback();
    // std::function needs a copyable callable and a packaged_task can only be moved, hence the
    // shared pointer. It also keeps the task alive for the owner's thread when the caller has
    // stopped waiting.
    auto task = std::make_shared<std::packaged_task<R()>>(std::move(job));
    auto result = task->get_future();
    {
      std::lock_guard lock(queue_mutex_);
      queue_.emplace_back([task] { (*task)(); });
    }
    wake();
    // Giving up does not cancel the job. It stays queued or running and may still take effect
    // after the fallback was returned.
    if (result.wait_for(kCallBound) != std::future_status::ready) {
      log().error("[Pasteboard] the clipboard thread did not answer within {}s", kCallBound.count());
      return fallback();
    }
    return result.get();
  }

  void wake() {
    if (wake_[1] >= 0) {
      const char byte = 1;
      // The result can be ignored: the write fails for lack of room only when the pipe is full,
      // and a full pipe wakes the thread just as well.
      [[maybe_unused]] auto n = ::write(wake_[1], &byte, 1);
    }
  }

  void thread_main() {
    while (!stop_.load()) {
      run_queued();
      // Xlib may already have read events from the socket into its own queue, where poll cannot
      // see them. The queue is therefore emptied before sleeping, and expire_sends, which follows,
      // makes no X call that could refill it.
      while (XPending(dpy_) > 0) {
        XEvent event;
        XNextEvent(dpy_, &event);
        handle_event(event);
      }
      expire_sends();
      pollfd fds[2] = {{ConnectionNumber(dpy_), POLLIN, 0}, {wake_[0], POLLIN, 0}};
      bool queued;
      {
        std::lock_guard lock(queue_mutex_);
        queued = !queue_.empty();
      }
      // Jobs that arrived while events were handled are run before sleeping. The sleep itself is
      // at most 100 ms while chunked sends are open, so that their deadlines are noticed, and 1000
      // ms otherwise.
      if (queued || stop_.load()) continue;
      ::poll(fds, 2, sends_.empty() ? 1000 : 100);
      // call() queues its job before it writes the byte, so for every byte drained here the job is
      // already in the queue and the next pass runs it.
      if (fds[1].revents != 0) {
        char buffer[64];
        while (::read(wake_[0], buffer, sizeof buffer) > 0) {
        }
      }
    }
  }

  void run_queued() {
    // Jobs run one after another in the order they were queued. A job that waits in pump_until
    // handles X events but no other jobs, so two jobs are never interleaved.
    for (;;) {
      std::function<void()> job;
      {
        std::lock_guard lock(queue_mutex_);
        if (queue_.empty()) return;
        job = std::move(queue_.front());
        queue_.pop_front();
      }
      job();
    }
  }

  // Handles events until `done()` holds or `deadline` passes; true when it
  // holds. Readers are served meanwhile.
  bool pump_until(const std::function<bool()>& done, SteadyTime deadline) {
    for (;;) {
      while (XPending(dpy_) > 0) {
        XEvent event;
        XNextEvent(dpy_, &event);
        handle_event(event);
        // Tested after each single event, so that the wait stops at the event that fulfilled it.
        // Later events stay queued for the next wait, which matters when chunks are counted one by
        // one.
        if (done()) return true;
      }
      if (done()) return true;
      const auto now = std::chrono::steady_clock::now();
      if (now >= deadline) return false;
      // Rounded up, because a remainder such as 0.3 ms would otherwise become a timeout of 0 and
      // the loop would spin until the deadline.
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
      pollfd fd{ConnectionNumber(dpy_), POLLIN, 0};
      ::poll(&fd, 1, static_cast<int>(std::min<long long>(left, 100)));
    }
  }

  // Makes the server's view current: every change of owner it has reported
  // up to now is counted.
  void sync_changes() {
    // The round trip makes sure that events the server sent before its reply are in the local
    // queue. False keeps them there; True would throw away readers' requests.
    XSync(dpy_, False);
    while (XPending(dpy_) > 0) {
      XEvent event;
      XNextEvent(dpy_, &event);
      handle_event(event);
    }
  }

  // ---- events

  void handle_event(XEvent& event) {
    // XFixes event numbers start at a base the server assigns at run time, so they cannot be case
    // labels in the switch below.
    if (event.type == xfixes_event_base_ + XFixesSelectionNotify) {
      const auto& notify = reinterpret_cast<XFixesSelectionNotifyEvent&>(event);
      if (notify.selection != clipboard_) return;
      ++changes_;
      // Confirms a change made by take_ownership, which waits for this counter to reach zero.
      // Notices of a destroyed window or closed client do not count as a confirmation.
      if (notify.owner == win_ && notify.subtype == XFixesSetSelectionOwnerNotify && own_pending_ > 0) {
        --own_pending_;
      }
      return;
    }
    switch (event.type) {
      case SelectionRequest:
        serve(event.xselectionrequest);
        break;
      case SelectionClear:
        // Another owner took over. Chunked sends already under way hold their own reference to the
        // bytes and carry on.
        if (event.xselectionclear.selection == clipboard_) content_.reset();
        break;
      case SelectionNotify:
        // Stored without checking what it answers; convert_into_property decides whether it
        // belongs to the current request.
        if (event.xselection.requestor == win_) last_notify_ = event.xselection;
        break;
      case PropertyNotify:
        on_property(event.xproperty);
        break;
      default:
        break;
    }
  }

  void on_property(const XPropertyEvent& event) {
    if (event.window == win_) {
      if (event.atom == time_property_ && event.state == PropertyNewValue) server_time_ = event.time;
      // Only new values count. Our own deletions of the property also raise an event here and must
      // not look like an arriving chunk.
      if (event.atom == read_property_ && event.state == PropertyNewValue) ++read_new_values_;
      return;
    }
    // On a reader's window, a deletion means that it has taken the last chunk and wants the next
    // one. New values there come from our own writes.
    if (event.state != PropertyDelete) return;
    for (auto& send : sends_) {
      if (send.requestor == event.window && send.property == event.atom && !send.finished) {
        continue_send(send);
        break;
      }
    }
    // Removed only after the loop, since erasing inside it would invalidate the references it
    // walks over.
    std::erase_if(sends_, [](const IncrSend& s) { return s.finished; });
  }

  // ---- owning

  Content content_of_text(const std::string& text, bool promise, Retention retention) {
    auto utf8 = std::make_shared<const std::string>(text);
    Content content;
    content.promise = promise;
    // Only the UTF-8 text is recorded, so a snapshot of our own text holds this one type and not
    // each alias offered below.
    content.entries = {{std::string(kTextType), text}};
    const Atom plain_utf8 = conn_->atom("text/plain;charset=utf-8");
    const Atom plain = conn_->atom("text/plain");
    content.served = {
        {utf8_, utf8_, utf8, true},
        {plain_utf8, plain_utf8, utf8, true},
        {plain, plain, utf8, true},
        {XA_STRING, XA_STRING, std::make_shared<const std::string>(utf8_to_latin1(text)), true},
        {conn_->atom("TEXT"), utf8_, utf8, true},
    };
    if (retention == Retention::Transient) {
      content.entries.push_back({std::string(kTransientMarkerType), std::string(kTransientMarkerValue)});
      // Flagged as not text: a clipboard manager that looks at the marker must not count as an
      // application that read the promised text.
      content.served.push_back({conn_->atom(kTransientMarkerType), conn_->atom(kTransientMarkerType),
                                std::make_shared<const std::string>(kTransientMarkerValue), false});
    }
    return content;
  }

  Content content_of_items(const PasteboardItems& items, bool promise) {
    Content content;
    content.promise = promise;
    for (const auto& item : items) {
      for (const auto& entry : item) {
        const Atom target = conn_->atom(entry.type);
        // Compared across all items, because they are merged into one. If two items both carry
        // "text/plain", the second pair is dropped from what is served and from what a later
        // snapshot returns.
        const bool seen =
            std::ranges::any_of(content.served, [&](const Served& s) { return s.target == target; });
        if (seen || entry.type.empty()) continue;
        content.entries.push_back(entry);
        const Atom type = entry.type == "TEXT" ? utf8_ : target;
        content.served.push_back(
            {target, type, std::make_shared<const std::string>(entry.bytes), is_text_target(entry.type)});
      }
    }
    return content;
  }

  // A current server time, from a property change on our own window.
  Time server_time() {
    // CurrentTime serves as "no answer yet". Appending zero bytes leaves the property's value
    // alone but still raises a PropertyNotify, whose time stamp on_property stores. If none comes
    // within 500 ms, CurrentTime is returned and the server uses its own clock.
    server_time_ = CurrentTime;
    XChangeProperty(dpy_, win_, time_property_, XA_INTEGER, 8, PropModeAppend, nullptr, 0);
    pump_until([&] { return server_time_ != CurrentTime; }, std::chrono::steady_clock::now() + 500ms);
    return server_time_;
  }

  // Becomes the clipboard's owner with `content`; the change count after it.
  std::optional<std::int64_t> take_ownership(Content content) {
    const Time time = server_time();
    // Raised before the request is sent, so that the notification finds it whenever it is handled.
    ++own_pending_;
    XSetSelectionOwner(dpy_, clipboard_, win_, time);
    // XSetSelectionOwner reports no result, and the server silently ignores a request whose time
    // is out of date. Asking for the owner is the way to find out.
    if (XGetSelectionOwner(dpy_, clipboard_) != win_) {
      --own_pending_;
      log().warn("[Pasteboard] the X server did not make us the clipboard's owner");
      return std::nullopt;
    }
    content.since = time;
    // Put in place before the wait below, in which readers may already ask for the new content.
    content_ = std::move(content);
    // The caller needs a count that includes this change. With changes_ at 7, the notification
    // makes it 8 and 8 is returned; when another application copies, it becomes 9 and a restore
    // for 8 is Superseded.
    if (!pump_until([&] { return own_pending_ == 0; }, std::chrono::steady_clock::now() + kOwnChangeWait)) {
      log().warn("[Pasteboard] the clipboard change was not confirmed within {}ms",
                 std::chrono::duration_cast<std::chrono::milliseconds>(kOwnChangeWait).count());
      // Without a confirmation the change is counted by hand, so that counts taken before this
      // write still stop matching.
      own_pending_ = 0;
      ++changes_;
    }
    sync_changes();
    // Lets snapshot_here recognise that the clipboard still holds what was written here.
    own_change_count_ = changes_;
    return changes_;
  }

  Result<std::int64_t> write_text_here(const std::string& text, Retention retention) {
    // Cleared before the attempt, so no promise is left even when the write fails.
    promise_.reset();
    auto count = take_ownership(content_of_text(text, false, retention));
    if (!count) return std::unexpected(refused_items());
    return *count;
  }

  // ---- serving readers

  void serve(const XSelectionRequestEvent& request) {
    XSelectionEvent reply{};
    reply.type = SelectionNotify;
    reply.display = request.display;
    reply.requestor = request.requestor;
    reply.selection = request.selection;
    reply.target = request.target;
    reply.time = request.time;
    // None tells the reader that it was refused. It is replaced only after the data has been
    // written without an error.
    reply.property = None;
    // By convention, older clients that name no property expect the answer in one named after the
    // target.
    const Atom property = request.property == None ? request.target : request.property;
    if (request.selection == clipboard_ && content_ &&
        (request.time == CurrentTime || request.time >= content_->since)) {
      bool answered = false;
      // The reader's window can disappear at any moment, which makes writing to it an X error. A
      // trapped error is treated like a refusal.
      const auto error = conn_->trap([&] { answered = answer(request.requestor, property, request.target); });
      if (answered && !error) reply.property = property;
    }
    // Sent for refusals too, as a reader would otherwise wait for its own timeout.
    conn_->trap(
        [&] { XSendEvent(dpy_, request.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&reply)); });
  }

  bool answer(Window requestor, Atom property, Atom target) {
    if (target == targets_) {
      std::vector<Atom> atoms{targets_, timestamp_};
      // Format 32 data is passed to Xlib as an array of longs, whatever their size on the
      // platform. Atom is an unsigned long, so the vector can be handed over directly.
      for (const auto& served : content_->served) atoms.push_back(served.target);
      XChangeProperty(dpy_, requestor, property, XA_ATOM, 32, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(atoms.data()), static_cast<int>(atoms.size()));
      return true;
    }
    if (target == timestamp_) {
      const long time = static_cast<long>(content_->since);
      XChangeProperty(dpy_, requestor, property, XA_INTEGER, 32, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(&time), 1);
      return true;
    }
    const auto it =
        std::ranges::find_if(content_->served, [&](const Served& s) { return s.target == target; });
    if (it == content_->served.end()) return false;
    // Every request counts, so an application that asks for two text types makes two renders.
    // TARGETS and TIMESTAMP have returned above and do not count.
    if (content_->promise && it->text) count_render();
    const auto& bytes = *it->bytes;
    if (bytes.size() > kIncrChunk) {
      // Selected before the property is written; otherwise a quick reader could delete it before
      // we listen, and the transfer would not start.
      XSelectInput(dpy_, requestor, PropertyChangeMask);
      const long size = static_cast<long>(bytes.size());
      XChangeProperty(dpy_, requestor, property, incr_, 32, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(&size), 1);
      // No data is sent yet: the property holds only the size, and the first chunk follows when
      // the reader deletes it.
      sends_.push_back({requestor, property, it->type, it->bytes, 0, false,
                        std::chrono::steady_clock::now() + kIncrSendTimeout});
      return true;
    }
    XChangeProperty(dpy_, requestor, property, it->type, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
    return true;
  }

  void continue_send(IncrSend& send) {
    const auto& bytes = *send.bytes;
    // For 600,000 bytes the chunks are 262,144, 262,144, 75,712 and then 0. The empty one is
    // required, since it tells the reader that the transfer is complete.
    const std::size_t length = std::min(kIncrChunk, bytes.size() - send.offset);
    const auto error = conn_->trap([&] {
      XChangeProperty(dpy_, send.requestor, send.property, send.type, 8, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(bytes.data() + send.offset),
                      static_cast<int>(length));
    });
    send.offset += length;
    send.deadline = std::chrono::steady_clock::now() + kIncrSendTimeout;
    if (length == 0 || error) {
      send.finished = true;
      conn_->trap([&] { XSelectInput(dpy_, send.requestor, NoEventMask); });
    }
  }

  // Runs from the main loop only, so while a job is waiting in pump_until a stalled transfer is
  // kept until that job ends.
  void expire_sends() {
    const auto now = std::chrono::steady_clock::now();
    std::erase_if(sends_, [&](const IncrSend& send) {
      if (now < send.deadline) return false;
      log().warn("[Pasteboard] a reader stopped taking a large clipboard transfer; given up");
      return true;
    });
  }

  void count_render() {
    {
      std::lock_guard lock(renders_mutex_);
      ++renders_;
    }
    rendered_.notify_all();
  }

  // ---- reading another owner's data

  enum class ReadStatus { Data, Refused, Timeout, TooLarge };
  struct ReadResult {
    ReadStatus status;
    std::string bytes;
    int format = 8;
  };

  // The whole current value of our read property, deleted after reading.
  std::optional<std::pair<std::string, Atom>> take_property(int* format_out) {
    std::string out;
    Atom type = None;
    int format = 0;
    long offset = 0;
    for (;;) {
      unsigned long count = 0;
      unsigned long after = 0;
      unsigned char* data = nullptr;
      if (XGetWindowProperty(dpy_, win_, read_property_, offset, 1 << 22, False, AnyPropertyType, &type,
                             &format, &count, &after, &data) != Success) {
        return std::nullopt;
      }
      // Xlib returns 32-bit items as longs and 16-bit items as shorts, so the bytes in memory can
      // be more than those on the wire.
      const std::size_t unit = format == 32 ? sizeof(long) : format == 16 ? sizeof(short) : 1;
      if (data != nullptr) {
        out.append(reinterpret_cast<const char*>(data), count * unit);
        XFree(data);
      }
      // Format 0 means that the property does not exist; the result is then an empty value.
      if (after == 0 || format == 0) break;
      // The offset is in 32-bit units whatever the format. A full read of 1 << 22 units gives
      // 16,777,216 items of format 8, and times 8 / 32 that is 4,194,304 units again.
      offset += static_cast<long>(count * static_cast<std::size_t>(format) / 32);
    }
    // In a chunked transfer this deletion asks the owner for the next chunk, so it must come after
    // the whole value has been read.
    XDeleteProperty(dpy_, win_, read_property_);
    *format_out = format;
    return std::pair{std::move(out), type};
  }

  // Reads one target of the current owner into our read property. A
  // timeout leaves that property to the late answer and moves on to the
  // next one.
  ReadResult convert(Atom target, std::uint64_t already, SteadyTime total_deadline) {
    auto result = convert_into_property(target, already, total_deadline);
    if (result.status == ReadStatus::Timeout) {
      // After the last property the turn starts again at the first, so one that was given up is
      // used again only after seven more timeouts.
      next_read_property_ = (next_read_property_ + 1) % kReadProperties;
      read_property_ = read_properties_[next_read_property_];
    }
    return result;
  }

  ReadResult convert_into_property(Atom target, std::uint64_t already, SteadyTime total_deadline) {
    const auto step_deadline = [&] {
      // Worked out anew for each wait. With the default limits, a wait that starts after 1,900 ms
      // gets the remaining 100 ms and not a full step of 400.
      return std::min(std::chrono::steady_clock::now() + limits_.step, total_deadline);
    };
    // Clears whatever an earlier answer left behind, so that an old value is not taken for the new
    // one.
    XDeleteProperty(dpy_, win_, read_property_);
    last_notify_.reset();
    XConvertSelection(dpy_, clipboard_, target, read_property_, win_, CurrentTime);
    // An answer to an earlier request that was given up names another
    // property (or the same target from an earlier snapshot): not this one.
    const auto answered = [&] {
      return last_notify_.has_value() && last_notify_->target == target &&
             (last_notify_->property == None || last_notify_->property == read_property_);
    };
    if (!pump_until(answered, step_deadline())) return {ReadStatus::Timeout, {}};
    if (last_notify_->property == None) return {ReadStatus::Refused, {}};
    int format = 0;
    auto value = take_property(&format);
    if (!value) return {ReadStatus::Refused, {}};
    if (value->second != incr_) {
      if (already + value->first.size() > limits_.cap) return {ReadStatus::TooLarge, {}};
      return {ReadStatus::Data, std::move(value->first), format};
    }
    std::string data;
    for (;;) {
      // The owner writes the INCR property before it sends its notification, so that write is
      // already counted here and the next increase means a chunk. take_property handles no events,
      // so none is counted between chunks unnoticed.
      const auto seen = read_new_values_;
      if (!pump_until([&] { return read_new_values_ != seen; }, step_deadline()))
        return {ReadStatus::Timeout, {}};
      auto chunk = take_property(&format);
      if (!chunk) return {ReadStatus::Refused, {}};
      if (chunk->first.empty()) break;
      if (already + data.size() + chunk->first.size() > limits_.cap) return {ReadStatus::TooLarge, {}};
      data += chunk->first;
    }
    // An empty transfer is treated as byte data, so that snapshot_here keeps the type with an
    // empty value whatever format the closing chunk reported.
    const int data_format = data.empty() ? 8 : format;
    return {ReadStatus::Data, std::move(data), data_format};
  }

  std::string atom_name(Atom atom) {
    char* name = XGetAtomName(dpy_, atom);
    if (name == nullptr) return {};
    std::string out(name);
    XFree(name);
    return out;
  }

  Snapshot snapshot_here() {
    sync_changes();
    // Answered from memory, because reading the promise through the X server would count as a
    // render.
    if (promise_ && promise_->change_count == changes_) {
      return SnapshotItems{{{{std::string(kTextType), promise_->text}}}};
    }
    if (content_ && own_change_count_ == changes_) {
      // Our own content: the transient marker is ours, not the data's.
      PasteboardItem entries;
      for (const auto& entry : content_->entries)
        if (entry.type != kTransientMarkerType) entries.push_back(entry);
      return SnapshotItems{{std::move(entries)}};
    }
    const Window owner = XGetSelectionOwner(dpy_, clipboard_);
    if (owner == None) return SnapshotEmpty{};

    const auto deadline = std::chrono::steady_clock::now() + limits_.total;
    // The list of targets is not part of the copy, so nothing is counted towards the cap yet.
    auto list = convert(targets_, 0, deadline);
    if (list.status == ReadStatus::Timeout) return silent_owner();
    std::vector<Atom> targets;
    if (list.status == ReadStatus::Data && list.format == 32) {
      // TARGETS arrives as 32-bit items, which Xlib hands over as longs.
      const auto* atoms = reinterpret_cast<const long*>(list.bytes.data());
      for (std::size_t i = 0; i < list.bytes.size() / sizeof(long); ++i)
        targets.push_back(static_cast<Atom>(atoms[i]));
    }
    std::vector<std::pair<Atom, std::string>> named;
    // Needs a pass over all names before anything is read, as image/png may be listed after the
    // other image types.
    bool has_png = false;
    for (const Atom atom : targets) {
      auto name = atom_name(atom);
      if (name.empty() || is_meta_target(name)) continue;
      if (std::ranges::any_of(named, [&](const auto& n) { return n.first == atom; })) continue;
      has_png = has_png || name == "image/png";
      named.emplace_back(atom, std::move(name));
    }
    PasteboardItem item;
    std::uint64_t total = 0;
    bool unanswered = false;
    for (const auto& [atom, name] : named) {
      // Other image types are conversions of the same picture, often large
      // and slow to encode; readers take PNG.
      if (has_png && name.starts_with("image/") && name != "image/png") continue;
      // Past the deadline each further request would time out at once. Stopping keeps what has
      // been read so far.
      if (std::chrono::steady_clock::now() >= deadline) {
        log().warn(
            "[Pasteboard] the snapshot's {}ms were used up; the clipboard's remaining formats are left out",
            limits_.total.count());
        break;
      }
      auto read = convert(atom, total, deadline);
      if (read.status == ReadStatus::Timeout) {
        // One slow format (a picture being encoded, a lazy conversion) does
        // not cost the others: the rest of the clipboard is still put back.
        log().warn("[Pasteboard] the clipboard's owner did not answer for {} in time; left out of the copy",
                   name);
        unanswered = true;
        continue;
      }
      // The copy is given up as a whole, since putting back only part of it would lose the rest
      // without notice.
      if (read.status == ReadStatus::TooLarge) return SnapshotUnrestorable{std::string(kTooLargeReason)};
      // Only byte data can be served back as it was read.
      if (read.status == ReadStatus::Refused || read.format != 8) continue;
      total += read.bytes.size();
      item.push_back({name, std::move(read.bytes)});
    }
    if (item.empty()) {
      if (unanswered) return silent_owner();
      return SnapshotUnrestorable{std::string(kNothingReadableReason)};
    }
    return SnapshotItems{{std::move(item)}};
  }

  Snapshot silent_owner() {
    log().warn("[Pasteboard] the clipboard's owner did not answer within the snapshot's limits");
    return SnapshotUnrestorable{std::string(kOwnerSilentReason)};
  }

  // Owner's thread only (after construction):
  std::unique_ptr<x11::Connection> conn_;
  // Borrowed from conn_, which must be declared before it because the constructor's initialiser
  // reads conn_ to set this.
  Display* dpy_;
  int xfixes_event_base_;
  SnapshotLimits limits_;
  Window win_ = None;
  Atom clipboard_ = None, targets_ = None, timestamp_ = None, incr_ = None, utf8_ = None;
  // The property read into at present, equal to read_properties_[next_read_property_].
  Atom read_property_ = None, time_property_ = None;
  Atom read_properties_[kReadProperties] = {};
  std::size_t next_read_property_ = 0;
  std::optional<Content> content_;
  std::optional<Promise> promise_;
  std::int64_t changes_ = 0;
  std::int64_t own_change_count_ = -1;
  // Ownership requests of ours whose notification has not been handled yet.
  int own_pending_ = 0;
  Time server_time_ = CurrentTime;
  std::optional<XSelectionEvent> last_notify_;
  std::uint64_t read_new_values_ = 0;
  std::vector<IncrSend> sends_;

  // Shared with callers:
  std::mutex renders_mutex_;  // guards renders_ only
  std::condition_variable rendered_;
  std::uint64_t renders_ = 0;
  std::mutex queue_mutex_;  // guards queue_ only; never held while a job runs
  std::deque<std::function<void()>> queue_;
  std::atomic<bool> stop_{false};
  // The read end, polled by the thread, and the write end, used by wake().
  int wake_[2] = {-1, -1};
  // Declared last, so that the other members exist before the thread can run.
  std::thread thread_;
};

}  // namespace

Result<std::unique_ptr<Pasteboard>> make_x11_pasteboard(SnapshotLimits limits) {
  auto connection = TW_TRY(x11::Connection::open());
  int event_base = 0;
  int error_base = 0;
  // Checked before construction, because the constructor already subscribes to XFixes
  // notifications. The event base is passed on so that handle_event can recognise them.
  if (!XFixesQueryExtension(connection->display(), &event_base, &error_base)) {
    return std::unexpected(
        TindlewickError::io("the X server lacks the XFixes extension, which the clipboard needs"));
  }
  return std::make_unique<X11Pasteboard>(std::move(connection), event_base, limits);
}

}  // namespace tindlewick::native
