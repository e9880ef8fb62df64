#pragma once
// The tray host as an Ayatana AppIndicator (StatusNotifierItem over D-Bus,
// its menu exported through dbusmenu). The three images are drawn by
// tray/tray_icons.h and written as PNG files to a private folder (0700,
// under $XDG_RUNTIME_DIR, else the temporary folder), named
// "tindlewick-tray-<pid>-XXXXXX", that the indicator names as its icon theme
// path; the folder is removed with the host or by remove_files. Making a
// host first removes the folders that earlier runs left there (killed or
// crashed): those whose process is gone.
//
// The factory must run on the GTK main loop's thread after gtk_init; it
// fails when the image folder cannot be made or written.

#include "tray/tray.h"

namespace tindlewick::tray {

TrayHostFactory make_appindicator_host_factory();

// The icon name the indicator shows for each look ("tindlewick-idle",
// "tindlewick-recording", "tindlewick-update").
const char* icon_name(TrayIcon icon);

}  // namespace tindlewick::tray
