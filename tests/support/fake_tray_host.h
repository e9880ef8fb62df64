#pragma once
// A TrayHost that keeps the last look and menu it was given and lets the test
// choose items as a user would.

#include <mutex>
#include <vector>

#include "tray/tray.h"

namespace tindlewick::test_support {

class FakeTrayHost final : public tray::TrayHost {
 public:
  struct Shared {
    std::mutex mutex;
    std::vector<tray::TrayLook> looks;
    std::vector<std::vector<tray::MenuItem>> menus;
    tray::MenuHandler on_item;
  };

  explicit FakeTrayHost(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}
  void show(const tray::TrayLook& look) override {
    std::lock_guard lock(shared_->mutex);
    shared_->looks.push_back(look);
  }
  void set_menu(const std::vector<tray::MenuItem>& items) override {
    std::lock_guard lock(shared_->mutex);
    shared_->menus.push_back(items);
  }
  // Keeps no files.
  void remove_files() override {}

  // A factory whose hosts report to `shared`; `fail` makes it refuse.
  static tray::TrayHostFactory factory(std::shared_ptr<Shared> shared, bool fail = false) {
    return [shared, fail](const tray::TrayLook& look, const std::vector<tray::MenuItem>& menu,
                          tray::MenuHandler on_item) -> Result<std::unique_ptr<tray::TrayHost>> {
      if (fail) return std::unexpected(TindlewickError::io("no status notifier host"));
      auto host = std::make_unique<FakeTrayHost>(shared);
      {
        std::lock_guard lock(shared->mutex);
        shared->on_item = std::move(on_item);
      }
      host->set_menu(menu);
      host->show(look);
      return host;
    };
  }

 private:
  std::shared_ptr<Shared> shared_;
};

}  // namespace tindlewick::test_support
