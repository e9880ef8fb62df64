#include "pill/pill_window_gtk.h"

#include <cmath>
#include <string>
#include <utility>

#include "core/logging.h"

// GTK and Xlib last: Xlib's macros (None, Always, Status) clash with names in
// our headers.
// clang-format off
#include <gtk/gtk.h>
#include <gdk/gdkx.h>
// clang-format on

namespace tindlewick::pill {
namespace {

TW_LOGGER("tindlewick_lib::pill");

// Runs `job` on the default main context, after every job posted before it.
void post_to_main(std::function<void()> job) {
  auto* boxed = new std::function<void()>(std::move(job));
  GSource* source = g_idle_source_new();
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(
      source,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      boxed, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
  g_source_attach(source, g_main_context_default());
  g_source_unref(source);
}

class GtkPillWindow final : public PillWindow {
 public:
  GtkPillWindow(native::WindowChrome& chrome, const native::HitRect& rect, PillWindowHandlers handlers)
      : chrome_(chrome), rect_(rect), handlers_(std::move(handlers)) {}

  ~GtkPillWindow() override {
    if (settle_timer_ != 0) g_source_remove(settle_timer_);
    if (restore_timer_ != 0) g_source_remove(restore_timer_);
    if (menu_trigger_ != nullptr) gdk_event_free(menu_trigger_);
    if (menu_ != nullptr) gtk_widget_destroy(menu_);
    if (window_ != nullptr) gtk_widget_destroy(window_);
  }

  Result<void> build(bool visible, const PillPageHost& host_page) {
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWindow* w = GTK_WINDOW(window_);
    gtk_window_set_title(w, "Tindlewick Pill");
    gtk_window_set_default_size(w, kPillWidth, kPillHeight);
    gtk_widget_set_size_request(window_, kPillWidth, kPillHeight);
    gtk_window_set_resizable(w, FALSE);
    gtk_window_set_decorated(w, FALSE);
    gtk_window_set_keep_above(w, TRUE);
    gtk_window_stick(w);
    gtk_window_set_skip_taskbar_hint(w, TRUE);
    gtk_window_set_skip_pager_hint(w, TRUE);
    gtk_window_set_accept_focus(w, FALSE);
    gtk_window_set_focus_on_map(w, FALSE);
    gtk_window_set_type_hint(w, GDK_WINDOW_TYPE_HINT_UTILITY);
    // The page paints everything, transparent around the capsule: an RGBA
    // visual whenever the screen has one, since a compositor may start
    // after us (autostart at login).
    gtk_widget_set_app_paintable(window_, TRUE);
    if (GdkVisual* rgba = gdk_screen_get_rgba_visual(gtk_widget_get_screen(window_)); rgba != nullptr)
      gtk_widget_set_visual(window_, rgba);

    // The page's right press, kept for the menu it asks for; seen before the
    // page's own handler takes it.
    g_signal_connect(window_, "add", G_CALLBACK(+[](GtkContainer*, GtkWidget* page, gpointer self) {
                       g_signal_connect(
                           page, "button-press-event",
                           G_CALLBACK(+[](GtkWidget*, GdkEventButton* event, gpointer self) -> gboolean {
                             static_cast<GtkPillWindow*>(self)->on_page_press(event);
                             return FALSE;
                           }),
                           self);
                     }),
                     this);
    g_signal_connect(window_, "configure-event",
                     G_CALLBACK(+[](GtkWidget*, GdkEventConfigure* event, gpointer self) -> gboolean {
                       static_cast<GtkPillWindow*>(self)->on_configure(event);
                       return FALSE;
                     }),
                     this);
    g_signal_connect(window_, "map-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer self) -> gboolean {
                       static_cast<GtkPillWindow*>(self)->apply_input_region();
                       return FALSE;
                     }),
                     this);
    // Closing through the window manager hides the pill; the program never
    // closes it.
    g_signal_connect(window_, "delete-event", G_CALLBACK(gtk_widget_hide_on_delete), nullptr);

    gtk_widget_realize(window_);
    GdkWindow* gdk = gtk_widget_get_window(window_);
    if (!GDK_IS_X11_WINDOW(gdk)) return std::unexpected(TindlewickError::io("the pill needs an X11 display"));
    xid_ = GDK_WINDOW_XID(gdk);
    TW_TRY(chrome_.configure_pill_window(xid_));
    if (host_page) host_page(window_);
    if (visible) gtk_widget_show(window_);
    return {};
  }

  void post(std::function<void()> job) override { post_to_main(std::move(job)); }

  bool visible() override { return gtk_widget_get_visible(window_); }
  bool minimized() override {
    GdkWindow* gdk = gtk_widget_get_window(window_);
    return gdk != nullptr && (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_ICONIFIED) != 0;
  }
  void show() override { gtk_widget_show(window_); }
  void hide() override { gtk_widget_hide(window_); }
  void unminimize() override { gtk_window_deiconify(GTK_WINDOW(window_)); }
  void keep_above() override { gtk_window_set_keep_above(GTK_WINDOW(window_), TRUE); }

  std::optional<PillPosition> outer_position() override {
    GdkWindow* gdk = gtk_widget_get_window(window_);
    if (gdk == nullptr) return std::nullopt;
    int x = 0, y = 0;
    gdk_window_get_root_origin(gdk, &x, &y);
    const int scale = gtk_widget_get_scale_factor(window_);
    return PillPosition{x * scale, y * scale};
  }
  void move_to(PillPosition position) override {
    const double scale = gtk_widget_get_scale_factor(window_);
    gtk_window_move(GTK_WINDOW(window_), static_cast<int>(std::lround(position.px / scale)),
                    static_cast<int>(std::lround(position.py / scale)));
  }
  std::optional<std::vector<Monitor>> monitors() override {
    GdkDisplay* display = gtk_widget_get_display(window_);
    std::vector<Monitor> out;
    for (int i = 0; i < gdk_display_get_n_monitors(display); ++i)
      out.push_back(monitor(gdk_display_get_monitor(display, i)));
    return out;
  }
  std::optional<Monitor> primary_monitor() override {
    GdkDisplay* display = gtk_widget_get_display(window_);
    GdkMonitor* primary = gdk_display_get_primary_monitor(display);
    // X servers without a primary output (Xvfb) leave it unset: the first
    // monitor is the one the desktop treats as primary.
    if (primary == nullptr && gdk_display_get_n_monitors(display) > 0)
      primary = gdk_display_get_monitor(display, 0);
    if (primary == nullptr) return std::nullopt;
    return monitor(primary);
  }

  void set_hit_rect(const native::HitRect& rect) override {
    const bool changed = rect != rect_;
    rect_ = rect;
    apply_input_region();
    if (changed) repaint_once_settled();
  }

  void popup_menu(const std::vector<tray::MenuItem>& items) override {
    if (menu_ != nullptr) gtk_widget_destroy(menu_);
    menu_ = gtk_menu_new();
    for (const auto& item : items) {
      GtkWidget* widget =
          item.separator ? gtk_separator_menu_item_new() : gtk_menu_item_new_with_label(item.text.c_str());
      if (!item.separator) {
        g_object_set_data_full(G_OBJECT(widget), "tindlewick-id", g_strdup(item.id.c_str()), g_free);
        g_signal_connect(widget, "activate", G_CALLBACK(+[](GtkMenuItem* chosen, gpointer self) {
                           const auto* id =
                               static_cast<const char*>(g_object_get_data(G_OBJECT(chosen), "tindlewick-id"));
                           auto& handlers = static_cast<GtkPillWindow*>(self)->handlers_;
                           if (handlers.on_menu_item) handlers.on_menu_item(id);
                         }),
                         this);
      }
      gtk_menu_shell_append(GTK_MENU_SHELL(menu_), widget);
    }
    gtk_widget_show_all(menu_);
    gtk_menu_attach_to_widget(GTK_MENU(menu_), window_, nullptr);
    // GTK takes the device and the time of the menu's grab from the event
    // that asked for it. Without one ("no trigger event for menu popup") the
    // release of the button that opened the menu closes it again at once, so
    // a user's right click would never show it. The page's right press is
    // kept for this; a request without one (another caller) gets a press made
    // at the pointer.
    GdkEvent* trigger = std::exchange(menu_trigger_, nullptr);
    if (trigger == nullptr) trigger = press_at_pointer();
    if (trigger == nullptr) {
      log().warn("[Pill] context menu not shown: no pointer");
      return;
    }
    gtk_menu_popup_at_pointer(GTK_MENU(menu_), trigger);
    gdk_event_free(trigger);
  }

 private:
  static Monitor monitor(GdkMonitor* m) {
    GdkRectangle g;
    gdk_monitor_get_geometry(m, &g);
    const int s = gdk_monitor_get_scale_factor(m);
    return Monitor{std::int64_t{g.x} * s, std::int64_t{g.y} * s, std::int64_t{g.width} * s,
                   std::int64_t{g.height} * s, static_cast<double>(s)};
  }

  // A right press on the window where the pointer is now, for a menu asked
  // for without one.
  GdkEvent* press_at_pointer() {
    GdkWindow* gdk = gtk_widget_get_window(window_);
    GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(window_));
    GdkDevice* pointer = seat != nullptr ? gdk_seat_get_pointer(seat) : nullptr;
    if (gdk == nullptr || pointer == nullptr) return nullptr;
    double x = 0, y = 0;
    gdk_window_get_device_position_double(gdk, pointer, &x, &y, nullptr);
    GdkEvent* press = gdk_event_new(GDK_BUTTON_PRESS);
    press->button.window = GDK_WINDOW(g_object_ref(gdk));
    press->button.send_event = TRUE;
    press->button.time = GDK_CURRENT_TIME;
    press->button.x = x;
    press->button.y = y;
    press->button.button = GDK_BUTTON_SECONDARY;
    gdk_event_set_device(press, pointer);
    return press;
  }

  void on_page_press(GdkEventButton* event) {
    if (event->type != GDK_BUTTON_PRESS || event->button != GDK_BUTTON_SECONDARY) return;
    if (menu_trigger_ != nullptr) gdk_event_free(menu_trigger_);
    menu_trigger_ = gdk_event_copy(reinterpret_cast<GdkEvent*>(event));
  }

  void apply_input_region() {
    if (!gtk_widget_get_mapped(window_)) return;
    if (auto applied = chrome_.set_input_region(xid_, rect_, gtk_widget_get_scale_factor(window_)); !applied)
      log().debug("[Pill] input region not applied: {}", applied.error().message());
  }

  // WebKit paints our transparent page over what its surface held before,
  // so where the capsule has been and is no more (it shrank, its glow grew
  // smaller) the old pixels would stay. Once the capsule has kept its size
  // for a moment, the window grows by a pixel and back: WebKit then makes a
  // new surface and paints the page on it from clear. The extra row is
  // transparent and below the capsule, and nothing moves.
  void repaint_once_settled() {
    if (settle_timer_ != 0) g_source_remove(settle_timer_);
    settle_timer_ = g_timeout_add(
        kSettleMs,
        +[](gpointer data) -> gboolean {
          auto* self = static_cast<GtkPillWindow*>(data);
          self->settle_timer_ = 0;
          if (self->restore_timer_ != 0 || !gtk_widget_get_mapped(self->window_)) return G_SOURCE_REMOVE;
          gtk_widget_set_size_request(self->window_, kPillWidth, kPillHeight + 1);
          self->restore_timer_ = g_timeout_add(
              kGrownMs,
              +[](gpointer data) -> gboolean {
                auto* self = static_cast<GtkPillWindow*>(data);
                self->restore_timer_ = 0;
                gtk_widget_set_size_request(self->window_, kPillWidth, kPillHeight);
                return G_SOURCE_REMOVE;
              },
              self);
          return G_SOURCE_REMOVE;
        },
        this);
  }

  void on_configure(GdkEventConfigure* event) {
    if (last_configure_ && last_configure_->first == event->x && last_configure_->second == event->y) return;
    last_configure_ = {event->x, event->y};
    if (handlers_.on_moved) handlers_.on_moved();
  }

  native::WindowChrome& chrome_;
  native::HitRect rect_;
  PillWindowHandlers handlers_;
  GtkWidget* window_ = nullptr;
  GtkWidget* menu_ = nullptr;
  // The page's last right press, until a menu pops up with it.
  GdkEvent* menu_trigger_ = nullptr;
  std::uint64_t xid_ = 0;
  std::optional<std::pair<int, int>> last_configure_;
  // How long the capsule keeps its size before the repaint from clear, and
  // how long the window stays a pixel taller (long enough for WebKit to
  // take the new size).
  static constexpr guint kSettleMs = 400;
  static constexpr guint kGrownMs = 300;
  guint settle_timer_ = 0;
  guint restore_timer_ = 0;
};

}  // namespace

PillWindowFactory make_gtk_pill_window_factory(native::WindowChrome& chrome, PillPageHost host_page) {
  return [&chrome, host_page = std::move(host_page)](
             bool visible, const native::HitRect& rect,
             PillWindowHandlers handlers) -> Result<std::unique_ptr<PillWindow>> {
    auto window = std::make_unique<GtkPillWindow>(chrome, rect, std::move(handlers));
    TW_TRY(window->build(visible, host_page));
    return window;
  };
}

}  // namespace tindlewick::pill
