// The pages' bridge through real WebKitGTK views on the test session's
// display: our page calls a command and follows events; a page of any other
// origin in the same kind of view reaches nothing; navigation elsewhere goes
// to the system browser; inline scripts do not run.

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "core/json_read.h"
#include "runtime/worker_pool.h"
#include "shell/desktop_entry.h"
#include "shell/event_hub.h"
#include "shell/invoke_router.h"
#include "shell/main_loop.h"
#include "shell/plugin_commands.h"
#include "shell/web_shell.h"
#include "support/fake_url_opener.h"

namespace tindlewick::shell {
namespace {

// Reports autostart as off and accepts changes without making any, so the tests leave the
// session's autostart settings alone.
class NoAutostart final : public Autostart {
 public:
  std::expected<bool, std::string> is_enabled() override { return false; }
  std::expected<void, std::string> enable() override { return {}; }
  std::expected<void, std::string> disable() override { return {}; }
};

class WebBridgeTest : public ::testing::Test {
 protected:
  // The views run as the program runs them: the same environment first.
  static void SetUpTestSuite() {
    // Set before GTK is initialised, because GTK picks its display settings from the environment
    // at that point.
    set_display_environment_defaults();
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display";
  }

  // Members are built in the order of their declaration, not of this list. The main loop must come
  // before the event hub and the pool before the router, as each is passed to the other's
  // constructor.
  WebBridgeTest()
      : loop_(make_glib_main_loop()),
        events_(*loop_),
        router_(commands(), pool_),
        plugins_(PluginServices{autostart_,
                                [](const std::string&) -> std::expected<void, std::string> { return {}; },
                                [](int) {}, [](std::string_view) {}}) {}

  // The two commands the page calls by itself when it loads. Both raise the same counter, so one
  // loaded page accounts for two calls.
  std::vector<ipc::Command> commands() {
    return {ipc::make_command("get_hotkey",
                              [this] {
                                calls_.fetch_add(1);
                                return std::string("Ctrl+Shift+Space");
                              }),
            ipc::make_command("get_current_model", [this] {
              calls_.fetch_add(1);
              return std::optional<std::string>("Base English");
            })};
  }

  // With `false`, navigation away from the program's pages is diverted to the URL opener. `true`
  // lets a foreign page load in the view, which the origin test needs.
  std::unique_ptr<WebShell> make_shell(bool allow_any_navigation) {
    return WebShell::create(WebShellServices{router_, plugins_, events_, *loop_, urls_, pool_},
                            WebShellOptions{"", allow_any_navigation});
  }

  // Runs the main loop until `done` or 20 s.
  bool pump_until(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      // Handles whatever is pending without blocking; a blocking iteration could sleep past the
      // deadline when no event arrives.
      while (g_main_context_iteration(nullptr, FALSE)) {
      }
      // Gives the web processes and worker threads time to produce something, instead of spinning
      // on an empty queue.
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }

  // Evaluates `script` in the window and waits for its JSON result.
  std::string eval(WebShell& shell, const std::string& script) {
    std::optional<std::string> result;
    // The answer arrives through the main loop, so evaluating and then merely waiting would never
    // finish; the loop has to be pumped.
    shell.evaluate("main", script, [&](std::string r) { result = std::move(r); });
    EXPECT_TRUE(pump_until([&] { return result.has_value(); }));
    // "timeout" without inner quotes is not valid JSON, so it cannot be mistaken for a string the
    // script returned.
    return result.value_or("timeout");
  }

  // Waits until `script` evaluates to `expected` (JSON text).
  bool wait_for(WebShell& shell, const std::string& script, const std::string& expected) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    std::string last;
    while (std::chrono::steady_clock::now() < deadline) {
      // The script is evaluated anew each round, as the page may still be loading. The limit is
      // checked between rounds, so an evaluation that itself times out can stretch the wait beyond
      // 20 seconds.
      last = eval(shell, script);
      if (last == expected) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ADD_FAILURE() << script << " stayed " << last;
    return false;
  }

  runtime::WorkerPool pool_{4};
  std::unique_ptr<MainLoop> loop_;
  EventHub events_;
  // Atomic because the router works with a pool of threads while the test reads the count on its
  // own.
  std::atomic<int> calls_{0};
  InvokeRouter router_;
  NoAutostart autostart_;
  PluginCommands plugins_;
  test_support::FakeUrlOpener urls_;
};

TEST_F(WebBridgeTest, OurPageCallsACommandAndFollowsEventsAsData) {
  auto shell = make_shell(false);
  shell->create_window(WindowSpec{"main", "/index.html", "Tindlewick", 400, 300});
  ASSERT_TRUE(wait_for(*shell, "document.getElementById('hotkey').textContent", "\"Ctrl+Shift+Space\""));
  ASSERT_TRUE(wait_for(*shell, "document.getElementById('status').textContent", "\"Ready\""));
  // At least two, one for each command the page asks for while loading.
  EXPECT_GE(calls_.load(), 2);

  // From another thread, text that would break out of a script if pasted.
  const std::string text = "</script><b>bold</b> & \"quotes\" '); alert(1); //";
  // The join blocks the main thread, so `emit` must return without waiting for the main loop; the
  // event is delivered once pumping resumes below.
  std::thread([&] { events_.emit("pipeline-complete", nlohmann::ordered_json{{"text", text}}); }).join();
  EXPECT_TRUE(
      wait_for(*shell, "document.getElementById('transcript').textContent", nlohmann::json(text).dump()));
  // No bold element exists, so the text was inserted as text and not parsed as markup.
  EXPECT_EQ(eval(*shell, "document.querySelectorAll('b').length"), "0");

  // A rejected call carries one string.
  eval(*shell,
       "window.__TINDLEWICK__.invoke('Get_hotkey').then(() => { window.__r = 'resolved'; }, "
       "(e) => { window.__r = typeof e + ':' + e; }); 0");
  EXPECT_TRUE(wait_for(*shell, "window.__r ?? null", "\"string:Command Get_hotkey not found\""));
}

// The page (the web view) in the top-level window of that title; nullptr
// while it has none.
GtkWidget* page_in(const std::string& title) {
  // The list belongs to the caller and is freed below; the windows in it do not.
  GList* windows = gtk_window_list_toplevels();
  GtkWidget* page = nullptr;
  for (GList* w = windows; w != nullptr; w = w->next) {
    const char* name = gtk_window_get_title(GTK_WINDOW(w->data));
    // Gives nullptr for a window that exists but has no page attached yet, the same answer as for
    // an unknown title.
    if (name != nullptr && title == name) page = gtk_bin_get_child(GTK_BIN(w->data));
  }
  g_list_free(windows);
  return page;
}

TEST_F(WebBridgeTest, APageIsAttachedOnceTheLoopRunsAndAHiddenWindowsWhenFirstShown) {
  auto shell = make_shell(false);
  shell->create_window(WindowSpec{"main", "/index.html", "Tindlewick", 400, 300});
  shell->create_window(WindowSpec{"later", "/index.html", "Later", 400, 300, 0, 0, true, false});
  EXPECT_TRUE(shell->has_window("later"));
  // No pumping has happened yet, so even the window to be shown is still empty.
  EXPECT_EQ(page_in("Tindlewick"), nullptr) << "WebKit started before the main loop ran";
  // The shown window's page loads by itself and calls its commands.
  ASSERT_TRUE(pump_until([&] { return calls_.load() >= 2; }));
  EXPECT_NE(page_in("Tindlewick"), nullptr);
  EXPECT_EQ(page_in("Later"), nullptr);
  // Running the loop attached the visible window's page alone; the hidden one still has none.
  EXPECT_FALSE(shell->is_visible("later"));

  shell->show("later");
  // Checked before any further pumping: showing attaches the page directly, not at a later turn of
  // the loop.
  EXPECT_NE(page_in("Later"), nullptr);
  // Four is two calls from the first page and two from the one just shown.
  EXPECT_TRUE(pump_until([&] { return calls_.load() >= 4; }));
}

TEST_F(WebBridgeTest, InlineScriptsDoNotRunInOurPages) {
  auto shell = make_shell(false);
  shell->create_window(WindowSpec{"main", "/index.html", "Tindlewick", 400, 300});
  ASSERT_TRUE(wait_for(*shell, "document.getElementById('status').textContent", "\"Ready\""));
  eval(*shell,
       "(() => { const s = document.createElement('script'); s.textContent = 'window.__inline = 1'; "
       "document.body.appendChild(s); return 0; })()");
  // A script element added to the document must have no effect, although `evaluate` itself still
  // runs code in the same page.
  EXPECT_EQ(eval(*shell, "window.__inline === undefined"), "true");
}

// The foreign page tries both ways in: the raw message handler and the page-side wrapper. Each
// outcome starts as "pending" and is overwritten, so the test can tell a refusal from an answer
// that has not arrived.
TEST_F(WebBridgeTest, APageOfAnotherOriginCannotReachTheCommands) {
  httplib::Server server;
  server.Get("/", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(
        "<!doctype html><script>"
        "window.__raw = 'pending'; window.__wrapped = 'pending';"
        "try { window.webkit.messageHandlers.tindlewick.postMessage({cmd: 'get_hotkey', args: {}})"
        "  .then((a) => { window.__raw = JSON.stringify(a); }, (e) => { window.__raw = 'rejected'; }); }"
        "catch (e) { window.__raw = 'no handler'; }"
        "if (window.__TINDLEWICK__) window.__TINDLEWICK__.invoke('get_hotkey')"
        "  .then((a) => { window.__wrapped = 'resolved ' + a; }, (e) => { window.__wrapped = 'rejected ' + "
        "e; });"
        "else window.__wrapped = 'no bridge';"
        "</script>",
        "text/html");
  });
  // Binding first yields the port number before the serving thread starts; port selection is left
  // to the system, so parallel runs do not collide.
  const int port = server.bind_to_any_port("127.0.0.1");
  std::thread serving([&] { server.listen_after_bind(); });

  auto shell = make_shell(true);
  shell->create_window(WindowSpec{"main", "/index.html", "Tindlewick", 400, 300});
  ASSERT_TRUE(wait_for(*shell, "document.getElementById('status').textContent", "\"Ready\""));
  // Our own page has already made calls, so the check at the end compares against this count, not
  // against zero.
  const int before = calls_.load();
  shell->load("main", "http://127.0.0.1:" + std::to_string(port) + "/");
  // Waits until the view has really changed origin; otherwise the variables would be read from our
  // own page.
  ASSERT_TRUE(
      wait_for(*shell, "location.origin", nlohmann::json("http://127.0.0.1:" + std::to_string(port)).dump()));
  ASSERT_TRUE(wait_for(*shell, "window.__raw !== 'pending' && window.__wrapped !== 'pending'", "true"));
  // The raw handler resolves its promise with a refusal object instead of rejecting it, hence the
  // check of `ok` and `error`.
  EXPECT_EQ(eval(*shell, "JSON.parse(window.__raw).ok + ' ' + JSON.parse(window.__raw).error"),
            "\"false IPC is not available to this page\"");
  const std::string wrapped = eval(*shell, "window.__wrapped");
  // Two outcomes are accepted: the wrapper is absent from the foreign page, or it is present and
  // its call is refused.
  EXPECT_TRUE(wrapped == "\"no bridge\"" || wrapped == "\"rejected IPC is not available to this page\"")
      << wrapped;
  EXPECT_EQ(calls_.load(), before);
  // Stopping makes the blocking listen call return, without which the join would wait forever.
  server.stop();
  serving.join();
}

TEST_F(WebBridgeTest, NavigationElsewhereOpensTheSystemBrowserInstead) {
  auto shell = make_shell(false);
  shell->create_window(WindowSpec{"main", "/index.html", "Tindlewick", 400, 300});
  ASSERT_TRUE(wait_for(*shell, "document.getElementById('status').textContent", "\"Ready\""));
  eval(*shell, "location.href = 'https://example.com/changelog'; 0");
  // The opener is called while the loop handles the navigation, so the test pumps until an address
  // has been recorded.
  ASSERT_TRUE(pump_until([&] { return !urls_.opened().empty(); }));
  EXPECT_EQ(urls_.opened(), std::vector<std::string>{"https://example.com/changelog"});
  // The page stays where it was; opening the link elsewhere must not also navigate the view.
  EXPECT_EQ(eval(*shell, "location.href"), "\"tindlewick-app://app/index.html\"");
}

}  // namespace
}  // namespace tindlewick::shell
