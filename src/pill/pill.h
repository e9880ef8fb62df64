#pragma once
// The pill: the small window that floats over every other window and shows
// the dictation state (its page does: pill.html in the window's web view,
// which follows the events itself). This controller creates the window,
// restores and saves its position, keeps it on top and on a screen (a
// watchdog every 3 s on the timer service), keeps its click-through region
// equal to the hit rectangle, shows and hides it, pops up its context menu
// and serves the pill's commands.
//
// Entry points for the shell:
//   Pill::create                 once, before the set-up hook needs it.
//   Pill::create_pill_window     the set-up hook, after the hotkeys; a
//                                failure is logged there ("Failed to create
//                                pill window: {}") and start-up goes on.
//   pill_commands (pill/commands.h)  show_main_view, set_pill_hit_rect,
//                                pill_context_menu, set_pill_visible,
//                                hide_to_tray: main-thread commands.
//   Pill::on_menu_event          the application's menu handler forwards
//                                ids; the pill's own menu reports here too.
//   Pill::ensure_pill_on_top     capture and the pipeline (PillService).
//
// Threading: every public member may be called from any thread and never
// waits for the main loop: window work is posted to the window's thread,
// disk work (saving the position) to the TaskRunner, one save at a time.
// The hit rectangle is guarded by its own mutex; no lock is held while
// calling out. Window-less (creation failed or not yet done): commands do
// nothing, `set_pill_visible` logs its warning.

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/events.h"
#include "pill/pill_service.h"
#include "pill/pill_window.h"
#include "runtime/task_runner.h"
#include "runtime/timer_service.h"
#include "state/app_state.h"
#include "updater/update_actions.h"

namespace tindlewick::pill {

inline constexpr std::chrono::seconds kKeepOnTopPeriod{3};

// Everything the pill uses of the application; references must outlive it.
struct PillServices {
  state::AppState& state;
  EventSink& events;
  updater::UpdateActions& updates;
  runtime::TaskRunner& tasks;
  runtime::TimerService& timers;
  // Unminimizes, shows and focuses the main window when there is one.
  std::function<void()> show_main_window;
  // Hides the main window when there is one.
  std::function<void()> hide_main_window;
  // Ends the process with this exit code.
  std::function<void(int code)> exit_process;
  // pill::position_file(), or none to neither restore nor save.
  std::optional<std::filesystem::path> position_file;
};

class Pill final : public PillService, public std::enable_shared_from_this<Pill> {
 public:
  static std::shared_ptr<Pill> create(PillServices services);
  ~Pill() override;
  Pill(const Pill&) = delete;
  Pill& operator=(const Pill&) = delete;

  // Builds the window (visible unless hide_pill_when_idle), restores the
  // saved position when it is on a monitor (else the default position), and
  // starts the keep-on-top watchdog; logs "Pill window created". Call on the
  // main loop's thread; returns the factory's error.
  Result<void> create_pill_window(const PillWindowFactory& make_window);

  // The watchdog: re-shows a hidden or minimized pill (unless
  // hide_pill_when_idle), asks again to keep it above, and moves it to the
  // default position when it lies off every monitor. A pill shown again,
  // here or by set_pill_visible, comes back to its last position.
  void ensure_pill_on_top() override;

  // ---- Commands ----
  void show_main_view(const std::string& view);
  void set_pill_hit_rect(double x, double y, double w, double h);
  void pill_context_menu();
  void set_pill_visible(bool visible);
  void hide_to_tray();

  // A pill menu item; false for ids that are not the pill's.
  bool on_menu_event(std::string_view id);

  native::HitRect hit_rect() const;
  // Stops the watchdog (the process's end, and tests).
  void stop_keep_on_top();

 private:
  explicit Pill(PillServices services);
  std::shared_ptr<PillWindow> window() const;
  // Runs `job` with the window on its thread; nothing without a window.
  void on_window(std::function<void(Pill&, PillWindow&)> job);
  void schedule_keep_on_top();
  void watchdog_pass(PillWindow& w);
  void move_to_default_position(PillWindow& w);
  void on_moved(PillWindow& w);
  // Shows the window at its last position.
  void show_in_place(PillWindow& w);
  void show_main_for(const char* view);
  bool hide_when_idle() const;

  PillServices s_;
  mutable std::mutex window_mutex_;
  std::shared_ptr<PillWindow> window_;
  mutable std::mutex rect_mutex_;
  native::HitRect hit_rect_;
  std::mutex timer_mutex_;
  std::optional<runtime::TimerService::TimerId> timer_;
  bool stopped_ = false;
  // Where the window was last put or moved to on a monitor; the window's
  // thread only.
  std::optional<PillPosition> last_position_;
  // The latest position to save, and whether a save task is queued or
  // writing (one at a time).
  std::mutex save_mutex_;
  std::optional<PillPosition> pending_save_;
  bool save_queued_ = false;
};

}  // namespace tindlewick::pill
