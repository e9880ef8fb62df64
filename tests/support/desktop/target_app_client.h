#pragma once
// Starts the test target application (tests/support/target_app) in a process
// of its own and asks it what it received. The process is told to quit, and
// killed if it does not, when the object goes away.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "support/temp_dir.h"

namespace tindlewick::test_support::desktop {

class TargetApp {
 public:
  struct Options {
    std::string window_class = "tindlewick-target";
    std::string title = "Tindlewick test target";
    int x = -1;
    int y = -1;
    // Non-empty: a push button with this label under the field; pressing it
    // appends "[label]" to the text.
    std::string button = {};
    // What the field's keys do: "gtk", "terminal" (pastes on Ctrl+Shift+V
    // only) or "terminal-without-paste" (no paste key); see target_app.cpp.
    std::string keys = "gtk";
  };

  // Starts the application and waits until its window is on screen and
  // focused (up to 10 s). Throws when it does not come up.
  static std::unique_ptr<TargetApp> launch(Options options);
  static std::unique_ptr<TargetApp> launch() { return launch(Options{}); }
  ~TargetApp();
  TargetApp(const TargetApp&) = delete;
  TargetApp& operator=(const TargetApp&) = delete;

  std::string text();
  void clear();
  std::uint64_t window();
  pid_t pid() const { return pid_; }
  int clicks();
  // Return key presses the field received (in a terminal: commands run).
  int returns();
  // Every key press the field received, by keysym name ("Control_L", "space").
  std::vector<std::string> keys();
  void present();
  // The application says its window has the keyboard focus.
  bool has_focus();
  // Until the field holds `expected`, up to `timeout`; returns what it holds.
  std::string wait_for_text(std::string_view expected,
                            std::chrono::milliseconds timeout = std::chrono::milliseconds(5000));
  // Ends the process at once (its windows disappear).
  void kill();

 private:
  TargetApp() = default;
  nlohmann::json ask(std::string_view request);

  TempDir dir_;
  pid_t pid_ = -1;
  int fd_ = -1;
  std::uint64_t window_ = 0;
};

}  // namespace tindlewick::test_support::desktop
