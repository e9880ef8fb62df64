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
//
// The program runs in a home of its own with the scripted model and the
// paced file microphone (see support/desktop/app_ui.h), started afresh for
// each state and given a few seconds to settle before the window opens. Each
// run goes through every state in turn; with several runs the summary gives
// the median and the range of each state. With --shots NAME the idle pill of
// each style and the Record view are saved in build/test-artifacts as
// idle-pill-<style>-NAME.png and record-view-NAME.png.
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

const std::vector<std::string> kAllStates = {"floor_blank_page", "pill_wordmark",       "pill_orb",
                                             "pill_hidden_idle", "main_record",         "main_hidden",
                                             "main_minimized",   "main_covered",        "recording_pill",
                                             "recording_main",   "pill_after_dictation"};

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
              .program = options_.program}) {}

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
        std::printf("run %d %-18s could not be measured\n", run, state.c_str());
        continue;
      }
      costs[state].push_back(*cost);
      std::printf("run %d %-18s %6.2f  (program %.2f, web %.2f, network %.2f)  load %s\n", run, state.c_str(),
                  cost->total, cost->program, cost->web, cost->network,
                  tindlewick::bench::load_averages().c_str());
      std::fflush(stdout);
    }
  }
  std::printf("\n%-18s %8s %8s %8s %9s %9s\n", "state", "median", "min", "max", "program", "web");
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
    std::printf("%-18s %8.2f %8.2f %8.2f %9.2f %9.2f\n", state.c_str(), middle,
                *std::ranges::min_element(total), *std::ranges::max_element(total),
                tindlewick::bench::median(program), tindlewick::bench::median(web));
    figures += fmt::format("cpu_{}_percent: {:.2f}\n", state, middle);
  }
  std::printf("%s", figures.c_str());
  std::printf("load after: %s\n", tindlewick::bench::load_averages().c_str());
  return 0;
}
