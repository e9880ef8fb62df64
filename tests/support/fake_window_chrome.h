/*
 * Keeps an in-memory record per window id in place of the platform's window calls, so a test can
 * read back what the code under test asked for. Calls through the interface change the recorded
 * state, while the test controls supply the geometry that the hit test works from. A window must
 * be placed before it can be configured or hit-tested. One mutex guards the two maps and the
 * pointer, so calls may come from several threads.
 */
#pragma once
// Records what was applied to each window id; the pointer and the windows'
// positions are set by the test.

#include <map>
#include <mutex>

#include "native/window_chrome.h"

namespace tindlewick::test_support {

class FakeWindowChrome final : public native::WindowChrome {
 public:
  // The setters keep `ignores_all` and `input` exclusive: an input region turns pass-through off,
  // and setting pass-through either way drops the region.
  struct State {
    bool configured = false;
    bool ignores_all = false;              // every click passes through
    std::optional<native::HitRect> input;  // only this takes clicks
    double scale = 1;
  };

  Result<void> configure_pill_window(std::uint64_t window) override {
    std::lock_guard lock(mutex_);
    if (!positions_.contains(window))
      return std::unexpected(TindlewickError::io("the pill window does not exist"));
    auto& s = states_[window];
    s.configured = true;
    s.ignores_all = true;
    s.input.reset();
    return {};
  }
  Result<void> set_ignores_mouse_events(std::uint64_t window, bool ignore) override {
    std::lock_guard lock(mutex_);
    auto& s = states_[window];
    s.ignores_all = ignore;
    s.input.reset();
    return {};
  }
  Result<void> set_input_region(std::uint64_t window, const native::HitRect& rect, double scale) override {
    // Written as a negation so that NaN is refused along with zero and negative scales.
    if (!(scale > 0)) return std::unexpected(TindlewickError::io("the scale factor must be above 0"));
    std::lock_guard lock(mutex_);
    auto& s = states_[window];
    s.ignores_all = false;
    s.input = rect;
    s.scale = scale;
    return {};
  }
  std::optional<bool> cursor_inside_pill(std::uint64_t window, const native::HitRect& rect,
                                         double scale) override {
    std::lock_guard lock(mutex_);
    auto it = positions_.find(window);
    if (it == positions_.end()) return std::nullopt;
    // The pointer goes from physical to logical pixels here: 300 at scale 2 becomes 150.
    return native::pointer_on_body(it->second.first, it->second.second, scale, rect, pointer_.first / scale,
                                   pointer_.second / scale);
  }

  // ---- test controls (positions and pointer in physical pixels)
  void place_window(std::uint64_t window, double x, double y) {
    std::lock_guard lock(mutex_);
    positions_[window] = {x, y};
  }
  void move_pointer(double x, double y) {
    std::lock_guard lock(mutex_);
    pointer_ = {x, y};
  }
  State state(std::uint64_t window) const {
    std::lock_guard lock(mutex_);
    auto it = states_.find(window);
    return it == states_.end() ? State{} : it->second;
  }

 private:
  mutable std::mutex mutex_;
  std::map<std::uint64_t, State> states_;
  std::map<std::uint64_t, std::pair<double, double>> positions_;
  std::pair<double, double> pointer_{0, 0};
};

}  // namespace tindlewick::test_support
