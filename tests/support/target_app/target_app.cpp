// The application the desktop-layer tests type and paste into, run in a
// process of its own (an application that receives keystrokes must not be
// blocked by the process that posts them). A GTK window with one multi-line
// text field that takes the focus; it records the text it holds and the
// mouse clicks it receives, and answers questions over a Unix socket.
//
//   target_app <socket path> [--class NAME] [--title TITLE] [--at X,Y]
//              [--keys gtk|terminal|terminal-without-paste] [--button LABEL]
//
// The keys a text field of that kind binds: "gtk" (the default) pastes on
// Ctrl+V; "terminal" pastes on Ctrl+Shift+V only, as terminal emulators do,
// and Ctrl+V puts the literal control character U+0016 into the field, as a
// shell's quoted insert would; "terminal-without-paste" has no paste key at
// all (xterm, URxvt): Ctrl+V and Ctrl+Shift+V both put U+0016 there. In
// every kind a Return inserts a line break and is counted: in a terminal it
// runs the line as a command.
//
// With --button a push button labelled LABEL sits under the field; pressing
// it appends "[LABEL]" to the text (for tests that drive a program through
// its accessibility tree).
//
// What the field holds, the clicks and the key presses are answered once
// every event the X server sent before the question has been handled, so a
// keystroke posted (and synced with the server) before asking is counted:
// "what stands in the field now" needs no pause for the events to arrive.
//
// The socket speaks one line per request and one JSON line per answer:
//   text     {"text": "..."}
//   clear    {"ok": true}            empties the field
//   window   {"window": <xid>, "pid": <pid>}
//   clicks   {"clicks": <n>, "x": <root x>, "y": <root y>}  (last click)
//   present  {"ok": true}            asks to be brought to the front
//   active   {"active": <bool>}      the window has the keyboard focus
//   returns  {"returns": <n>}        Return key presses so far
//   keys     {"keys": ["Control_L", ...]}  every key press so far, by keysym name
//   quit     {"ok": true}            and exits

#include <gdk/gdkx.h>
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace {

GtkWidget* g_window = nullptr;
GtkTextBuffer* g_buffer = nullptr;
int g_clicks = 0;
int g_returns = 0;
std::vector<std::string> g_keys_pressed;
std::string g_keys = "gtk";
double g_click_x = 0;
double g_click_y = 0;
std::map<int, std::string> g_pending;  // per client: bytes of an unfinished line

// Handles the events the X server sent before now: a round trip to the
// server puts them all in the queue, which is then emptied.
void settle() {
  gdk_display_sync(gdk_display_get_default());
  while (GdkEvent* event = gdk_event_get()) {
    gtk_main_do_event(event);
    gdk_event_free(event);
  }
}

std::string answer(const std::string& request) {
  nlohmann::json reply;
  if (request == "text" || request == "clicks" || request == "returns" || request == "keys") settle();
  if (request == "text") {
    GtkTextIter start, end;
    gtk_text_buffer_get_bounds(g_buffer, &start, &end);
    gchar* text = gtk_text_buffer_get_text(g_buffer, &start, &end, TRUE);
    reply["text"] = std::string(text);
    g_free(text);
  } else if (request == "clear") {
    gtk_text_buffer_set_text(g_buffer, "", 0);
    reply["ok"] = true;
  } else if (request == "window") {
    reply["window"] = static_cast<std::uint64_t>(GDK_WINDOW_XID(gtk_widget_get_window(g_window)));
    reply["pid"] = static_cast<int>(getpid());
  } else if (request == "clicks") {
    reply["clicks"] = g_clicks;
    reply["x"] = g_click_x;
    reply["y"] = g_click_y;
  } else if (request == "returns") {
    reply["returns"] = g_returns;
  } else if (request == "keys") {
    reply["keys"] = g_keys_pressed;
  } else if (request == "present") {
    gtk_window_present_with_time(GTK_WINDOW(g_window),
                                 gdk_x11_get_server_time(gtk_widget_get_window(g_window)));
    reply["ok"] = true;
  } else if (request == "active") {
    reply["active"] =
        gtk_window_is_active(GTK_WINDOW(g_window)) && gtk_window_has_toplevel_focus(GTK_WINDOW(g_window));
  } else if (request == "quit") {
    reply["ok"] = true;
    gtk_main_quit();
  } else {
    reply["error"] = "unknown request";
  }
  return reply.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

gboolean on_client(gint fd, GIOCondition, gpointer) {
  char buffer[4096];
  const ssize_t n = ::read(fd, buffer, sizeof buffer);
  if (n <= 0) {
    g_pending.erase(fd);
    ::close(fd);
    return G_SOURCE_REMOVE;
  }
  auto& pending = g_pending[fd];
  pending.append(buffer, static_cast<std::size_t>(n));
  for (auto eol = pending.find('\n'); eol != std::string::npos; eol = pending.find('\n')) {
    const std::string reply = answer(pending.substr(0, eol));
    pending.erase(0, eol + 1);
    std::size_t sent = 0;
    while (sent < reply.size()) {
      const ssize_t w = ::write(fd, reply.data() + sent, reply.size() - sent);
      if (w <= 0) break;
      sent += static_cast<std::size_t>(w);
    }
  }
  return G_SOURCE_CONTINUE;
}

gboolean on_listen(gint fd, GIOCondition, gpointer) {
  const int client = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
  if (client >= 0) g_unix_fd_add(client, G_IO_IN, on_client, nullptr);
  return G_SOURCE_CONTINUE;
}

// Every event the field receives passes here first, clicks included.
gboolean on_event(GtkWidget*, GdkEvent* event, gpointer) {
  if (event->type == GDK_BUTTON_PRESS) {
    ++g_clicks;
    g_click_x = event->button.x_root;
    g_click_y = event->button.y_root;
  }
  return FALSE;
}

void on_button(GtkButton* button, gpointer) {
  GtkTextIter end;
  gtk_text_buffer_get_end_iter(g_buffer, &end);
  const std::string mark = std::string("[") + gtk_button_get_label(button) + "]";
  gtk_text_buffer_insert(g_buffer, &end, mark.c_str(), -1);
}

// Runs before the field's own key handling.
gboolean on_key(GtkWidget*, GdkEventKey* event, gpointer) {
  const gchar* name = gdk_keyval_name(event->keyval);
  g_keys_pressed.emplace_back(name != nullptr ? name : "");
  if (event->keyval == GDK_KEY_Return || event->keyval == GDK_KEY_KP_Enter) ++g_returns;
  if (g_keys == "gtk" || (event->state & GDK_CONTROL_MASK) == 0 ||
      gdk_keyval_to_lower(event->keyval) != GDK_KEY_v)
    return FALSE;
  if (g_keys == "terminal" && (event->state & GDK_SHIFT_MASK) != 0) {
    gtk_text_buffer_paste_clipboard(g_buffer, gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), nullptr, TRUE);
  } else {
    gtk_text_buffer_insert_at_cursor(g_buffer, "\x16", 1);
  }
  return TRUE;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr,
                 "usage: target_app <socket path> [--class NAME] [--title TITLE] [--at X,Y] [--keys KIND] "
                 "[--button LABEL]\n");
    return 2;
  }
  std::string cls = "tindlewick-target";
  std::string title = "Tindlewick test target";
  std::string button_label;
  int x = -1, y = -1;
  for (int i = 2; i + 1 < argc; i += 2) {
    const std::string flag = argv[i];
    if (flag == "--class") cls = argv[i + 1];
    if (flag == "--title") title = argv[i + 1];
    if (flag == "--at") std::sscanf(argv[i + 1], "%d,%d", &x, &y);
    if (flag == "--button") button_label = argv[i + 1];
    if (flag == "--keys") g_keys = argv[i + 1];
  }
  g_set_prgname(cls.c_str());
  gdk_set_allowed_backends("x11");
  gtk_init(&argc, &argv);

  const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, argv[1], sizeof address.sun_path - 1);
  ::unlink(argv[1]);
  if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener, 8) != 0) {
    std::perror("target_app: socket");
    return 1;
  }

  g_window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(g_window), title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(g_window), 500, 300);
  if (x >= 0 && y >= 0) gtk_window_move(GTK_WINDOW(g_window), x, y);
  GtkWidget* view = gtk_text_view_new();
  g_buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(view));
  if (button_label.empty()) {
    gtk_container_add(GTK_CONTAINER(g_window), view);
  } else {
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_box_pack_start(GTK_BOX(box), view, TRUE, TRUE, 0);
    GtkWidget* button = gtk_button_new_with_label(button_label.c_str());
    gtk_widget_set_can_focus(button, FALSE);
    g_signal_connect(button, "clicked", G_CALLBACK(on_button), nullptr);
    gtk_box_pack_start(GTK_BOX(box), button, FALSE, FALSE, 0);
    gtk_container_add(GTK_CONTAINER(g_window), box);
  }
  g_signal_connect(view, "event", G_CALLBACK(on_event), nullptr);
  g_signal_connect(view, "key-press-event", G_CALLBACK(on_key), nullptr);
  g_signal_connect(g_window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_widget_show_all(g_window);
  gtk_widget_grab_focus(view);
  gtk_window_present(GTK_WINDOW(g_window));

  // Answer only once the window is on screen, so "window" has an id.
  g_unix_fd_add(listener, G_IO_IN, on_listen, nullptr);
  gtk_main();
  ::close(listener);
  ::unlink(argv[1]);
  return 0;
}
