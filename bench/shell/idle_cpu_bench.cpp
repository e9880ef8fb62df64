// What the real program costs in processor time while it waits, and while it
// records: the user and system time of the program and every process it
// started (WebKit's web and network processes), summed over a window of
// `--seconds` (default 60) and printed as a percentage of one core, for each
// state below, beside the floor measured in the same run: a minimal GTK
// program showing a blank WebKitGTK page in software (startup_floor_webkit
// --page, with the environment the program gives its own pages).
//
//   floor_blank_page    the floor
//   pill_wordmark       the pill idle with the wordmark, the main window hidden
//   pill_orb            the pill idle with the "Orb only" style, the same
//   pill_hidden_idle    the pill hidden while idle (its setting on), the same
//   main_record         the main window shown on the Record view, idle
//   main_hidden         the main window shown, then closed (hidden)
//   main_minimized      the main window shown, then minimized
//   main_covered        the main window shown, then covered by another window
//   recording_pill      recording (the microphone speaking all along), the
//                       main window hidden: the pill's orb follows the level
//   recording_main      recording with the main window on the Record view
//   pill_after_dictation  the window starts as a dictation ends (the pill
//                       returning to idle, the main window hidden): what the
//                       idle pill costs before its motion comes to rest
//   main_<view>         the main window shown on another view, idle: What's
//                       New (the site folder's changelog), History,
//                       Statistics, Dictionary, Modes, Feedback
//   main_settings_<tab>  Settings on each tab (general, dictation, speech,
//                       ai, pill, about), streamer mode off; with the suffix
//                       _streamer, on (the streamer's account linked first)
//   onboarding_waiting  a first run (the pages' storage set aside) on its
//                       last step but one, waiting for a first dictation
//
// The program runs in a home of its own with the scripted model and the
// paced file microphone (see support/desktop/app_ui.h), started afresh for
// each state and given a few seconds to settle before the window opens. Each
// run goes through every state in turn; with several runs the summary gives
// the median and the range of each state, and how far it is above the floor.
// With --shots NAME the idle pill of each style, the Record view and every
// other view, tab and the onboarding step measured are saved in
// build/test-artifacts as idle-pill-<style>-NAME.png, record-view-NAME.png
// and <state>-NAME.png, as they look at rest.
//
// Run inside the test session (not part of ctest):
//   scripts/test-session.sh build/bench/shell/idle_cpu_bench [--seconds N]
//       [--runs N] [--states a,b,...] [--program PATH] [--shots NAME]
// --program measures another build of the program (one from before a
// change, its modules beside it) with this build's floor and test support.

#include <fmt/format.h>
#include <gdk/gdk.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "process_figures.h"
#include "support/desktop/app_ui.h"
#include "support/desktop/target_app_client.h"
#include "support/desktop/x11_desktop.h"
#include "support/file_contents.h"
#include "support/gtk/gtk_loop.h"

// Last: Xlib's macros (None, Bool) would break the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace tindlewick::bench {
namespace {

namespace desktop = test_support::desktop;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr const char* kPill = "Tindlewick Pill";
// The pause after a state is reached and before its window opens: the page's
// start-up work is over, and motion that comes to rest when idle (after 7 s)
// has.
constexpr auto kSettle = 15s;

struct Options {
  int seconds = 60;
  int runs = 1;
  std::vector<std::string> states;
  fs::path program;
  std::string shots;
};

// A view of the main window other than Record, reached from the sidebar (a
// Settings tab then from the tab row), with what shows once it is up.
struct View {
  std::string state = {};
  std::string sidebar = {};
  std::string tab = {};
  bool streamer = false;
  // A heading (or the other one), or a text anywhere in the window when
  // `text` is set.
  std::string shows = {};
  bool text = false;
  std::string or_shows = {};
};

std::vector<View> views() {
  std::vector<View> out = {
      {.state = "main_whats_new",
       .sidebar = "What's New",
       .shows = "Hotkeys first, windows after",
       .text = true},
      {.state = "main_history", .sidebar = "History", .shows = "History"},
      {.state = "main_stats",
       .sidebar = "Statistics",
       .shows = "Statistics",
       .or_shows = "No numbers to crunch yet"},
      {.state = "main_dictionary", .sidebar = "Dictionary", .shows = "Dictionary"},
      {.state = "main_modes", .sidebar = "Modes", .shows = "Modes"},
      {.state = "main_feedback", .sidebar = "Feedback", .shows = "Send feedback"},
  };
  const std::pair<const char*, const char*> tabs[] = {
      {"general", "General"}, {"dictation", "Dictation"}, {"speech", "Speech & Models"},
      {"ai", "AI Cleanup"},   {"pill", "Pill"},           {"about", "Account & About"}};
  for (const bool streamer : {false, true})
    for (const auto& [slug, label] : tabs)
      out.push_back({.state = fmt::format("main_settings_{}{}", slug, streamer ? "_streamer" : ""),
                     .sidebar = "Settings",
                     .tab = label,
                     .streamer = streamer});
  return out;
}

const View* find_view(const std::string& state) {
  static const std::vector<View> all = views();
  const auto at = std::ranges::find(all, state, &View::state);
  return at == all.end() ? nullptr : &*at;
}

std::vector<std::string> all_states() {
  std::vector<std::string> states = {"floor_blank_page", "pill_wordmark",       "pill_orb",
                                     "pill_hidden_idle", "main_record",         "main_hidden",
                                     "main_minimized",   "main_covered",        "recording_pill",
                                     "recording_main",   "pill_after_dictation"};
  for (const auto& view : views()) states.push_back(view.state);
  states.push_back("onboarding_waiting");
  return states;
}

const std::vector<std::string> kAllStates = all_states();

// The account the streamer-mode switch is offered to (its address's hash is
// the front end's lock), and the texts of the switch.
constexpr const char* kStreamerEmail = "streamer.aks535h@example.com";
constexpr const char* kStreamerOn = "STREAMING — click to stop";
constexpr const char* kStreamerOffKey = "Ctrl+Shift+S";

std::vector<std::string> split(std::string_view text) {
  std::vector<std::string> parts;
  std::istringstream in{std::string(text)};
  for (std::string part; std::getline(in, part, ',');)
    if (!part.empty()) parts.push_back(part);
  return parts;
}

std::optional<Options> parse_options(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string_view name = argv[i];
    if (i + 1 >= argc) return std::nullopt;
    const std::string value = argv[++i];
    if (name == "--seconds") {
      options.seconds = std::atoi(value.c_str());
      if (options.seconds <= 0) return std::nullopt;
    } else if (name == "--runs") {
      options.runs = std::atoi(value.c_str());
      if (options.runs <= 0) return std::nullopt;
    } else if (name == "--states") {
      options.states = split(value);
      for (const auto& state : options.states)
        if (std::ranges::find(kAllStates, state) == kAllStates.end()) return std::nullopt;
    } else if (name == "--program") {
      options.program = fs::absolute(value);
      if (!fs::exists(options.program)) return std::nullopt;
    } else if (name == "--shots") {
      options.shots = value;
    } else {
      return std::nullopt;
    }
  }
  if (options.states.empty()) options.states = kAllStates;
  return options;
}

// Processor time over the window, in % of one core: all processes, and the
// program, its web processes and its network process apart.
struct Cost {
  double total = 0;
  double program = 0;
  double web = 0;
  double network = 0;
};

// Processor seconds of `root` and every process below it, by process id,
// with each one's name.
std::map<pid_t, std::pair<std::string, double>> cpu_of_tree(pid_t root) {
  std::map<pid_t, std::pair<std::string, double>> out;
  std::vector<pid_t> pids = descendants(root);
  pids.push_back(root);
  for (const pid_t pid : pids) {
    std::string name;
    std::ifstream(fs::path("/proc") / std::to_string(pid) / "comm") >> name;
    out[pid] = {name, cpu_seconds(pid)};
  }
  return out;
}

// Watches `root` and what it started for `seconds`, calling `meanwhile`
// every 100 ms. A process started during the window counts from 0.
Cost measure(pid_t root, int seconds, const std::function<void()>& meanwhile = {}) {
  const auto before = cpu_of_tree(root);
  const auto began = Clock::now();
  const auto end = began + std::chrono::seconds(seconds);
  while (Clock::now() < end) {
    if (meanwhile) meanwhile();
    std::this_thread::sleep_for(100ms);
  }
  const auto after = cpu_of_tree(root);
  const double elapsed = std::chrono::duration<double>(Clock::now() - began).count();
  Cost cost;
  for (const auto& [pid, entry] : after) {
    const auto& [name, used] = entry;
    const auto then = before.find(pid);
    const double share = 100.0 * (used - (then == before.end() ? 0.0 : then->second.second)) / elapsed;
    cost.total += share;
    if (pid == root)
      cost.program += share;
    else if (name.starts_with("WebKitNetwork"))
      cost.network += share;
    else
      cost.web += share;
  }
  return cost;
}

// The top-level window with this title, 0 when none (through the window
// manager's client list).
Window client_window(Display* display, const std::string& title) {
  const Atom list = XInternAtom(display, "_NET_CLIENT_LIST", False);
  const Atom name = XInternAtom(display, "_NET_WM_NAME", False);
  const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
  Atom type = None;
  int format = 0;
  unsigned long count = 0, left = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(display, DefaultRootWindow(display), list, 0, 1024, False, XA_WINDOW, &type, &format,
                         &count, &left, &data) != Success ||
      data == nullptr)
    return 0;
  Window found = 0;
  const auto* windows = reinterpret_cast<Window*>(data);
  for (unsigned long i = 0; i < count && found == 0; ++i) {
    unsigned char* text = nullptr;
    unsigned long length = 0;
    if (XGetWindowProperty(display, windows[i], name, 0, 256, False, utf8, &type, &format, &length, &left,
                           &text) == Success &&
        text != nullptr) {
      if (std::string(reinterpret_cast<char*>(text), length) == title) found = windows[i];
      XFree(text);
    }
  }
  XFree(data);
  return found;
}

// Closes the main window as its close button does (WM_DELETE_WINDOW), or
// minimizes it; true once the window manager has it so.
bool close_main_window(bool minimize) {
  std::unique_ptr<Display, int (*)(Display*)> display(XOpenDisplay(nullptr), XCloseDisplay);
  if (!display) return false;
  const Window window = client_window(display.get(), desktop::kMainWindowTitle);
  if (window == 0) return false;
  if (minimize) {
    XIconifyWindow(display.get(), window, DefaultScreen(display.get()));
  } else {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display.get(), "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display.get(), "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display.get(), window, False, NoEventMask, &event);
  }
  XFlush(display.get());
  return desktop::eventually(
      [&] {
        XWindowAttributes attributes{};
        return XGetWindowAttributes(display.get(), window, &attributes) != 0 &&
               attributes.map_state != IsViewable;
      },
      10s);
}

// Saves the screen's `box` (grown by `margin` on every side) as
// build/test-artifacts/<name>.png.
void save_region(const std::string& name, desktop::UiRect box, int margin) {
  if (!test_support::gtk::init_gtk()) return;
  test_support::gtk::pump_for(400ms);
  GdkWindow* root = gdk_get_default_root_window();
  const int x = std::max(0, box.x - margin);
  const int y = std::max(0, box.y - margin);
  const int width = std::min(gdk_window_get_width(root) - x, box.width + 2 * margin);
  const int height = std::min(gdk_window_get_height(root) - y, box.height + 2 * margin);
  GdkPixbuf* shot = gdk_pixbuf_get_from_window(root, x, y, width, height);
  if (shot == nullptr) return;
  const fs::path folder = fs::path(std::getenv("TW_TEST_DATA")).parent_path() / "test-artifacts";
  fs::create_directories(folder);
  gdk_pixbuf_save(shot, (folder / (name + ".png")).c_str(), "png", nullptr, nullptr);
  g_object_unref(shot);
  std::printf("  screenshot: %s\n", (folder / (name + ".png")).c_str());
}

desktop::UiMatch in_pill(std::string name) {
  desktop::UiMatch match;
  match.name = std::move(name);
  match.window = kPill;
  return match;
}

class Bench {
 public:
  explicit Bench(Options options)
      : options_(std::move(options)),
        app_({.linked = true,
              .scripted_model = true,
              .sentence = "Hello there, this is the microphone speaking.",
              .program = options_.program}) {
    // What's New shows the changelog the site folder holds, as `./dev run` serves it.
    const fs::path site = fs::path(TW_SOURCE_DIR) / "site";
    for (const char* type : {"desktop", "all"}) {
      const std::string file = std::string("changelog/") + type + ".json";
      app_.backend().write_file(file, test_support::read_all(site / file));
    }
  }

  // Takes the program through its first run once (a fresh home shows the
  // link screen and the first-run flow); a few tries, as it is slow on a
  // loaded machine. False when it never got through.
  bool first_run() {
    for (int attempt = 1; attempt <= 3; ++attempt) {
      const bool passed = app_.start() && app_.reach_main_layout(std::chrono::seconds(240));
      app_.stop();
      if (passed) return true;
      std::printf("  the first run did not reach the main window (try %d)\n", attempt);
    }
    return false;
  }

  // One state, measured; nothing when it could not be reached. The program
  // is stopped afterwards, whatever happened.
  std::optional<Cost> run_state(const std::string& state) {
    if (state == "floor_blank_page") return floor();
    if (state == "onboarding_waiting") return onboarding_waiting();
    struct Stop {
      desktop::AppUi& app;
      ~Stop() { app.stop(); }
    } stop{app_};
    const bool pill_only = state.starts_with("pill_") || state == "recording_pill";
    const bool after_dictation = state == "pill_after_dictation";
    const bool hidden_pill = state == "pill_hidden_idle";
    set_settings(state == "pill_orb" ? "orb" : "wordmark", hidden_pill);
    if (!start(pill_only, hidden_pill)) return std::nullopt;
    std::optional<Cost> cost;
    if (after_dictation) {
      cost = recording(0);
    } else if (state.starts_with("pill_")) {
      std::this_thread::sleep_for(kSettle);
      if (!options_.shots.empty() && state != "pill_hidden_idle") {
        if (const auto box = app_.ui().extents(in_pill("Tindlewick")))
          save_region(
              fmt::format("idle-pill-{}-{}", state == "pill_orb" ? "orb" : "wordmark", options_.shots), *box,
              16);
      }
      cost = measure(app_.pid(), options_.seconds);
    } else if (state == "main_record") {
      std::this_thread::sleep_for(kSettle);
      if (!options_.shots.empty()) {
        if (const auto box = app_.ui().extents(app_.window()))
          save_region(fmt::format("record-view-{}", options_.shots), *box, 0);
      }
      cost = measure(app_.pid(), options_.seconds);
    } else if (const View* view = find_view(state)) {
      if (set_streamer_mode(view->streamer) && show(*view)) cost = at_rest(state);
    } else if (state == "main_hidden" || state == "main_minimized") {
      if (close_main_window(state == "main_minimized")) {
        std::this_thread::sleep_for(kSettle);
        cost = measure(app_.pid(), options_.seconds);
      } else {
        std::printf("  the main window could not be %s\n", state == "main_hidden" ? "closed" : "minimized");
      }
    } else if (state == "main_covered") {
      // The whole screen: the main window is fully covered, the pill (kept
      // above) is not.
      desktop::PlainWindow cover(0, 0, 1280, 800);
      std::this_thread::sleep_for(kSettle);
      cost = measure(app_.pid(), options_.seconds);
    } else {
      cost = recording(options_.seconds);
    }
    return cost;
  }

 private:
  void set_settings(const std::string& idle_style, bool hide_when_idle) {
    const fs::path file = app_.process().data_dir() / "settings.json";
    auto settings = nlohmann::ordered_json::parse(test_support::read_all(file), nullptr, false);
    if (!settings.is_object()) settings = nlohmann::ordered_json::object();
    settings["pill_idle_style"] = idle_style;
    settings["hide_pill_when_idle"] = hide_when_idle;
    std::ofstream(file) << settings.dump(2);
  }

  // The program with only its pill (its page up), or with the main window on
  // the Record view. A pill hidden while idle shows no text to wait for: its
  // page has the settle time to hide it.
  bool start(bool pill_only, bool hidden_pill = false) {
    if (pill_only) {
      if (!app_.start({"--silent"})) return false;
      if (hidden_pill) return true;
      if (app_.ui().wait_for_text("Ready", in_pill(""), 30s)) return true;
      std::printf("  the pill's page did not come up\n");
      return false;
    }
    if (!app_.start() || !app_.reach_main_layout(std::chrono::seconds(180))) return false;
    const bool ready = desktop::eventually(
        [&] { return app_.ui().enabled(app_.in_window("push button", "Start recording")) == true; }, 60s);
    if (ready && app_.ui().press(app_.in_window("push button", "Record"))) return true;
    std::printf("  the Record view did not come up\n");
    return false;
  }

  // The main window at rest: after the settle time, saved as
  // <state>-NAME.png with --shots, then measured.
  Cost at_rest(const std::string& state) {
    std::this_thread::sleep_for(kSettle);
    if (!options_.shots.empty()) {
      if (const auto box = app_.ui().extents(app_.window()))
        save_region(fmt::format("{}-{}", state, options_.shots), *box, 0);
    }
    return measure(app_.pid(), options_.seconds);
  }

  bool shows_heading(const View& view, std::chrono::milliseconds limit) {
    return desktop::eventually(
        [&] {
          return app_.ui().wait_for(app_.in_window("heading", view.shows), 100ms) ||
                 (!view.or_shows.empty() &&
                  app_.ui().wait_for(app_.in_window("heading", view.or_shows), 100ms));
        },
        limit);
  }

  // Opens `view` from the sidebar (and its tab) and waits until it shows.
  bool show(const View& view) {
    auto& ui = app_.ui();
    bool shown = ui.press(app_.in_window("push button", view.sidebar));
    if (shown && !view.tab.empty()) {
      // The tab's panel is named after it.
      shown = ui.press(app_.in_window("page tab", view.tab)) &&
              ui.wait_for(app_.in_window("scroll pane", view.tab), 30s);
    } else if (shown) {
      shown = view.text ? ui.wait_for_text(view.shows, app_.window(), 30s) : shows_heading(view, 30s);
    }
    if (!shown) std::printf("  %s did not come up\n", view.state.c_str());
    return shown;
  }

  // Turns streamer mode on or off through the switch on Settings › General,
  // when it is not so already. The stored flag outlives the program's runs;
  // turning it on is offered to the streamer's account only, so that
  // account is linked first (turning it off is offered to anyone).
  bool set_streamer_mode(bool on) {
    if (streamer_mode_ == on) return true;
    auto& ui = app_.ui();
    const desktop::UiMatch switch_on = app_.in_window("toggle button", kStreamerOn);
    const desktop::UiMatch switch_off = app_.in_window("toggle button", kStreamerOffKey, false);
    bool done = ui.press(app_.in_window("push button", "Settings")) &&
                ui.press(app_.in_window("page tab", "General")) &&
                ui.wait_for(app_.in_window("scroll pane", "General"), 30s);
    if (done && on) {
      done = app_.open_claim_link(kStreamerEmail, "Streamer") && ui.press(switch_off, 30s) &&
             ui.wait_for(switch_on, 10s);
    } else if (done) {
      done = ui.press(switch_on, 10s) && ui.wait_gone(switch_on);
    }
    if (!done) {
      std::printf("  streamer mode could not be turned %s\n", on ? "on" : "off");
      return false;
    }
    streamer_mode_ = on;
    return true;
  }

  // A first run on its try-it step, which waits for a first dictation: the
  // pages' storage (with the mark of a finished first run) is set aside for
  // the run and put back afterwards.
  std::optional<Cost> onboarding_waiting() {
    const fs::path storage = app_.process().data_dir() / "webview" / "data";
    const fs::path aside = storage.string() + ".kept-by-bench";
    struct PutBack {
      fs::path storage, aside;
      ~PutBack() {
        std::error_code ignored;
        fs::remove_all(storage, ignored);
        fs::rename(aside, storage, ignored);
      }
    } put_back{storage, aside};
    std::error_code none_yet;  // a home that never showed a page has none
    fs::rename(storage, aside, none_yet);
    struct Stop {
      desktop::AppUi& app;
      ~Stop() { app.stop(); }
    } stop{app_};
    set_settings("wordmark", false);
    if (!app_.start() || !app_.reach_try_it_step(std::chrono::seconds(180))) {
      std::printf("  the first run did not reach its try-it step\n");
      return std::nullopt;
    }
    if (!app_.ui().wait_for_text("Waiting for your first", app_.window(), 30s)) {
      std::printf("  the try-it step does not wait for a dictation\n");
      return std::nullopt;
    }
    return at_rest("onboarding_waiting");
  }

  // Recording for `seconds`, the microphone saying its sentence again each
  // time it is done, then the dictation finished. Measured while recording,
  // or (with 0 seconds) for the window that starts once the dictation is
  // complete.
  std::optional<Cost> recording(int seconds) {
    desktop::TargetApp::Options where;
    where.x = 1000;
    where.y = 600;
    auto target = desktop::TargetApp::launch(where);
    if (!app_.begin_dictation_into(*target)) return std::nullopt;
    auto& mic = app_.microphone();
    std::optional<Cost> cost;
    if (seconds > 0)
      cost = measure(app_.pid(), seconds, [&] {
        if (mic.heard()) mic.speak();
      });
    const std::size_t completed = app_.log_count("=== PIPELINE COMPLETE");
    app_.press_hotkey();
    if (!desktop::eventually([&] { return app_.log_count("=== PIPELINE COMPLETE") > completed; }, 60s)) {
      std::printf("  the dictation did not complete\n");
      return std::nullopt;
    }
    if (seconds == 0) cost = measure(app_.pid(), options_.seconds);
    return cost;
  }

  // The floor program showing its blank page, with our pages' environment.
  std::optional<Cost> floor() {
    const fs::path program = fs::read_symlink("/proc/self/exe").parent_path() / "startup_floor_webkit";
    int pipe_fds[2];
    if (::pipe(pipe_fds) != 0) return std::nullopt;
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::dup2(pipe_fds[1], STDERR_FILENO);
      ::close(pipe_fds[0]);
      ::close(pipe_fds[1]);
      ::setenv("GDK_GL", "disable", 1);
      ::setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 1);
      ::setenv("JSC_useJIT", "0", 1);
      ::setenv("JSC_largeHeapSize", "4194304", 1);
      ::execl(program.c_str(), program.c_str(), "--page", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(pipe_fds[1]);
    // Its "Floor ready" line, then the page's first paints.
    char buffer[256];
    const ssize_t got = ::read(pipe_fds[0], buffer, sizeof buffer);
    ::close(pipe_fds[0]);
    std::optional<Cost> cost;
    if (got > 0) {
      std::this_thread::sleep_for(kSettle);
      cost = measure(pid, options_.seconds);
    }
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
    return cost;
  }

  Options options_;
  desktop::AppUi app_;
  // Whether the pages' stored streamer-mode flag is on.
  bool streamer_mode_ = false;
};

double median(std::vector<double> values) {
  std::ranges::sort(values);
  const std::size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace
}  // namespace tindlewick::bench

int main(int argc, char** argv) {
  namespace desktop = tindlewick::test_support::desktop;
  using tindlewick::bench::Cost;
  const auto options = tindlewick::bench::parse_options(argc, argv);
  if (!options) {
    std::fprintf(stderr,
                 "usage: idle_cpu_bench [--seconds N] [--runs N] [--states a,b,...] [--program PATH] "
                 "[--shots NAME]\nrun inside scripts/test-session.sh\n");
    return 2;
  }
  if (!desktop::display_available()) {
    std::fprintf(stderr, "idle_cpu_bench: no X display; run it inside scripts/test-session.sh\n");
    return 2;
  }
  ::setenv("TW_TEST_DATA", TW_TEST_DATA_DEFAULT, 0);
  std::printf("idle_cpu: %s, %d s per state, %d run(s); load %s\n",
              options->program.empty() ? "this build" : options->program.c_str(), options->seconds,
              options->runs, tindlewick::bench::load_averages().c_str());
  std::printf("%% of one core: all processes (program, web processes, network process)\n");
  std::map<std::string, std::vector<Cost>> costs;
  tindlewick::bench::Bench bench(*options);
  const bool main_window = std::ranges::any_of(
      options->states, [](const std::string& s) { return s.starts_with("main_") || s == "recording_main"; });
  if (main_window && !bench.first_run()) {
    std::fprintf(stderr, "idle_cpu_bench: the program's first run could not be passed\n");
    return 2;
  }
  for (int run = 1; run <= options->runs; ++run) {
    for (const auto& state : options->states) {
      const auto cost = bench.run_state(state);
      if (!cost) {
        std::printf("run %d %-32s could not be measured\n", run, state.c_str());
        continue;
      }
      costs[state].push_back(*cost);
      std::printf("run %d %-32s %6.2f  (program %.2f, web %.2f, network %.2f)  load %s\n", run, state.c_str(),
                  cost->total, cost->program, cost->web, cost->network,
                  tindlewick::bench::load_averages().c_str());
      std::fflush(stdout);
    }
  }
  // Each state's median beside the floor's, when the floor was measured.
  std::optional<double> floor;
  if (!costs["floor_blank_page"].empty()) {
    std::vector<double> floor_totals;
    for (const auto& c : costs["floor_blank_page"]) floor_totals.push_back(c.total);
    floor = tindlewick::bench::median(floor_totals);
  }
  std::printf("\n%-32s %8s %8s %8s %9s %9s %11s\n", "state", "median", "min", "max", "program", "web",
              "over floor");
  std::string figures;
  for (const auto& state : options->states) {
    const auto& list = costs[state];
    if (list.empty()) continue;
    std::vector<double> total, program, web;
    for (const auto& c : list) {
      total.push_back(c.total);
      program.push_back(c.program);
      web.push_back(c.web);
    }
    const double middle = tindlewick::bench::median(total);
    const std::string over = floor ? fmt::format("{:+.2f}", middle - *floor) : "-";
    std::printf("%-32s %8.2f %8.2f %8.2f %9.2f %9.2f %11s\n", state.c_str(), middle,
                *std::ranges::min_element(total), *std::ranges::max_element(total),
                tindlewick::bench::median(program), tindlewick::bench::median(web), over.c_str());
    figures += fmt::format("cpu_{}_percent: {:.2f}\n", state, middle);
  }
  std::printf("%s", figures.c_str());
  std::printf("load after: %s\n", tindlewick::bench::load_averages().c_str());
  return 0;
}
