// What the real-program tests of one screen share: the program in a home of
// its own (AppUi), the main window's controls by role and name, and the
// settings file as the program saved it.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "support/desktop/app_ui.h"
#include "support/desktop/x11_desktop.h"
#include "support/file_contents.h"

namespace tindlewick::app_ui {

class ScreenTest : public ::testing::Test {
 protected:
  // The program's home, made ready but not started.
  test_support::desktop::AppUi& make_app(test_support::desktop::AppUiOptions options) {
    app_ = std::make_unique<test_support::desktop::AppUi>(std::move(options));
    return *app_;
  }
  // Starts the program and passes what stands before the main layout.
  bool start_app() { return app_->start() && app_->reach_main_layout(); }

  test_support::desktop::UiDriver& ui() { return app_->ui(); }
  test_support::desktop::UiMatch in_window(const std::string& role, const std::string& name,
                                           bool exact = true) const {
    return app_->in_window(role, name, exact);
  }
  test_support::desktop::UiMatch window() const { return app_->window(); }

  // A control below the fold: the user scrolls to it (focusing it brings it
  // into view).
  bool reveal(const std::string& role, const std::string& name, bool exact = true) {
    test_support::desktop::UiMatch anywhere = in_window(role, name, exact);
    anywhere.showing = false;
    return ui().focus(anywhere);
  }
  bool press(const std::string& role, const std::string& name, bool exact = true) {
    return reveal(role, name, exact) && ui().press(in_window(role, name, exact));
  }
  // A click in the middle of the control once it stands still, as a user
  // makes it.
  bool click(const test_support::desktop::UiMatch& match) {
    const auto box = ui().settled_extents(match);
    if (!box) return false;
    test_support::desktop::click_at(box->x + box->width / 2, box->y + box->height / 2);
    return true;
  }

  std::string settings_text() const {
    return test_support::read_all(app_->process().data_dir() / "settings.json");
  }
  // The settings file as the program last saved it (discarded when unreadable).
  nlohmann::json saved_settings() const { return nlohmann::json::parse(settings_text(), nullptr, false); }

  std::unique_ptr<test_support::desktop::AppUi> app_;
};

}  // namespace tindlewick::app_ui
