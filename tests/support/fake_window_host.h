/*
 * Stands in for the real windows with a map from label to visibility and a log of the operations
 * requested. Show, hide, unminimize and focus go through one helper that logs the request and then
 * updates visibility where it applies. Nothing is locked, so calls must not overlap.
 */
#pragma once
// A WindowHost that records every window operation ("show main", ...).

#include <map>
#include <string>
#include <vector>

#include "web_host/web_shell.h"

namespace tindlewick::test_support {

class FakeWindowHost final : public web_host::WindowHost {
 public:
  explicit FakeWindowHost(std::vector<std::string> labels = {"main"}) {
    // The windows given here start visible; no later call adds one.
    for (auto& l : labels) visible[l] = true;
  }
  bool has_window(std::string_view label) const override { return visible.contains(std::string(label)); }
  void show(std::string_view label) override { op("show", label, true); }
  void hide(std::string_view label) override { op("hide", label, false); }
  void unminimize(std::string_view label) override { op("unminimize", label, std::nullopt); }
  void focus(std::string_view label) override { op("focus", label, std::nullopt); }
  bool is_visible(std::string_view label) const override {
    auto it = visible.find(std::string(label));
    return it != visible.end() && it->second;
  }
  void on_close_request(std::string_view label, std::function<bool()> handler) override {
    // A second registration for the same label replaces the first, and `close` throws
    // std::out_of_range for a label that has none.
    close_handlers[std::string(label)] = std::move(handler);
    ops.push_back("close-handler " + std::string(label));
  }
  void request_exit(int code) override { exit_codes.push_back(code); }

  // What the window's close button would do: true when it closed.
  bool close(const std::string& label) { return close_handlers.at(label)(); }

  std::vector<std::string> ops;
  std::vector<int> exit_codes;
  std::map<std::string, bool> visible;
  std::map<std::string, std::function<bool()>> close_handlers;

 private:
  void op(const char* what, std::string_view label, std::optional<bool> now_visible) {
    ops.push_back(std::string(what) + " " + std::string(label));
    // A request for an unknown label is logged but creates no window. Without the check,
    // `show("ghost")` would make `has_window("ghost")` true.
    if (now_visible && has_window(label)) visible[std::string(label)] = *now_visible;
  }
};

}  // namespace tindlewick::test_support
