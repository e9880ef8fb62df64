#pragma once
// The one status icon of the program in the desktop's tray, with its menu.
// The Linux implementation is an Ayatana AppIndicator
// (tray/tray_host_appindicator.h); tests use tests/support/fake_tray_host.h.
//
// An AppIndicator has no tooltip and takes no left click: the title carries
// the tooltip's text, the host opens the menu (on a right click), whose
// "Show" item stands in for the left click, and a middle click shows the
// window too.
//
// Threading: every member may be called from any thread and never waits:
// the implementation carries `show` and `set_menu` to the GTK main loop, in
// call order, and removes the files on the calling thread. Chosen items are
// reported on the main loop.

#include <functional>
#include <string_view>
#include <vector>

#include "tray/menu_item.h"
#include "tray/tray_look.h"

namespace tindlewick::tray {

class TrayHost {
 public:
  virtual ~TrayHost() = default;
  // Sets the title, then the icon; failures are ignored.
  virtual void show(const TrayLook& look) = 0;
  // Replaces the whole menu.
  virtual void set_menu(const std::vector<MenuItem>& items) = 0;
  // Removes the files the host keeps for the icon while the process runs
  // (its images), for the process's end, which runs no destructors; the
  // icon may show no image afterwards. A later call does nothing.
  virtual void remove_files() = 0;
};

// Called with the id of the item the user chose, on the main loop.
using MenuHandler = std::function<void(std::string_view id)>;

}  // namespace tindlewick::tray
