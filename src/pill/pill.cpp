/*
 * Keeps the pill window shown, on top and on a connected monitor, and remembers where the user
 * left it. Calls from outside reach the window as jobs posted through on_window, while a repeating
 * timer posts watchdog passes the same way. Moves reported by the window update last_position_,
 * which feeds both the position file and later re-showing. Menu choices come back as ids and are
 * turned into main window, update or exit actions. create_pill_window must succeed before posted
 * jobs have any effect.
 */
#include "pill/pill.h"

#include "core/logging.h"

namespace tindlewick::pill {
namespace {

TW_LOGGER("tindlewick_lib::pill");

}  // namespace

// The callbacks below rely on weak_from_this(), which can be locked only while a shared_ptr owns
// the pill; owned any other way, its jobs, timer and handlers would do nothing.
std::shared_ptr<Pill> Pill::create(PillServices services) {
  return std::shared_ptr<Pill>(new Pill(std::move(services)));
}

Pill::Pill(PillServices services) : s_(std::move(services)) {}

Pill::~Pill() { stop_keep_on_top(); }

std::shared_ptr<PillWindow> Pill::window() const {
  std::lock_guard lock(window_mutex_);
  return window_;
}

bool Pill::hide_when_idle() const {
  std::lock_guard lock(s_.state.app_settings.mutex);
  return s_.state.app_settings.value.hide_pill_when_idle;
}

native::HitRect Pill::hit_rect() const {
  std::lock_guard lock(rect_mutex_);
  return hit_rect_;
}

// Without a window the job is dropped silently. A posted job holds both pill and window weakly, so
// it neither prolongs their lives nor runs once either is gone.
void Pill::on_window(std::function<void(Pill&, PillWindow&)> job) {
  auto w = window();
  if (!w) return;
  w->post([weak = weak_from_this(), weak_window = std::weak_ptr<PillWindow>(w), job = std::move(job)] {
    auto self = weak.lock();
    auto target = weak_window.lock();
    if (self && target) job(*self, *target);
  });
}

Result<void> Pill::create_pill_window(const PillWindowFactory& make_window) {
  const bool visible = !hide_when_idle();
  // The pill owns the window that receives these handlers, so a strong capture here could form a
  // cycle keeping both alive.
  PillWindowHandlers handlers{
      .on_moved =
          [weak = weak_from_this()] {
            if (auto self = weak.lock())
              if (auto w = self->window()) self->on_moved(*w);
          },
      .on_menu_item =
          [weak = weak_from_this()](std::string_view id) {
            if (auto self = weak.lock()) self->on_menu_event(id);
          },
  };
  // A failure returns here, with window_ unset and the timer not started.
  std::shared_ptr<PillWindow> w = TW_TRY(make_window(visible, hit_rect(), std::move(handlers)));

  std::optional<PillPosition> saved;
  if (s_.position_file) saved = load_position(*s_.position_file);
  const auto monitors = w->monitors();
  // When the monitors can't be listed, the saved position is used unchecked; only a known list
  // that excludes it forces the default.
  if (saved && (!monitors || position_on_a_monitor(*saved, *monitors))) {
    w->move_to(*saved);
    last_position_ = *saved;
  } else {
    move_to_default_position(*w);
  }
  {
    // Published after placement: until now window() returns null, so on_moved reports are ignored
    // and posted jobs are dropped.
    std::lock_guard lock(window_mutex_);
    window_ = w;
  }
  schedule_keep_on_top();
  log().info("Pill window created");
  return {};
}

void Pill::schedule_keep_on_top() {
  std::lock_guard lock(timer_mutex_);
  // Each timer firing arms the next. Checking stopped_ under the mutex keeps a callback already
  // running during stop_keep_on_top from arming the timer again.
  if (stopped_) return;
  timer_ = s_.timers.schedule_after(kKeepOnTopPeriod, [weak = weak_from_this()] {
    if (auto self = weak.lock()) {
      self->ensure_pill_on_top();
      self->schedule_keep_on_top();
    }
  });
}

void Pill::stop_keep_on_top() {
  std::lock_guard lock(timer_mutex_);
  stopped_ = true;
  if (timer_) s_.timers.cancel(*timer_);
  timer_.reset();
}

void Pill::ensure_pill_on_top() {
  on_window([](Pill& self, PillWindow& w) { self.watchdog_pass(w); });
}

void Pill::watchdog_pass(PillWindow& w) {
  const bool visible = w.visible();
  const bool minimized = w.minimized();
  if (!visible || minimized) {
    // With hide-when-idle on, the page decides when the pill shows.
    if (hide_when_idle()) return;
    log().info(
        "[Pill] window hidden/minimized in always-visible mode (visible={}, minimized={}) — re-showing",
        visible, minimized);
    // Unminimizing comes first, since show_in_place restores the position only if the window is
    // still not visible.
    if (minimized) w.unminimize();
    show_in_place(w);
    w.keep_above();
    return;
  }
  w.keep_above();
  const auto position = w.outer_position();
  if (!position) return;
  const auto monitors = w.monitors();
  if (monitors && !position_on_a_monitor(*position, *monitors)) {
    log().warn("[Pill] window sits off every connected monitor (x={}, y={}) — resetting to default position",
               position->px, position->py);
    move_to_default_position(w);
  }
}

void Pill::move_to_default_position(PillWindow& w) {
  // With no primary monitor the window and last_position_ stay as they were.
  if (auto primary = w.primary_monitor()) {
    last_position_ = default_position(*primary);
    w.move_to(*last_position_);
  }
}

void Pill::on_moved(PillWindow& w) {
  const auto position = w.outer_position();
  if (!position) return;
  const auto monitors = w.monitors();
  // An off-screen position is not recorded, so last_position_ and the file keep the last usable
  // one.
  if (monitors && !position_on_a_monitor(*position, *monitors)) return;
  last_position_ = *position;
  if (!s_.position_file) return;
  // A drag reports many moves: keep the latest and let one task write it.
  // That task writes until nothing new is left, so two writes never run at
  // once (both would replace the file through the same temporary file).
  std::lock_guard lock(save_mutex_);
  // If moves B and C arrive while A is being written, C replaces B here and the running task
  // writes C next; B never reaches the file.
  pending_save_ = *position;
  if (save_queued_) return;
  save_queued_ = true;
  s_.tasks.spawn([weak = weak_from_this()] {
    auto self = weak.lock();
    if (!self) return;
    for (;;) {
      std::optional<PillPosition> latest;
      {
        std::lock_guard lock(self->save_mutex_);
        latest = std::exchange(self->pending_save_, std::nullopt);
        if (!latest) {
          // Cleared under the same lock that found nothing pending, so a move arriving now either
          // is seen by this task or starts a new one.
          self->save_queued_ = false;
          return;
        }
      }
      save_position(*self->s_.position_file, *latest);
    }
  });
}

void Pill::show_in_place(PillWindow& w) {
  // GTK places a window anew each time it is mapped again (and the window
  // manager then puts it where it likes): a hidden pill is moved back to
  // its last place before it shows.
  if (!w.visible() && last_position_) w.move_to(*last_position_);
  w.show();
}

void Pill::show_main_view(const std::string& view) {
  s_.show_main_window();
  s_.events.emit("navigate-view", view);
}

void Pill::set_pill_hit_rect(double x, double y, double w, double h) {
  const native::HitRect rect{x, y, w, h};
  {
    // Stored even when there is no window yet, because create_pill_window passes the latest
    // rectangle to the factory.
    std::lock_guard lock(rect_mutex_);
    hit_rect_ = rect;
  }
  on_window([rect](Pill&, PillWindow& win) { win.set_hit_rect(rect); });
}

void Pill::pill_context_menu() {
  std::vector<tray::MenuItem> items;
  // The update item appears only when a version is ready: "1.2.0" gives "Restart to update
  // (v1.2.0)". The ids must match those tested in on_menu_event.
  if (auto version = s_.updates.ready_version())
    items.push_back({"pill_update", fmt::format("Restart to update (v{})", *version)});
  items.push_back({"pill_record", "Record"});
  items.push_back({"pill_settings", "Settings"});
  items.push_back({"pill_show", "Show Tindlewick"});
  items.push_back(tray::menu_separator());
  items.push_back({"pill_quit", "Quit Tindlewick"});
  on_window([items = std::move(items)](Pill&, PillWindow& w) { w.popup_menu(items); });
}

void Pill::set_pill_visible(bool visible) {
  // on_window would drop the job anyway; this check exists to log it.
  if (!window()) {
    log().warn("[Pill] set_pill_visible({}) — no pill window", visible);
    return;
  }
  on_window([visible](Pill& self, PillWindow& w) {
    if (visible) {
      self.show_in_place(w);
      w.keep_above();
    } else {
      w.hide();
    }
  });
}

void Pill::hide_to_tray() { s_.hide_main_window(); }

void Pill::show_main_for(const char* view) {
  s_.show_main_window();
  s_.events.emit("navigate-view", view);
}

bool Pill::on_menu_event(std::string_view id) {
  // Both items only open the record view; neither starts a recording.
  if (id == "pill_record" || id == "pill_show") {
    show_main_for("record");
  } else if (id == "pill_settings") {
    show_main_for("settings");
  } else if (id == "pill_update") {
    log().info("Pill menu: Restart to update");
    // The task captures the update service rather than the pill, so it can outlive the pill but
    // not the service.
    s_.tasks.spawn([&updates = s_.updates] {
      if (auto failure = updates.install_and_restart())
        log().error("Pill menu: update install failed: {}", *failure);
    });
  } else if (id == "pill_quit") {
    log().info("Pill menu: Quit");
    s_.exit_process(0);
  } else {
    // False tells the caller the id is not one of the pill's.
    return false;
  }
  return true;
}

}  // namespace tindlewick::pill
