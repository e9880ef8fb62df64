#pragma once
// A UrlOpener for tests: refuses what the real one refuses, records every
// address it was asked to open, and can fail with a given text or hand the
// address to a callback (a test's "browser").

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "opener/url_opener.h"

namespace tindlewick::test_support {

class FakeUrlOpener final : public opener::UrlOpener {
 public:
  std::expected<void, std::string> open(std::string_view url) override {
    if (auto why = opener::refusal(url)) return std::unexpected(*why);
    std::function<void(const std::string&)> browser;
    {
      std::lock_guard lock(mutex_);
      if (failure_) return std::unexpected(*failure_);
      opened_.emplace_back(url);
      browser = browser_;
    }
    if (browser) browser(std::string(url));
    return {};
  }

  // Every later `open` fails with `message` (none: they succeed again).
  void fail_with(std::optional<std::string> message) {
    std::lock_guard lock(mutex_);
    failure_ = std::move(message);
  }
  // Called with each address opened, on the opening thread.
  void on_open(std::function<void(const std::string&)> browser) {
    std::lock_guard lock(mutex_);
    browser_ = std::move(browser);
  }
  std::vector<std::string> opened() const {
    std::lock_guard lock(mutex_);
    return opened_;
  }

 private:
  mutable std::mutex mutex_;
  std::optional<std::string> failure_;
  std::function<void(const std::string&)> browser_;
  std::vector<std::string> opened_;
};

}  // namespace tindlewick::test_support
