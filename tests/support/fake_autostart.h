#pragma once
// Start at login in memory, for tests that need the shell's plug-in commands
// but not the desktop's autostart folder.

#include "shell/desktop_entry.h"

namespace tindlewick::test_support {

class FakeAutostart final : public shell::Autostart {
 public:
  std::expected<bool, std::string> is_enabled() override { return enabled; }
  std::expected<void, std::string> enable() override {
    enabled = true;
    return {};
  }
  std::expected<void, std::string> disable() override {
    enabled = false;
    return {};
  }
  bool enabled = false;
};

}  // namespace tindlewick::test_support
