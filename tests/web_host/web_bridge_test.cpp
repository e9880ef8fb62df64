// The pages' bridge through real WebKitGTK views on the test session's
// display, with the embedded front end: both pages load from our scheme
// under the policy, call commands and hear events as data; inline scripts do
// not run; a page of any other origin has no bridge and reaches nothing;
// navigation elsewhere goes to the system browser; a page's press drags its
// window.

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <httplib.h>
#include <malloc.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "runtime/worker_pool.h"
#include "support/desktop/x11_desktop.h"
#include "support/fake_autostart.h"
#include "support/fake_url_opener.h"
#include "support/gtk/gtk_loop.h"
#include "web_host/app_config.h"
#include "web_host/desktop_entry.h"
#include "web_host/event_hub.h"
#include "web_host/invoke_router.h"
#include "web_host/main_loop.h"
#include "web_host/plugin_commands.h"
#include "web_host/web_shell.h"

namespace tindlewick::web_host {
namespace {

namespace desktop = test_support::desktop;
using test_support::gtk::pump_for;

class NoAutostart final : public Autostart {
 public:
  Result<bool> is_enabled() override { return false; }
  Result<void> enable() override { return {}; }
  Result<void> disable() override { return {}; }
};

// Every policy violation in our pages, from the first moment of each load;
// and the main window's storage of an installation that finished onboarding,
// so its page goes straight to the main layout.
constexpr const char* kDocumentStart = R"js(
  window.__violations = [];
  document.addEventListener('securitypolicyviolation',
      (e) => window.__violations.push(e.violatedDirective + ' ' + (e.blockedURI || 'inline')));
  try { localStorage.setItem('tindlewick-onboarding-complete', 'true'); } catch (e) {}
)js";

// The hotkey the test's command answers; the pages' own default differs, so
// a page that shows it drew the answer.
constexpr const char* kHotkey = "Ctrl+Alt+K";

// True once the main page's status bar shows the answered hotkey, spaced as
// the main window writes key combinations.
constexpr const char* kMainShowsTheHotkey =
    "[...document.querySelectorAll('p')].some((p) => p.textContent === 'Ctrl + Alt + K')";

// The text of the record view's last-result panel, or null without one.
constexpr const char* kLastResultText =
    "document.querySelector('section[aria-label=\"Last result\"] p')?.textContent ?? null";

// A pipeline-complete payload with `text` as its transcript, no rewrite.
nlohmann::ordered_json result_with(const std::string& text) {
  return nlohmann::ordered_json{{"text", text},
                                {"duration_ms", 640},
                                {"audio_duration_s", 2.04},
                                {"word_count", 4},
                                {"processed_text", nullptr},
                                {"mode", "none"},
                                {"provider", "none"},
                                {"model", "Base"},
                                {"llm_model", nullptr},
                                {"input_tokens", nullptr},
                                {"output_tokens", nullptr},
                                {"total_tokens", nullptr},
                                {"delivered", true}};
}

const PageFacts kFacts{"linux", "x86_64", "http://127.0.0.1:8787"};

// The pill page is up and took its idle style from a command's answer.
constexpr const char* kPillShowsOrb = "document.querySelector('[data-pill-state] canvas') !== null";
constexpr const char* kPillState = "document.querySelector('[data-pill-state]').dataset.pillState";

class WebBridgeTest : public ::testing::Test {
 protected:
  // The views run as the program runs them: the same environment first.
  static void SetUpTestSuite() {
    set_display_environment_defaults();
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display";
  }

  WebBridgeTest()
      : loop_(make_glib_main_loop()),
        events_(*loop_),
        router_(commands(), pool_),
        plugins_(PluginServices{"0.6.17", autostart_, [](const std::string&) -> Result<void> { return {}; },
                                [](int) {},
                                [this](std::string_view label) { shell_->start_dragging(label); }}) {}

  ~WebBridgeTest() override { shell_.reset(); }

  // What the pages need to draw themselves: the hotkey (counted), the pill's
  // idle style ("orb" shows as a canvas) and, for the main window, a linked
  // account. Every other command is refused as unknown, which the pages log
  // and live with.
  std::vector<ipc::Command> commands() {
    return {ipc::make_command("get_hotkey",
                              [this] {
                                calls_.fetch_add(1);
                                return std::string(kHotkey);
                              }),
            ipc::make_command("get_user_token_status", [] { return std::string("linked"); }),
            ipc::make_command("get_pill_idle_style", [this] {
              calls_.fetch_add(1);
              return std::string("orb");
            })};
  }

  WebShell& make_shell(bool allow_any_navigation = false) {
    shell_ =
        WebShell::create(WebShellServices{router_, plugins_, events_, *loop_, urls_, pool_, system_clock()},
                         WebShellOptions{.data_dir = "",
                                         .facts = kFacts,
                                         .allow_any_navigation = allow_any_navigation,
                                         .test_document_start_script = kDocumentStart});
    return *shell_;
  }

  void open_both() {
    make_shell();
    shell_->create_window(WindowSpec{"main", "/index.html", "Tindlewick", 500, 400});
    WindowSpec pill{"pill", "/pill.html", "Tindlewick Pill", 300, 80};
    pill.transparent = true;
    shell_->create_window(pill);
    ASSERT_TRUE(wait_for("main", kMainShowsTheHotkey, "true"));
    ASSERT_TRUE(wait_for("pill", kPillShowsOrb, "true"));
  }

  // Runs the main loop until `done` or 20 s.
  bool pump_until(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      while (g_main_context_iteration(nullptr, FALSE)) {
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }

  // Evaluates `script` in the window's page and waits for its JSON result.
  std::string eval(const std::string& label, const std::string& script) {
    std::optional<std::string> result;
    shell_->evaluate(label, script, [&](std::string r) { result = std::move(r); });
    EXPECT_TRUE(pump_until([&] { return result.has_value(); }));
    return result.value_or("timeout");
  }

  // Waits until `script` evaluates to `expected` (JSON text).
  bool wait_for(const std::string& label, const std::string& script, const std::string& expected) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    std::string last;
    while (std::chrono::steady_clock::now() < deadline) {
      last = eval(label, script);
      if (last == expected) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ADD_FAILURE() << label << ": " << script << " stayed " << last;
    return false;
  }

  runtime::WorkerPool pool_{4};
  std::unique_ptr<MainLoop> loop_;
  EventHub events_;
  std::atomic<int> calls_{0};
  InvokeRouter router_;
  test_support::FakeAutostart autostart_;
  PluginCommands plugins_;
  test_support::FakeUrlOpener urls_;
  std::unique_ptr<WebShell> shell_;
};

TEST_F(WebBridgeTest, BothPagesLoadFromOurSchemeUnderThePolicyWithTheFacts) {
  open_both();
  for (const char* label : {"main", "pill"}) {
    EXPECT_EQ(eval(label, "location.protocol + '//' + location.host"), "\"tindlewick-app://app\"") << label;
    EXPECT_EQ(eval(label,
                   "[__TINDLEWICK__.platform, __TINDLEWICK__.arch, __TINDLEWICK__.siteOrigin, "
                   "Object.isFrozen(__TINDLEWICK__)]"),
              R"(["linux","x86_64","http://127.0.0.1:8787",true])")
        << label;
    // The style sheet and the bundles loaded with nothing refused.
    EXPECT_EQ(eval(label, "document.styleSheets.length >= 1 && window.__violations.length === 0"), "true")
        << eval(label, "window.__violations");
  }
  // The pill's inline style took effect with its nonce; the main page is dark.
  EXPECT_EQ(eval("pill", "getComputedStyle(document.body).backgroundColor"), "\"rgba(0, 0, 0, 0)\"");
  EXPECT_EQ(
      eval("main",
           "(() => { const p = document.createElement('div'); p.style.backgroundColor = 'hsl(222 47% 6%)';"
           " document.body.appendChild(p); return getComputedStyle(document.body)"
           ".backgroundColor === getComputedStyle(p).backgroundColor; })()"),
      "true");
  // Both pages asked for the hotkey.
  EXPECT_GE(calls_.load(), 2);
}

TEST_F(WebBridgeTest, AnEventReachesBothPagesAsDataAndRejectionsAreOneString) {
  open_both();
  // From another thread, text that would break out of a script if pasted.
  const std::string text = "</script><b>bold</b> & \"quotes\" '); alert(1); //";
  std::thread([&] { events_.emit("recording-started", nullptr); }).join();
  EXPECT_TRUE(wait_for("pill", kPillState, "\"recording\""));
  std::thread([&] {
    events_.emit("live-partial",
                 nlohmann::ordered_json{{"committed", text}, {"tail", ""}, {"tail_glued", false}});
  }).join();
  EXPECT_TRUE(wait_for("pill", "document.querySelector('[data-live-text]').textContent",
                       nlohmann::json(text).dump()));
  std::thread([&] { events_.emit("pipeline-complete", result_with(text)); }).join();
  EXPECT_TRUE(wait_for("main", kLastResultText, nlohmann::json(text).dump()));
  std::thread([&] { events_.emit("pipeline-aborted", nullptr); }).join();
  EXPECT_TRUE(wait_for("pill", kPillState, "\"idle\""));
  for (const char* label : {"main", "pill"})
    EXPECT_EQ(eval(label, "document.querySelectorAll('b').length"), "0");

  const std::string capture =
      "window.__r = null; __TINDLEWICK__.invoke(%s).then(() => { window.__r = 'resolved'; },"
      " (e) => { window.__r = typeof e + ':' + e; }); 0";
  struct Case {
    const char* window;
    const char* call;
    const char* rejection;
  };
  for (const auto& c : std::vector<Case>{
           {"main", "'Get_hotkey'", "string:Command Get_hotkey not found"},
           {"pill", "'plugin:app|version'", "string:plugin:app|version not allowed on window pill"},
           {"main", "'plugin:fs|read_text_file', {path: '/etc/passwd'}",
            "string:plugin:fs|read_text_file not allowed on window main"},
       }) {
    std::string script = capture;
    script.replace(script.find("%s"), 2, c.call);
    eval(c.window, script);
    EXPECT_TRUE(wait_for(c.window, "window.__r", nlohmann::json(c.rejection).dump())) << c.call;
  }
}

// The heap in use, glibc's figures (where GLib's allocations land): the
// arenas and the blocks large enough to be mapped on their own.
std::size_t heap_in_use() {
  const auto info = mallinfo2();
  return info.uordblks + info.hblkhd;
}

TEST_F(WebBridgeTest, AnEventDeliveredToThePagesLeavesNothingBehindInTheProgram) {
  // Under a sanitizer's allocator glibc's figures stand still.
  const std::size_t empty = heap_in_use();
  std::unique_ptr<char[]> probe(new char[1 << 20]);
  probe[0] = 1;
  if (heap_in_use() < empty + (1 << 20)) GTEST_SKIP() << "the heap's figures are not glibc's here";
  probe.reset();

  open_both();
  // An event the pages do not listen for, with a large payload: a copy kept
  // per delivery shows in the heap as a quarter of a megabyte per page.
  const nlohmann::ordered_json payload{{"text", std::string(256 * 1024, 'x')}};
  constexpr int kEvents = 100;
  const auto deliver_all = [&](int count) {
    for (int i = 0; i < count; ++i) events_.emit("heap-probe", payload);
    // A page answers a script only after what was sent to it before.
    eval("main", "0");
    eval("pill", "0");
  };
  // The first delivery's own allocations (WebKit's first use) are not counted.
  deliver_all(1);
  const std::size_t before = heap_in_use();
  deliver_all(kEvents);
  const std::size_t after = heap_in_use();
  // Kept, the 100 deliveries to two pages would hold 50 MB and more.
  EXPECT_LT(after, before + kEvents * (256 * 1024) / 2) << "grew from " << before << " to " << after;
}

TEST_F(WebBridgeTest, APageIsAttachedOnceTheLoopRunsAndAHiddenWindowsWhenFirstShown) {
  make_shell();
  shell_->create_window(WindowSpec{"main", "/pill.html", "Tindlewick", 400, 300});
  shell_->create_window(WindowSpec{"later", "/pill.html", "Later", 400, 300, 0, 0, true, false});
  EXPECT_TRUE(shell_->has_window("later"));
  auto page_in = [](const std::string& title) {
    GList* windows = gtk_window_list_toplevels();
    GtkWidget* page = nullptr;
    for (GList* w = windows; w != nullptr; w = w->next) {
      const char* name = gtk_window_get_title(GTK_WINDOW(w->data));
      if (name != nullptr && title == name) page = gtk_bin_get_child(GTK_BIN(w->data));
    }
    g_list_free(windows);
    return page;
  };
  EXPECT_EQ(page_in("Tindlewick"), nullptr) << "WebKit started before the main loop ran";
  // The shown window's page loads by itself and calls its command.
  ASSERT_TRUE(pump_until([&] { return calls_.load() >= 1; }));
  EXPECT_NE(page_in("Tindlewick"), nullptr);
  EXPECT_EQ(page_in("Later"), nullptr);
  EXPECT_FALSE(shell_->is_visible("later"));

  shell_->show("later");
  EXPECT_NE(page_in("Later"), nullptr);
  EXPECT_TRUE(pump_until([&] { return calls_.load() >= 2; }));
}

// The main window as the program makes it with --silent: hidden, its page
// attached when first shown, what is held for it as the program holds it.
WindowSpec hidden_main_window() {
  WindowSpec spec{"main", "/index.html", "Tindlewick", 500, 400};
  spec.visible = false;
  spec.held_events.assign(kMainWindow.held_events.begin(), kMainWindow.held_events.end());
  for (const auto& [held, ended_by] : kMainWindow.held_until) spec.held_until.emplace_back(held, ended_by);
  return spec;
}

TEST_F(WebBridgeTest, AWindowShownLateGetsItsHeldEventsInOrderOnceAndNoOthers) {
  make_shell();
  shell_->create_window(hidden_main_window());
  auto emit = [this](const char* name, nlohmann::ordered_json payload) {
    std::thread([&] { events_.emit(name, std::move(payload)); }).join();
  };
  // Before the window is first shown: two dictations, and the failure of one
  // between them, which the next dictation's start made moot (a stale error
  // must not greet the user).
  emit("pipeline-complete", result_with("Alpha words came first"));
  emit("pipeline-error", "Stale failure text");
  emit("recording-started", nullptr);
  emit("pipeline-complete", result_with("Beta words came second"));
  pump_for(std::chrono::milliseconds(300));
  EXPECT_EQ(calls_.load(), 0) << "the hidden window's page was loaded before it was shown";

  // The view asked for with the first show arrives while the page loads.
  shell_->show("main");
  emit("navigate-view", "history");
  // Where each held dictation stands in the history list, newest first.
  constexpr const char* kHistoryPlaces =
      "(() => { const list = document.querySelector('section[aria-label=\"History\"] "
      "ul[aria-label=\"Dictations\"]');"
      " const t = list ? list.textContent : ''; return [t.indexOf('Beta words'), t.indexOf('Alpha words')]; "
      "})()";
  ASSERT_TRUE(wait_for("main", kMainShowsTheHotkey, "true"));
  ASSERT_TRUE(wait_for("main", "document.querySelector('section[aria-label=\"History\"]') !== null", "true"))
      << "the view asked for with the show did not open";
  const auto places = nlohmann::json::parse(eval("main", kHistoryPlaces), nullptr, false);
  ASSERT_TRUE(places.is_array() && places.size() == 2) << places;
  EXPECT_GE(places[0].get<int>(), 0) << "the newer held dictation is missing";
  EXPECT_GT(places[1].get<int>(), places[0].get<int>())
      << "the older held dictation is missing or out of order";
  EXPECT_EQ(eval("main", "document.body.textContent.includes('Stale failure text')"), "false");

  // Once listening, the page gets each later event once.
  emit("pipeline-complete", result_with("Gamma words came third"));
  EXPECT_TRUE(wait_for("main",
                       "document.querySelector('[aria-label$=\" dictations\"]')?.getAttribute('aria-label')",
                       "\"3 dictations\""));
}

// The pill's error strip opens the main window for the first time: the page
// it loads learns why the last dictation failed.
TEST_F(WebBridgeTest, AWindowShownLateSaysWhyTheLastDictationFailed) {
  make_shell();
  shell_->create_window(hidden_main_window());
  auto emit = [this](const char* name, nlohmann::ordered_json payload) {
    std::thread([&] { events_.emit(name, std::move(payload)); }).join();
  };
  emit("pipeline-complete", result_with("Alpha words came first"));
  emit("recording-started", nullptr);
  emit("pipeline-error", "Dictation failed: Model not loaded");

  shell_->show("main");
  emit("navigate-view", "record");
  ASSERT_TRUE(wait_for("main", kMainShowsTheHotkey, "true"));
  EXPECT_TRUE(wait_for("main",
                       "document.querySelector('[role=\"alert\"][aria-label=\"No speech model is loaded\"]')"
                       "?.textContent.includes('Dictation failed: Model not loaded') ?? false",
                       "true"));
  EXPECT_EQ(eval("main", "document.body.textContent.includes('Open Speech & Models')"), "true");
}

TEST_F(WebBridgeTest, InlineScriptsDoNotRunInOurPages) {
  open_both();
  for (const char* label : {"main", "pill"}) {
    eval(label,
         "(() => { const s = document.createElement('script'); s.textContent = 'window.__inline = 1';"
         " document.body.appendChild(s); return 0; })()");
    EXPECT_EQ(eval(label, "window.__inline === undefined"), "true") << label;
    EXPECT_TRUE(wait_for(label, "window.__violations.some((v) => v.startsWith('script-src'))", "true"))
        << label;
  }
}

TEST_F(WebBridgeTest, APageOfAnotherOriginHasNoBridgeAndCannotReachTheCommands) {
  httplib::Server server;
  server.Get("/", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(
        "<!doctype html><script>"
        "window.__raw = 'pending';"
        "try { window.webkit.messageHandlers.tindlewick.postMessage({cmd: 'get_hotkey', args: {}})"
        "  .then((a) => { window.__raw = JSON.stringify(a); }, (e) => { window.__raw = 'rejected'; }); }"
        "catch (e) { window.__raw = 'no handler'; }"
        "window.__bridge = typeof window.__TINDLEWICK__;"
        "</script>",
        "text/html");
  });
  const int port = server.bind_to_any_port("127.0.0.1");
  std::thread serving([&] { server.listen_after_bind(); });

  make_shell(true);
  shell_->create_window(WindowSpec{"main", "/index.html", "Tindlewick", 400, 300});
  ASSERT_TRUE(wait_for("main", kMainShowsTheHotkey, "true"));
  const int before = calls_.load();
  shell_->load("main", "http://127.0.0.1:" + std::to_string(port) + "/");
  ASSERT_TRUE(
      wait_for("main", "location.origin", nlohmann::json("http://127.0.0.1:" + std::to_string(port)).dump()));
  ASSERT_TRUE(wait_for("main", "window.__raw !== 'pending'", "true"));
  EXPECT_EQ(eval("main", "window.__bridge"), "\"undefined\"");
  EXPECT_EQ(eval("main", "JSON.parse(window.__raw).ok + ' ' + JSON.parse(window.__raw).error"),
            "\"false IPC is not available to this page\"");
  EXPECT_EQ(calls_.load(), before);
  server.stop();
  serving.join();
}

TEST_F(WebBridgeTest, NavigationElsewhereOpensTheSystemBrowserInstead) {
  make_shell();
  shell_->create_window(WindowSpec{"main", "/index.html", "Tindlewick", 400, 300});
  ASSERT_TRUE(wait_for("main", kMainShowsTheHotkey, "true"));
  eval("main", "location.href = 'https://example.com/changelog'; 0");
  ASSERT_TRUE(pump_until([&] { return !urls_.opened().empty(); }));
  EXPECT_EQ(urls_.opened(), std::vector<std::string>{"https://example.com/changelog"});
  EXPECT_EQ(eval("main", "location.href"), "\"tindlewick-app://app/index.html\"");
}

TEST_F(WebBridgeTest, APressOnThePageDragsItsWindowOnlyWhileTheButtonIsHeld) {
  make_shell();
  shell_->create_window(WindowSpec{"pill", "/pill.html", "Tindlewick Pill", 300, 80, 0, 0, false});
  ASSERT_TRUE(wait_for("pill", kPillShowsOrb, "true"));
  GtkWindow* window = nullptr;
  GList* all = gtk_window_list_toplevels();
  for (GList* w = all; w != nullptr; w = w->next)
    if (g_strcmp0(gtk_window_get_title(GTK_WINDOW(w->data)), "Tindlewick Pill") == 0)
      window = GTK_WINDOW(w->data);
  g_list_free(all);
  ASSERT_NE(window, nullptr);
  gtk_window_move(window, 200, 200);
  auto origin = [&] {
    int x = 0, y = 0;
    gdk_window_get_origin(gtk_widget_get_window(GTK_WIDGET(window)), &x, &y);
    return std::pair{x, y};
  };
  auto settle = [&] {
    auto last = origin();
    for (int quiet = 0; quiet < 10;) {
      pump_for(std::chrono::milliseconds(50));
      const auto now = origin();
      quiet = now == last ? quiet + 1 : 0;
      last = now;
    }
    return last;
  };
  const auto start = settle();

  // Asked with no press held, the window stays.
  eval("pill", "__TINDLEWICK__.invoke('plugin:window|start_dragging'); 0");
  EXPECT_EQ(settle(), start);

  // A press on the capsule (the idle orb, 44 wide, centred), a move (the page
  // asks to drag once it moved), a release.
  const int x = start.first + 150;
  const int y = start.second + 24;
  desktop::move_pointer(x, y);
  pump_for(std::chrono::milliseconds(100));
  desktop::press_button(1, true);
  pump_for(std::chrono::milliseconds(400));
  for (int step = 1; step <= 10; ++step) {
    desktop::move_pointer(x + 15 * step, y + 10 * step);
    pump_for(std::chrono::milliseconds(40));
  }
  desktop::press_button(1, false);
  const auto end = settle();
  EXPECT_NEAR(end.first - start.first, 150, 3) << "from " << start.first << "," << start.second;
  EXPECT_NEAR(end.second - start.second, 100, 3);

  // After the release a late request moves nothing.
  eval("pill", "__TINDLEWICK__.invoke('plugin:window|start_dragging'); 0");
  desktop::move_pointer(x, y);
  EXPECT_EQ(settle(), end);
}

TEST_F(WebBridgeTest, AnAdoptedWindowGetsItsPageAtOnceKeepsItsOwnersRulesAndLosesThePageWithIt) {
  make_shell();
  // A window made elsewhere, hidden, as the pill's is when it hides while idle.
  GtkWidget* owned = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(owned), "Owner's window");
  gtk_window_set_default_size(GTK_WINDOW(owned), 300, 80);
  WindowSpec spec;
  spec.label = "pill";
  spec.page = "/pill.html";
  spec.transparent = true;
  shell_->adopt_window(spec, owned);
  EXPECT_TRUE(shell_->has_window("pill"));
  EXPECT_EQ(gtk_bin_get_child(GTK_BIN(owned)), nullptr) << "the page waits for the main loop";
  // The page loads and hears events although its window is not shown.
  ASSERT_TRUE(wait_for("pill", kPillShowsOrb, "true"));
  EXPECT_FALSE(gtk_widget_get_visible(owned));
  std::thread([&] { events_.emit("recording-started", nullptr); }).join();
  EXPECT_TRUE(wait_for("pill", kPillState, "\"recording\""));
  EXPECT_EQ(eval("pill", "getComputedStyle(document.body).backgroundColor"), "\"rgba(0, 0, 0, 0)\"");

  // Showing, hiding and focusing are the owner's business.
  shell_->show("pill");
  shell_->focus("pill");
  pump_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(gtk_widget_get_visible(owned));
  gtk_widget_show(owned);
  shell_->hide("pill");
  pump_for(std::chrono::milliseconds(100));
  EXPECT_TRUE(gtk_widget_get_visible(owned));
  EXPECT_TRUE(shell_->is_visible("pill"));

  // The owner destroys its window: the page goes with it, the label is free.
  gtk_widget_destroy(owned);
  EXPECT_FALSE(shell_->has_window("pill"));
  EXPECT_EQ(eval("pill", "1"), "error: no such window");
  std::thread([&] { events_.emit("recording-stopped", 1); }).join();
  pump_for(std::chrono::milliseconds(100));

  // A new window under the label gets a page of its own; when the shell goes
  // first, the owner's window stays, empty.
  GtkWidget* second = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  shell_->adopt_window(spec, second);
  ASSERT_TRUE(wait_for("pill", kPillShowsOrb, "true"));
  EXPECT_NE(gtk_bin_get_child(GTK_BIN(second)), nullptr);
  shell_.reset();
  EXPECT_EQ(gtk_bin_get_child(GTK_BIN(second)), nullptr);
  gtk_widget_destroy(second);
}

// The pages' web process keeps ending: three times the pages come back at
// once, the fourth time they are left without a page (nothing to wait for
// before the process ends) until a window of ours is shown. Then both come
// back (the pill's too, whose window its owner keeps hidden), and the
// dictation delivered while they were gone reaches the main page's history.
TEST_F(WebBridgeTest, PagesWhoseProcessKeepsEndingComeBackWhenAWindowIsShownWithWhatWasHeld) {
  make_shell();
  WindowSpec main = hidden_main_window();
  main.visible = true;
  shell_->create_window(main);
  GtkWidget* owned = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  shell_->adopt_window(WindowSpec{"pill", "/pill.html"}, owned);
  ASSERT_TRUE(wait_for("main", kMainShowsTheHotkey, "true"));
  ASSERT_TRUE(wait_for("pill", kPillShowsOrb, "true"));
  GtkWidget* main_view = nullptr;
  GList* windows = gtk_window_list_toplevels();
  for (GList* w = windows; w != nullptr; w = w->next)
    if (const char* title = gtk_window_get_title(GTK_WINDOW(w->data));
        title && std::string(title) == "Tindlewick")
      main_view = gtk_bin_get_child(GTK_BIN(w->data));
  g_list_free(windows);
  ASSERT_NE(main_view, nullptr);
  // What a stop asks before the process ends.
  auto handled_events = [this] {
    std::optional<bool> answer;
    shell_->after_events_handled("main", [&](bool handled) { answer = handled; });
    EXPECT_TRUE(pump_until([&] { return answer.has_value(); }));
    return answer.value_or(false);
  };
  EXPECT_TRUE(handled_events());

  for (int end = 1; end <= 4; ++end) {
    webkit_web_view_terminate_web_process(WEBKIT_WEB_VIEW(main_view));
    if (end == 4) break;
    ASSERT_TRUE(wait_for("main", kMainShowsTheHotkey, "true")) << "not reloaded after end " << end;
    ASSERT_TRUE(wait_for("pill", kPillShowsOrb, "true")) << "not reloaded after end " << end;
  }
  std::thread([&] { events_.emit("pipeline-complete", result_with("Delta words while gone")); }).join();
  pump_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(handled_events()) << "a page without a page answered";
  EXPECT_NE(eval("main", "1"), "1") << "the page came back by itself";

  shell_->show("main");
  EXPECT_TRUE(wait_for(
      "main", "(localStorage.getItem('tindlewick-history') ?? '').includes('Delta words while gone')",
      "true"));
  EXPECT_TRUE(wait_for("pill", kPillShowsOrb, "true"));
  EXPECT_FALSE(gtk_widget_get_visible(owned));
  EXPECT_TRUE(handled_events());
  shell_.reset();
  gtk_widget_destroy(owned);
}

}  // namespace
}  // namespace tindlewick::web_host
