#pragma once
// Start at login in memory, for tests that need the shell's plug-in commands
// but not the desktop's autostart folder.

#include "web_host/desktop_entry.h"

namespace tindlewick::test_support {

class FakeAutostart final : public web_host::Autostart {
 public:
  Result<bool> is_enabled() override { return enabled; }
  Result<void> enable() override {
    enabled = true;
    return {};
  }
  Result<void> disable() override {
    enabled = false;
    return {};
  }
  bool enabled = false;
};

}  // namespace tindlewick::test_support
