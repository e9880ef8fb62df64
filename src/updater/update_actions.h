#pragma once
// What the tray menu and the pill's context menu ask of the updater: the
// version of a downloaded update held for installing, and the two ways of
// installing it. The updater provides the implementation; tests use
// tests/support/fake_update_actions.h.

#include <optional>
#include <string>

namespace tindlewick::updater {

class UpdateActions {
 public:
  virtual ~UpdateActions() = default;

  // The version of the update that is downloaded and waits to be installed;
  // none when nothing waits. Holds the updater's slot lock only to copy the
  // version. Any thread.
  virtual std::optional<std::string> ready_version() = 0;

  // Installs the waiting update and relaunches the program; returns only on
  // failure, with the error message. Blocks (disk): call on a worker.
  virtual std::optional<std::string> install_and_restart() = 0;

  // Installs a waiting update silently (without relaunching) and ends the
  // process with exit code 0; with nothing waiting it only ends the process.
  // Blocks (disk): call on a worker.
  virtual void install_on_quit() = 0;
};

}  // namespace tindlewick::updater
