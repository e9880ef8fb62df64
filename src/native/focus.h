#pragma once
// Which application is frontmost: asked when a recording starts, to remember
// where the dictated text must go. On X11 the answer comes from the active
// window (EWMH _NET_ACTIVE_WINDOW): its window id, its process id and its
// WM_CLASS, which stands in for a bundle id. Tests use
// tests/support/fake_frontmost_app.h.

#include <cstdint>
#include <optional>
#include <string>

namespace tindlewick::native {

struct FrontmostApp {
  std::int32_t pid = 0;
  std::string bundle_id;        // empty when the application reports none
  std::uint64_t window_id = 0;  // 0 when there is no window to go back to
};

class FrontmostAppQuery {
 public:
  virtual ~FrontmostAppQuery() = default;
  // The frontmost application, or nothing when it cannot be determined (no
  // display, no active window). Never fails otherwise. Any thread.
  virtual std::optional<FrontmostApp> frontmost_app() = 0;
};

}  // namespace tindlewick::native
