/*
 * Both the check and the prompt answer from one flag, so prompting never grants trust by itself; a
 * test calls set_trusted to play the user's decision.
 */
#pragma once
// A trust answer a test sets; counts the checks and the prompts.

#include <atomic>

#include "native/accessibility.h"

namespace tindlewick::test_support {

class FakeAccessibility final : public native::Accessibility {
 public:
  explicit FakeAccessibility(bool trusted = true) : trusted_(trusted) {}
  bool is_accessibility_trusted() override {
    checks_.fetch_add(1);
    return trusted_.load();
  }
  bool prompt_accessibility_permission() override {
    prompts_.fetch_add(1);
    return trusted_.load();
  }
  void set_trusted(bool trusted) { trusted_.store(trusted); }
  int checks() const { return checks_.load(); }
  int prompts() const { return prompts_.load(); }

 private:
  // Atomic, so a test can change the answer while another thread is asking.
  std::atomic<bool> trusted_;
  std::atomic<int> checks_{0};
  std::atomic<int> prompts_{0};
};

}  // namespace tindlewick::test_support
