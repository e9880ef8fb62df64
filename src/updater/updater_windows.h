#pragma once
// The application's windows as an install sees them: it hides every window
// before the install and, when the install fails, shows again those that
// were visible. The shell implements it over its windows; tests use
// tests/support/fake_updater_windows.h. Calls never fail towards the caller
// (a window that cannot be hidden or shown is skipped). Any thread: the
// implementation posts the work to the GTK main loop and waits for it unless
// called on that loop.

#include <string>
#include <vector>

namespace tindlewick::updater {

class UpdaterWindows {
 public:
  virtual ~UpdaterWindows() = default;
  // The labels of the windows visible now ("main", "pill").
  virtual std::vector<std::string> visible() = 0;
  virtual void hide_all() = 0;
  virtual void show(const std::string& label) = 0;
};

}  // namespace tindlewick::updater
