#pragma once
// Stand-ins for the areas that plug into the running application but whose
// implementations are not part of this build yet: the updater loop and its
// install actions. Each does nothing
// visible; the owning area replaces it in app.cpp.

#include <functional>

#include "updater/update_actions.h"
#include "updater/updater_service.h"

namespace tindlewick::shell {

// Nothing is ever ready to install; quitting only ends the process.
class NoUpdateActions final : public updater::UpdateActions {
 public:
  explicit NoUpdateActions(std::function<void(int code)> exit) : exit_(std::move(exit)) {}
  std::optional<std::string> ready_version() override { return std::nullopt; }
  std::optional<std::string> install_and_restart() override {
    return "updates are not available in this build";
  }
  void install_on_quit() override { exit_(0); }

 private:
  std::function<void(int code)> exit_;
};

class NoUpdater final : public updater::UpdaterService {
 public:
  void check(bool) override {}
};

}  // namespace tindlewick::shell
