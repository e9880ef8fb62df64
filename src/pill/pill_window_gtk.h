#pragma once
// The pill window in GTK 3 on X11: "Tindlewick Pill", 300 × 80, undecorated,
// not resizable, transparent where a compositor runs (an RGBA visual), kept
// above on every workspace, no taskbar or pager entry, never focused. The
// chrome's input region (native::WindowChrome) makes it click-through
// outside the hit rectangle; it is applied again each time the window is
// mapped, because a window manager that frames the window copies the region
// only when it changes. A left press on the body starts a window drag; a
// right press asks for the context menu.
//
// Until the web front end arrives, the window draws its own small page (the
// dictation state and the level) with cairo.
//
// The factory runs on the GTK main loop's thread after gtk_init; it fails
// when the window has no X11 window (another GDK backend) or the chrome
// refuses it. `chrome` must outlive every window made.

#include "native/window_chrome.h"
#include "pill/pill_window.h"

namespace tindlewick::pill {

PillWindowFactory make_gtk_pill_window_factory(native::WindowChrome& chrome);

}  // namespace tindlewick::pill
