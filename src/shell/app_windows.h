#pragma once
// The windows as the areas built before them see them: the tray indicator
// before the tray icon exists, the main window and the pill as an update
// install sees them, and the tray's and the pill's update items over the
// running updater.
//
// Threads: LateTray and AppWindows may be called from any thread (the
// window work of AppWindows runs on the main loop, other callers wait for
// it); the tray and the pill are set once, on the main loop.

#include <atomic>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "pill/pill_window.h"
#include "tray/tray.h"
#include "updater/update_actions.h"
#include "updater/updater.h"
#include "updater/updater_windows.h"
#include "web_host/app_config.h"
#include "web_host/main_loop.h"
#include "web_host/web_shell.h"

namespace tindlewick::shell {

// The tray icon is made by the set-up hook, after the capture that reports
// to it; until then there is nothing to show the recording on.
class LateTray final : public tray::TrayIndicator {
 public:
  void set(tray::Tray* tray) { tray_.store(tray); }
  void apply_indicator(bool recording) override {
    if (auto* tray = tray_.load()) tray->apply_indicator(recording);
  }
  void set_update_indicator() {
    if (auto* tray = tray_.load()) tray->set_update_indicator();
  }
  void refresh_look() {
    if (auto* tray = tray_.load()) tray->refresh_look();
  }
  void remove_files() {
    if (auto* tray = tray_.load()) tray->remove_files();
  }

 private:
  std::atomic<tray::Tray*> tray_{nullptr};
};

// The windows as the set-up hook sees them: the web shell once the program
// has made it; before that there is no window (every call does nothing).
// Main loop only, as WindowHost.
class LateWindowHost final : public web_host::WindowHost {
 public:
  explicit LateWindowHost(const std::unique_ptr<web_host::WebShell>& shell) : shell_(shell) {}
  bool has_window(std::string_view label) const override { return shell_ && shell_->has_window(label); }
  void show(std::string_view label) override {
    if (shell_) shell_->show(label);
  }
  void hide(std::string_view label) override {
    if (shell_) shell_->hide(label);
  }
  void unminimize(std::string_view label) override {
    if (shell_) shell_->unminimize(label);
  }
  void focus(std::string_view label) override {
    if (shell_) shell_->focus(label);
  }
  bool is_visible(std::string_view label) const override { return shell_ && shell_->is_visible(label); }
  void on_close_request(std::string_view label, std::function<bool()> handler) override {
    if (shell_) shell_->on_close_request(label, std::move(handler));
  }
  void request_exit(int code) override {
    if (shell_) shell_->request_exit(code);
  }

 private:
  const std::unique_ptr<web_host::WebShell>& shell_;
};

// The main window and the pill as an update install sees them. The window
// work runs on the main loop; callers on other threads wait for it.
class AppWindows final : public updater::UpdaterWindows {
 public:
  AppWindows(web_host::MainLoop& loop, const std::unique_ptr<web_host::WebShell>& shell)
      : loop_(loop), shell_(shell) {}
  // The pill window, once made (it lives as long as the process).
  void set_pill(pill::PillWindow* pill) { pill_.store(pill); }

  std::vector<std::string> visible() override {
    return on_main([this] {
      std::vector<std::string> labels;
      if (shell_ && shell_->is_visible(web_host::kMainWindow.label))
        labels.emplace_back(web_host::kMainWindow.label);
      if (auto* pill = pill_.load(); pill && pill->visible()) labels.emplace_back(kPillLabel);
      return labels;
    });
  }
  void hide_all() override {
    on_main([this] {
      if (shell_) shell_->hide(web_host::kMainWindow.label);
      if (auto* pill = pill_.load()) pill->hide();
      return 0;
    });
  }
  void show(const std::string& label) override {
    on_main([this, &label] {
      if (label == web_host::kMainWindow.label && shell_) shell_->show(label);
      if (auto* pill = pill_.load(); pill && label == kPillLabel) pill->show();
      return 0;
    });
  }

 private:
  static constexpr const char* kPillLabel = "pill";
  template <typename Work>
  std::invoke_result_t<Work> on_main(Work work) {
    if (loop_.on_main_thread()) return work();
    auto task = std::make_shared<std::packaged_task<std::invoke_result_t<Work>()>>(std::move(work));
    auto done = task->get_future();
    loop_.post([task] { (*task)(); });
    return done.get();
  }

  web_host::MainLoop& loop_;
  const std::unique_ptr<web_host::WebShell>& shell_;
  std::atomic<pill::PillWindow*> pill_{nullptr};
};

// The tray's and the pill's update items over the running updater.
class ContextUpdateActions final : public updater::UpdateActions {
 public:
  explicit ContextUpdateActions(updater::UpdaterContext& app) : app_(app) {}
  std::optional<std::string> ready_version() override { return updater::status(app_).ready_version(); }
  std::optional<std::string> install_and_restart() override {
    auto installed = updater::install_and_restart(app_);
    if (installed) return std::nullopt;
    return installed.error().message();
  }
  void install_on_quit() override { updater::install_on_quit(app_); }

 private:
  updater::UpdaterContext& app_;
};

}  // namespace tindlewick::shell
