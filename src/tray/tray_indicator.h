#pragma once
// The tray icon's recording indicator as the capture code drives it. The shell
// provides the implementation; calls never fail towards the caller.

namespace tindlewick::tray {

class TrayIndicator {
 public:
  virtual ~TrayIndicator() = default;
  // true: recording icon and "Tindlewick — recording…"; false: the idle icon
  // and its text (or the update-ready text). Any thread.
  virtual void apply_indicator(bool recording) = 0;
};

}  // namespace tindlewick::tray
