// The floors the program's start-up and idle memory are compared with: what
// any GTK program on X11 pays before it could take a global hotkey.
//   startup_floor_gtk      links GTK only: opens the display (gtk_init),
//                          grabs one key on the root window (XGrabKey) and
//                          prints "Floor ready", then exits.
//   startup_floor_webkit   the same, linking WebKitGTK as well (its libraries
//                          load before main); with --page it then stays
//                          running with one window showing a blank page in a
//                          web view painted in software (as our pages are),
//                          the floor of idle memory.
//   startup_floor_page     startup_floor_webkit with the program's own
//                          environment defaults set first, as the program
//                          sets them for itself (web_shell.h: no GL, the
//                          JavaScript interpreter, the smaller heap): the
//                          blank page the program's idle memory is set
//                          beside (--page).
// Run by bench/shell/startup_memory.sh.

#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <cstdio>
#include <cstring>

#ifdef TW_FLOOR_WEBKIT
#include <webkit2/webkit2.h>
#endif
#ifdef TW_FLOOR_OWN_ENVIRONMENT
#include "web_host/web_shell.h"
#endif

int main(int argc, char** argv) {
  const bool page = argc > 1 && std::strcmp(argv[1], "--page") == 0;
#ifdef TW_FLOOR_OWN_ENVIRONMENT
  tindlewick::web_host::set_display_environment_defaults();
#endif
  gdk_set_allowed_backends("x11");
  if (!gtk_init_check(&argc, &argv)) {
    std::fprintf(stderr, "Floor: no display\n");
    return 1;
  }
  Display* display = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
  const KeyCode key = XKeysymToKeycode(display, XStringToKeysym("F12"));
  XGrabKey(display, key, ControlMask | ShiftMask | Mod1Mask, DefaultRootWindow(display), False, GrabModeAsync,
           GrabModeAsync);
  XSync(display, False);
#ifdef TW_FLOOR_WEBKIT
  std::fprintf(stderr, "Floor ready (WebKitGTK %u.%u)\n", webkit_get_major_version(),
               webkit_get_minor_version());
  if (page) {
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 900, 780);
    GtkWidget* view = webkit_web_view_new();
    webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view)),
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    gtk_container_add(GTK_CONTAINER(window), view);
    webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), "<!doctype html><title>Floor</title>", nullptr);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    gtk_widget_show_all(window);
    gtk_main();
  }
#else
  (void)page;
  std::fprintf(stderr, "Floor ready\n");
#endif
  return 0;
}
