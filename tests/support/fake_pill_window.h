#pragma once
// A PillWindow in memory: jobs posted to it wait until the test runs them
// (as the main loop would), and the window system's answers are set by the
// test.

#include <deque>
#include <mutex>

#include "pill/pill_window.h"

namespace tindlewick::test_support {

class FakePillWindow final : public pill::PillWindow {
 public:
  // What the window shows and what the window system answers; shared with the
  // test, which keeps it after the pill drops the window.
  struct Shared {
    std::mutex mutex;
    std::deque<std::function<void()>> jobs;
    bool visible = false;
    bool minimized = false;
    int keep_above = 0;
    std::optional<pill::PillPosition> position;
    std::vector<pill::PillPosition> moves;
    std::optional<std::vector<pill::Monitor>> monitors = std::vector<pill::Monitor>{{0, 0, 1280, 800, 1}};
    std::optional<pill::Monitor> primary = pill::Monitor{0, 0, 1280, 800, 1};
    native::HitRect hit_rect;
    std::vector<std::vector<tray::MenuItem>> menus;
    pill::PillWindowHandlers handlers;
    bool visible_at_creation = false;

    // Runs the posted jobs (and those they post) in order; returns how many.
    int run_jobs() {
      int ran = 0;
      for (;;) {
        std::function<void()> job;
        {
          std::lock_guard lock(mutex);
          if (jobs.empty()) return ran;
          job = std::move(jobs.front());
          jobs.pop_front();
        }
        job();
        ++ran;
      }
    }
  };

  explicit FakePillWindow(std::shared_ptr<Shared> shared) : s_(std::move(shared)) {}

 private:
  template <typename F>
  auto locked(F f) {
    std::lock_guard lock(s_->mutex);
    return f();
  }

 public:
  void post(std::function<void()> job) override {
    std::lock_guard lock(s_->mutex);
    s_->jobs.push_back(std::move(job));
  }
  bool visible() override {
    return locked([&] { return s_->visible; });
  }
  bool minimized() override {
    return locked([&] { return s_->minimized; });
  }
  void show() override {
    locked([&] { s_->visible = true; });
  }
  void hide() override {
    locked([&] { s_->visible = false; });
  }
  void unminimize() override {
    locked([&] { s_->minimized = false; });
  }
  void keep_above() override {
    locked([&] { ++s_->keep_above; });
  }
  std::optional<pill::PillPosition> outer_position() override {
    return locked([&] { return s_->position; });
  }
  void move_to(pill::PillPosition position) override {
    locked([&] {
      s_->position = position;
      s_->moves.push_back(position);
    });
  }
  std::optional<std::vector<pill::Monitor>> monitors() override {
    return locked([&] { return s_->monitors; });
  }
  std::optional<pill::Monitor> primary_monitor() override {
    return locked([&] { return s_->primary; });
  }
  void set_hit_rect(const native::HitRect& rect) override {
    locked([&] { s_->hit_rect = rect; });
  }
  void popup_menu(const std::vector<tray::MenuItem>& items) override {
    locked([&] { s_->menus.push_back(items); });
  }

  // A factory whose windows report to `shared`; `fail` makes it refuse.
  static pill::PillWindowFactory factory(std::shared_ptr<Shared> shared, bool fail = false) {
    return [shared, fail](bool visible, const native::HitRect& rect,
                          pill::PillWindowHandlers handlers) -> Result<std::unique_ptr<pill::PillWindow>> {
      if (fail) return std::unexpected(TindlewickError::io("no display"));
      std::lock_guard lock(shared->mutex);
      shared->visible = visible;
      shared->visible_at_creation = visible;
      shared->hit_rect = rect;
      shared->handlers = std::move(handlers);
      return std::make_unique<FakePillWindow>(shared);
    };
  }

 private:
  std::shared_ptr<Shared> s_;
};

}  // namespace tindlewick::test_support
