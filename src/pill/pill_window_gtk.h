#pragma once
// The pill window in GTK 3 on X11: "Tindlewick Pill", 300 × 80, undecorated,
// not resizable, transparent where a compositor runs (an RGBA visual), kept
// above on every workspace, no taskbar or pager entry, never focused. The
// chrome's input region (native::WindowChrome) makes it click-through
// outside the hit rectangle; it is applied again each time the window is
// mapped, because a window manager that frames the window copies the region
// only when it changes.
//
// The window draws nothing itself: its whole face is the pill's page, which
// `host_page` puts into it (the shell's transparent web view of the page,
// with the bridge). The page moves the window and asks for the context menu;
// the window keeps the latest right press on its page so that the menu pops
// up with the press that asked for it (GTK takes the menu's grab from it).
//
// The factory runs on the GTK main loop's thread after gtk_init; it fails
// when the window has no X11 window (another GDK backend) or the chrome
// refuses it. `chrome` must outlive every window made.

#include <functional>

#include "native/window_chrome.h"
#include "pill/pill_window.h"

// GTK's own declaration, so this header needs no GTK include.
typedef struct _GtkWidget GtkWidget;

namespace tindlewick::pill {

// Fills the pill's new GtkWindow with its page; called once per window, on
// the main loop, before the window is first shown.
using PillPageHost = std::function<void(GtkWidget* window)>;

PillWindowFactory make_gtk_pill_window_factory(native::WindowChrome& chrome, PillPageHost host_page);

}  // namespace tindlewick::pill
