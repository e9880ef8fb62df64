#pragma once
// The commands of areas whose implementations plug into the shell: the
// updater's eight. The shell registers each name with its thread and argument
// keys and calls the interface; the owning area (updater) implements it. Until an owner is plugged
// in, `UnavailableSeams` answers every call with "{command} is not available in this build".
//
// Threads: the Main methods are called on the GTK main loop and must not
// block; the Runtime ones on a worker.

#include <expected>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace tindlewick::shell {

template <typename T>
using SeamResult = std::expected<T, std::string>;

class UpdaterCommands {
 public:
  virtual ~UpdaterCommands() = default;
  // Main loop.
  virtual SeamResult<nlohmann::ordered_json> get_update_status() = 0;
  virtual SeamResult<nlohmann::ordered_json> get_update_check_info() = 0;
  virtual SeamResult<void> dismiss_update(const std::string& version) = 0;
  virtual SeamResult<std::optional<std::string>> take_post_update_notice() = 0;
  virtual SeamResult<void> begin_update_install() = 0;
  // Worker.
  virtual SeamResult<nlohmann::ordered_json> check_for_updates(bool force) = 0;
  virtual SeamResult<void> install_update() = 0;
  virtual SeamResult<std::string> debug_update_check() = 0;
};

// No owner plugged in yet.
class UnavailableSeams final : public UpdaterCommands {
 public:
  SeamResult<nlohmann::ordered_json> get_update_status() override { return missing("get_update_status"); }
  SeamResult<nlohmann::ordered_json> get_update_check_info() override {
    return missing("get_update_check_info");
  }
  SeamResult<void> dismiss_update(const std::string&) override { return missing("dismiss_update"); }
  SeamResult<std::optional<std::string>> take_post_update_notice() override {
    return missing("take_post_update_notice");
  }
  SeamResult<void> begin_update_install() override { return missing("begin_update_install"); }
  SeamResult<nlohmann::ordered_json> check_for_updates(bool) override { return missing("check_for_updates"); }
  SeamResult<void> install_update() override { return missing("install_update"); }
  SeamResult<std::string> debug_update_check() override { return missing("debug_update_check"); }

 private:
  static std::unexpected<std::string> missing(const char* command) {
    return std::unexpected(std::string(command) + " is not available in this build");
  }
};

}  // namespace tindlewick::shell
