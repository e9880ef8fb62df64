#pragma once
// The windows of the application and the pages in them, over GTK 3 and
// WebKitGTK 4.1 (web_shell_webkit.cpp). Our pages come from our own URI
// scheme (app_config.h: kPageScheme), served from the embedded front end
// with their policy and fresh nonces (page_service.h). Only those pages get
// the bridge, a frozen object defined before any script of the page runs:
//
//   window.__TINDLEWICK__.invoke(cmd, args)  -> Promise of the reply; rejects
//                                              with one string
//   window.__TINDLEWICK__.listen(event, fn)  -> Promise of an unlisten function;
//                                              fn gets {event, payload}
//   window.__TINDLEWICK__.unlisten(id)
//   window.__TINDLEWICK__.platform           "linux"
//   window.__TINDLEWICK__.arch               the machine's, as uname names it
//   window.__TINDLEWICK__.siteOrigin         the maker's site (site_origin.h)
//
// A call from any page not served by our scheme is refused without reaching
// the router. Program commands go to the InvokeRouter, "plugin:..." keys to
// PluginCommands behind the capability table. Events from the EventHub reach
// every window's page as JSON data handed to a function of the bridge, never
// as script source. A navigation to any other address is cancelled and the
// address opened in the system browser (http, https and mailto only).
// Developer tools exist only in debug builds.
//
// "plugin:window|start_dragging" moves the calling window with the pointer
// from the primary-button press that is still held on its page (the press is
// taken from GTK before WebKit handles it); without such a press it does
// nothing.
//
// When the web process of a page ends (killed, crashed, or ended for using
// too much memory), the page is loaded again at once and the end logged
// ("[Shell] The web process of the {label} page ended ({reason}); reloading
// the page"); what the program does meanwhile (a dictation) goes on. Events
// named in `held_events` are held for the new page, as for a page loading.
// A page whose process keeps ending at once is reloaded at most
// kQuickReloads times within kQuickReloadSpan (page_reloads.h), then left
// without a page, with an error in the log. It is loaded again when a
// window of ours is next shown (show, focus, or the owner of an adopted
// window mapping it): every page left so comes back then, as they share one
// web process and a window that shows only by its own page's choice (the
// pill hidden when idle) would otherwise never bring its page back; and in
// any case once the span since the earliest counted reload has passed
// ("[Shell] Loading the {label} page again: ..."). Meanwhile the held events
// are kept for the page as for one loading, so the dictations delivered
// while no page lived reach the main page's history when it is back.
//
// Before the process ends, after_events_handled tells when a page has run
// the listeners of every event handed to it (the main page has stored the
// last dictation in its history): it answers once a script call queued
// behind those events has answered, after the held events were handed over
// when some are held; at once (false) when the window has no live page.
//
// A window exists as soon as create_window returns; its page (the web view,
// and WebKit itself with the first one) is attached once the main loop runs,
// or for a hidden window when it is first shown or focused, so WebKit's
// start-up does not hold up the start-up sequence and a window started
// hidden costs no web process until it is wanted. load and evaluate attach
// the page at once. The pages share one web context (one local storage) and,
// unless told otherwise, one web process (each later view is related to the
// first). Pages paint in software.
//
// Events reach a page only while it listens, so a page attached late would
// miss what happened before it (and what comes while it loads, such as the
// view to open right after a first show). The events named in a window's
// `held_events` are kept for it while its page is not listening for them
// (no page yet, a page loading, a page that has not subscribed), the latest
// kHeldEventLimit of them, and handed to the page in the order they were
// emitted when it first listens for their name. A held event that a later
// event makes moot (`held_until`) is dropped when that event is emitted.
//
// adopt_window puts a page into a GTK window made elsewhere: the pill's,
// whose owner keeps its flags, size, position, visibility and input shape.
// Its page is attached once the main loop runs, shown or not, because that
// page decides when its window shows. The shell never shows, hides or
// destroys an adopted window; when its owner destroys it, the page goes with
// it and the label is free again.
//
// Threads: everything here runs on the GTK main loop (after gtk_init), except
// that replies of runtime commands arrive from workers and are posted back
// to the main loop.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/clock.h"
#include "opener/url_opener.h"
#include "runtime/task_runner.h"
#include "web_host/event_hub.h"
#include "web_host/invoke_router.h"
#include "web_host/main_loop.h"
#include "web_host/plugin_commands.h"

// GTK's own declaration, so this header needs no GTK include.
typedef struct _GtkWidget GtkWidget;

namespace tindlewick::web_host {

// Sets the process environment our windows run best in, each variable only
// where the user has not set it already:
//   GDK_GL=disable                  GTK's own GL is unused (the pill paints
//                                   with cairo, the pages in software); GTK
//                                   would otherwise open the GL driver when
//                                   the display opens.
//   WEBKIT_DISABLE_DMABUF_RENDERER=1,
//   WEBKIT_WEB_RENDER_DEVICE_FILE   the first /dev/dri render node, else
//                                   /dev/null: with these WebKit's UI process
//                                   does not open an EGL display (and the GL
//                                   driver with it) to find out what the web
//                                   process should render with.
//   JSC_useJIT=0                    JavaScript runs in the interpreter: the
//                                   web process then keeps no compiled code
//                                   and no tiers' profiles (about 11 MB of
//                                   it with the pill's page alone). Our pages
//                                   are small interfaces; they show no
//                                   slower.
//   JSC_largeHeapSize=4194304       JavaScript collects its garbage after 4
//                                   MB of new objects (or twice what lives,
//                                   if more) rather than 32 MB: our pages
//                                   allocate a little on every frame and
//                                   event, and with 32 MB the web process
//                                   grew by that much over a long session
//                                   and kept it. Collections of our small
//                                   heaps cost no measurable time.
// Together with software painting of our pages this keeps the GL driver out
// of this process. Before gtk_init and before any other thread starts
// (setenv is not safe beside threads that read the environment).
void set_display_environment_defaults();

struct WindowSpec {
  std::string label;
  // A path of our scheme, e.g. "/index.html".
  std::string page;
  std::string title = {};
  int width = 900;
  int height = 780;
  int min_width = 0;
  int min_height = 0;
  bool centred = true;
  bool visible = true;
  // A page with a transparent background in a window of an RGBA visual
  // (see-through where a compositor runs).
  bool transparent = false;
  // Events this window's page must get even when emitted before it listens
  // (see above).
  std::vector<std::string> held_events = {};
  // Held events that a later event makes moot: {held, ended_by}. When
  // `ended_by` is emitted, the `held` events kept so far are dropped.
  std::vector<std::pair<std::string, std::string>> held_until = {};
};

// How many held events a window keeps; older ones are dropped.
inline constexpr std::size_t kHeldEventLimit = 500;

// Window operations as the start-up and event handlers use them. Failures
// (no such window) are ignored. Main loop only.
class WindowHost {
 public:
  virtual ~WindowHost() = default;
  virtual bool has_window(std::string_view label) const = 0;
  virtual void show(std::string_view label) = 0;
  virtual void hide(std::string_view label) = 0;
  virtual void unminimize(std::string_view label) = 0;
  virtual void focus(std::string_view label) = 0;
  virtual bool is_visible(std::string_view label) const = 0;
  // The window's close request: the handler answers true to let the window
  // close (the process then exits), false to keep it (it hides it itself).
  virtual void on_close_request(std::string_view label, std::function<bool()> handler) = 0;
  // Ends the main loop; `run` then returns this code.
  virtual void request_exit(int code) = 0;
};

struct WebShellServices {
  const InvokeRouter& router;
  PluginCommands& plugins;
  EventHub& events;
  MainLoop& loop;
  opener::UrlOpener& urls;
  runtime::TaskRunner& tasks;
  // The time of the reloads after a page's process ended (page_reloads.h).
  Clock& clock;
};

// What the bridge tells every page.
struct PageFacts {
  std::string platform = "linux";
  std::string arch;
  std::string site_origin;
};

struct WebShellOptions {
  // Where the pages' web storage lives (made 0700); empty: an ephemeral
  // store. A damaged storage database in it is moved aside when the shell
  // is made (web_storage_check.h).
  std::string data_dir;
  PageFacts facts;
  // Tests only: let a window load any address (to prove foreign pages get
  // no bridge).
  bool allow_any_navigation = false;
  // Each later page shares the first page's web process (a related view);
  // false gives every page a process of its own (for measuring both).
  bool share_web_process = true;
  // Tests only: a script run in each of our pages at document start, after
  // the bridge and before the page's own scripts (to watch for policy
  // violations from the first moment).
  std::string test_document_start_script;
};

class WebShell : public WindowHost {
 public:
  // After gtk_init, on the main loop's thread.
  static std::unique_ptr<WebShell> create(WebShellServices services, WebShellOptions options);

  virtual void create_window(const WindowSpec& spec) = 0;
  // Puts the page of `spec` (label and page; the rest is the owner's) into
  // `window`, a GtkWindow the caller made and keeps (see above).
  virtual void adopt_window(const WindowSpec& spec, GtkWidget* window) = 0;
  // Loads `uri` into the window (subject to the navigation rule).
  virtual void load(std::string_view label, const std::string& uri) = 0;
  // Evaluates a script in the window's page; `done` gets the result as JSON
  // text (or "error: ..." when it threw). For tests and diagnostics.
  virtual void evaluate(std::string_view label, const std::string& script,
                        std::function<void(std::string)> done) = 0;
  // "plugin:window|start_dragging" from the window's page (see above).
  virtual void start_dragging(std::string_view label) = 0;
  // Calls `done` once the window's page has run the listeners of every
  // event handed to it before this call (true), or when there is no live
  // page to wait for, at once or when it ends (false); see above. The
  // caller bounds the wait.
  virtual void after_events_handled(std::string_view label, std::function<void(bool handled)> done) = 0;
  // Runs the GTK main loop until request_exit; returns its code.
  virtual int run() = 0;
};

}  // namespace tindlewick::web_host
