#pragma once
// What the capture and pipeline code ask of the pill window. The shell
// provides the implementation; calls never fail towards the caller.

namespace tindlewick::pill {

class PillService {
 public:
  virtual ~PillService() = default;
  // Moves the pill back on screen when it lies off every monitor, shows it
  // when it should be visible, and keeps it above other windows. Any thread;
  // does not wait for the UI thread.
  virtual void ensure_pill_on_top() = 0;
};

}  // namespace tindlewick::pill
