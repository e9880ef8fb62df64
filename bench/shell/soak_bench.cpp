// A soak: many dictations in a row through the real program, as a user
// makes them, watching what the program holds as it goes.
//
// The program runs in a home of its own with a linked account, the scripted
// model as its Tiny English model (it hears any speech as "Hello world, this
// is a test.") and the paced file microphone as its input device; it is
// taken through the first run to its main window. The test target
// application has the focus. Each dictation: the global hotkey pressed, the
// microphone speaks a short sentence in real time, a short pause, the hotkey
// again, then the text must land in the target exactly once.
//
// Live typing alternates in blocks (by default 50 dictations each, the first
// block without): it is switched on and off in the running program with the
// Settings view's "Live typing" toggle on the Dictation tab, through the
// accessibility tree as a user would. With it on, each dictation waits until
// the words stand in the target while still recording, and the stop must not
// type them again.
//
// Every 50 dictations (--sample-every), and before the first, it prints the
// program's RSS, PSS and anonymous memory, the summed PSS of the processes it
// started (WebKit's web and network processes), its open file descriptors and
// threads, each after a short pause that lets the last dictation's threads
// end. The
// target's field is cleared after each sample, so it never grows past one
// block's text. At the end: the PSS growth from dictation 100 to the last
// (goal: at most 5 MB), descriptors and threads first against last, text
// lost, doubled or garbled, the time taken and the machine's load. With
// --idle-after SECONDS it then leaves the program alone that long and samples
// it once more: the memory a user's idle program holds after a session of
// dictations, against the first sample (goal: the total PSS at most 30 MB
// above it a minute after the last dictation). Exits 1
// when text was lost, doubled or garbled or a dictation did not run, 2 when
// the program could not be brought up.
//
// Run inside the test session (not part of ctest):
//   scripts/test-session.sh build/bench/shell/soak_bench [--dictations N]
//       [--block N] [--sample-every N] [--pause-ms N] [--idle-after SECONDS]

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "process_figures.h"
#include "support/desktop/app_ui.h"
#include "support/desktop/target_app_client.h"
#include "support/desktop/x11_desktop.h"
#include "support/file_contents.h"

namespace tindlewick::bench {
namespace {

namespace desktop = test_support::desktop;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr std::string_view kPlaying = "Audio stream playing";
constexpr std::string_view kComplete = "=== PIPELINE COMPLETE";
// A dictation continues the previous delivery into the same window (and is
// pasted with a leading space) within this long; typed live, it is not.
constexpr auto kContinuation = 90s;
constexpr double kGrowthGoalMb = 5.0;
constexpr double kIdleAfterGoalMb = 30.0;
// The pause before each sample.
constexpr auto kSettle = 2s;

struct Options {
  int dictations = 1000;
  int block = 50;
  int sample_every = 50;
  std::chrono::milliseconds pause{300};
  // After the last dictation, idle this long and sample again; 0: no.
  std::chrono::seconds idle_after{0};
  // What the microphone says (short, so each recording is); the model hears
  // its own sentence in it.
  std::string spoken = "Hello there.";
};

std::optional<Options> parse_options(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string_view name = argv[i];
    if (i + 1 >= argc) return std::nullopt;
    const int value = std::atoi(argv[++i]);
    if (value <= 0) return std::nullopt;
    if (name == "--dictations")
      options.dictations = value;
    else if (name == "--block")
      options.block = value;
    else if (name == "--sample-every")
      options.sample_every = value;
    else if (name == "--pause-ms")
      options.pause = std::chrono::milliseconds(value);
    else if (name == "--idle-after")
      options.idle_after = std::chrono::seconds(value);
    else
      return std::nullopt;
  }
  return options;
}

std::size_t occurrences(std::string_view text, std::string_view part) {
  std::size_t count = 0;
  for (auto at = text.find(part); at != std::string_view::npos; at = text.find(part, at + part.size()))
    ++count;
  return count;
}

// The program's log as it grows: only what was added since the last look is
// read, so polling stays cheap however long the log gets.
class LogFollower {
 public:
  explicit LogFollower(std::filesystem::path file) : file_(std::move(file)) {}

  void poll() {
    std::ifstream in(file_, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(offset_));
    const std::string chunk{std::istreambuf_iterator<char>(in), {}};
    offset_ += chunk.size();
    partial_ += chunk;
    std::size_t start = 0;
    for (auto end = partial_.find('\n'); end != std::string::npos; end = partial_.find('\n', start)) {
      line(std::string_view(partial_).substr(start, end - start));
      start = end + 1;
    }
    partial_.erase(0, start);
  }
  std::size_t playing() const { return playing_; }
  std::size_t completed() const { return completed_; }
  std::size_t warnings() const { return warnings_; }
  const std::vector<std::string>& errors() const { return errors_; }

 private:
  void line(std::string_view text) {
    if (text.find(kPlaying) != std::string_view::npos) ++playing_;
    if (text.find(kComplete) != std::string_view::npos) ++completed_;
    if (text.find(" WARN ") != std::string_view::npos) ++warnings_;
    if (text.find(" ERROR ") != std::string_view::npos) errors_.emplace_back(text);
  }

  std::filesystem::path file_;
  std::size_t offset_ = 0;
  std::string partial_;
  std::size_t playing_ = 0;
  std::size_t completed_ = 0;
  std::size_t warnings_ = 0;
  std::vector<std::string> errors_;
};

// What the target's field must hold, and the faults seen so far. A
// difference is judged by how often the sentence stands in the field against
// how often it should: fewer is text lost, more is text doubled, as often is
// text garbled (a wrong separator, stray characters). The field as found
// then becomes the new start, so one fault is counted once.
class TextLedger {
 public:
  explicit TextLedger(std::string sentence) : sentence_(std::move(sentence)) {}

  // The field after one more dictation, delivered by paste or typed live.
  std::string after_next(bool typed_live, Clock::time_point now) const {
    const bool continues = !typed_live && last_delivery_ && now - *last_delivery_ < kContinuation;
    return expected_ + (continues ? " " : "") + sentence_;
  }
  // Takes the field as it stands after a dictation whose text should make it
  // `want`; false on a fault.
  bool settle(const std::string& field, const std::string& want, Clock::time_point now) {
    last_delivery_ = now;
    expected_ = field;
    if (field == want) return true;
    const auto have = occurrences(field, sentence_);
    const auto should = occurrences(want, sentence_);
    ++(have < should ? lost_ : have > should ? doubled_ : garbled_);
    return false;
  }
  void cleared() { expected_.clear(); }
  const std::string& expected() const { return expected_; }
  int lost() const { return lost_; }
  int doubled() const { return doubled_; }
  int garbled() const { return garbled_; }

 private:
  std::string sentence_;
  std::string expected_;
  std::optional<Clock::time_point> last_delivery_;
  int lost_ = 0;
  int doubled_ = 0;
  int garbled_ = 0;
};

struct Sample {
  int done = 0;
  bool live = false;
  double minutes = 0;
  ProcessFigures app;
  long web_pss_kib = 0;
  // The web processes' own anonymous memory: unlike their PSS, it does not
  // move when other processes map the same libraries.
  long web_anon_kib = 0;
  int web_processes = 0;
};

double mb(long kib) { return static_cast<double>(kib) / 1024.0; }

double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::ranges::sort(values);
  return values[values.size() / 2];
}

class Soak {
 public:
  explicit Soak(Options options)
      : options_(std::move(options)),
        app_({.linked = true, .scripted_model = true, .sentence = options_.spoken}),
        ledger_(desktop::kScriptedSentence) {}

  // The program started and taken to its main window with the engine ready,
  // the target application up. False (with the reason printed) otherwise.
  bool bring_up() {
    if (!app_.start() || !app_.reach_main_layout()) return false;
    const bool ready = desktop::eventually(
        [&] { return app_.ui().enabled(app_.in_window("push button", "Start recording")) == true; }, 60s);
    if (!ready) {
      std::printf("the engine did not become ready:\n%s\n", app_.log().c_str());
      return false;
    }
    target_ = desktop::TargetApp::launch();
    log_ = std::make_unique<LogFollower>(app_.process().log_file("app.log"));
    return true;
  }

  int run() {
    std::printf(
        "soak: %d dictations, live typing in alternate blocks of %d (first block off), sampled every %d, "
        "pause %lld ms\n",
        options_.dictations, options_.block, options_.sample_every,
        static_cast<long long>(options_.pause.count()));
    std::printf("%6s %4s %7s %8s %8s %8s %8s %8s %9s %4s %7s %4s\n", "done", "live", "min", "rss_mb",
                "pss_mb", "anon_mb", "web_pss", "web_anon", "total_pss", "fds", "threads", "web");
    started_ = Clock::now();
    log_->poll();
    sample(0);
    for (int done = 0; done < options_.dictations;) {
      const bool want_live = (done / options_.block) % 2 == 1;
      if (want_live != live_ && !switch_live_typing(want_live)) {
        std::printf("live typing could not be switched %s; stopping\n", want_live ? "on" : "off");
        break;
      }
      dictate();
      ++done;
      if (done % options_.sample_every == 0 || done == options_.dictations) {
        sample(done);
        target_->clear();
        ledger_.cleared();
      }
    }
    return report();
  }

 private:
  // Through the Settings view, as a user does; the record view is shown
  // again afterwards.
  bool switch_live_typing(bool on) {
    auto& ui = app_.ui();
    const std::string from = on ? "Live typing off" : "Live typing on";
    const std::string to = on ? "Live typing on" : "Live typing off";
    if (!ui.press(app_.in_window("push button", "Settings"))) return false;
    if (!ui.press(app_.in_window("page tab", "Dictation"))) return false;
    if (!ui.wait_for(app_.in_window("scroll pane", "Dictation"))) return false;
    // Below the fold: focusing it scrolls it into view.
    auto anywhere = app_.in_window("toggle button", from, false);
    anywhere.showing = false;
    if (!ui.focus(anywhere) || !ui.press(app_.in_window("toggle button", from, false))) return false;
    if (!ui.wait_for(app_.in_window("toggle button", to, false))) return false;
    const auto settings = app_.process().data_dir() / "settings.json";
    const bool saved = desktop::eventually(
        [&] {
          const auto json = nlohmann::json::parse(test_support::read_all(settings), nullptr, false);
          return json.is_object() && json.value("live_typing", !on) == on;
        },
        5s);
    if (!saved || !ui.press(app_.in_window("push button", "Record"))) return false;
    live_ = on;
    return true;
  }

  bool target_focused() { return desktop::active_window() == target_->window() && target_->has_focus(); }

  void fail(const std::string& what) {
    ++failed_;
    std::printf("dictation %d: %s\n", dictations_ + 1, what.c_str());
  }

  void dictate() {
    const auto begun = Clock::now();
    if (!target_focused()) {
      target_->present();
      if (!desktop::eventually([&] { return target_focused(); }, 10s))
        fail("the target did not get the focus");
    }
    log_->poll();
    const std::size_t playing = log_->playing();
    const std::size_t completed = log_->completed();
    app_.press_hotkey();
    if (!desktop::eventually(
            [&] {
              log_->poll();
              return log_->playing() > playing;
            },
            30s)) {
      fail("the hotkey started no recording");
      ++dictations_;
      return;
    }
    app_.microphone().speak();
    if (!desktop::eventually([&] { return app_.microphone().heard(); }, 30s))
      fail("the sentence was not heard");
    bool typed_live = false;
    if (live_) {
      // Still recording: the words stand in the target already.
      const std::string want = ledger_.after_next(true, Clock::now());
      typed_live = target_->wait_for_text(want, 20s) == want;
      if (!typed_live) ++live_not_typed_;
    }
    std::this_thread::sleep_for(options_.pause);
    app_.press_hotkey();
    const bool completed_once = desktop::eventually(
        [&] {
          log_->poll();
          return log_->completed() > completed;
        },
        60s);
    if (!completed_once) fail("the pipeline did not complete");
    const std::string want = ledger_.after_next(typed_live, Clock::now());
    const std::string field = target_->wait_for_text(want, 3s);
    if (!ledger_.settle(field, want, Clock::now()))
      fail(fmt::format("the target holds \"{}\", not \"{}\"", field, want));
    log_->poll();
    if (log_->playing() != playing + 1 || log_->completed() != completed + 1)
      fail(fmt::format("{} recordings and {} completed pipelines for one dictation",
                       log_->playing() - playing, log_->completed() - completed));
    (live_ ? live_seconds_ : paste_seconds_)
        .push_back(std::chrono::duration<double>(Clock::now() - begun).count());
    ++dictations_;
  }

  void sample(int done) {
    Sample s;
    s.done = done;
    s.live = live_;
    s.minutes = std::chrono::duration<double, std::ratio<60>>(Clock::now() - started_).count();
    // The last dictation's stragglers (the engine's decode threads, the usage
    // report on its way) end first: the figures are those of an idle program.
    std::this_thread::sleep_for(kSettle);
    s.app = process_figures(app_.pid());
    for (const pid_t child : descendants(app_.pid())) {
      const ProcessFigures web = process_figures(child);
      s.web_pss_kib += web.pss_kib;
      s.web_anon_kib += web.anon_kib;
      ++s.web_processes;
    }
    std::printf("%6d %4s %7.1f %8.1f %8.1f %8.1f %8.1f %8.1f %9.1f %4d %7d %4d\n", s.done,
                s.live ? "on" : "off", s.minutes, mb(s.app.rss_kib), mb(s.app.pss_kib), mb(s.app.anon_kib),
                mb(s.web_pss_kib), mb(s.web_anon_kib), mb(s.app.pss_kib + s.web_pss_kib), s.app.fds,
                s.app.threads, s.web_processes);
    std::fflush(stdout);
    samples_.push_back(s);
  }

  // The sample a user's idle program shows `idle_after` after the last
  // dictation, against the first one.
  void idle_sample() {
    const auto last = Clock::now();
    std::this_thread::sleep_for(options_.idle_after - kSettle);
    sample(dictations_);
    // Kept apart: the figures below the table are those at the last dictation.
    const Sample idle = samples_.back();
    samples_.pop_back();
    const Sample& first = samples_.front();
    const double start_mb = mb(first.app.pss_kib + first.web_pss_kib);
    const double idle_mb = mb(idle.app.pss_kib + idle.web_pss_kib);
    std::printf(
        "\ntotal pss at the start: %.1f MB; %lld s after the last dictation: %.1f MB (%+.1f MB, goal <= "
        "%+.0f "
        "MB); the program's own anonymous memory %.1f -> %.1f MB\n",
        start_mb,
        static_cast<long long>(std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - last).count()),
        idle_mb, idle_mb - start_mb, kIdleAfterGoalMb, mb(first.app.anon_kib), mb(idle.app.anon_kib));
    std::printf("total_pss_start_mb: %.1f\ntotal_pss_idle_after_mb: %.1f\n", start_mb, idle_mb);
  }

  int report() {
    if (options_.idle_after.count() > 0) idle_sample();
    // A late second delivery shows up in the field after the last check.
    std::this_thread::sleep_for(2s);
    const std::string settled = ledger_.expected();
    if (const auto field = target_->text(); !ledger_.settle(field, settled, Clock::now()))
      fail(fmt::format("after the last dictation the target holds \"{}\"", field));
    log_->poll();
    const double minutes = std::chrono::duration<double, std::ratio<60>>(Clock::now() - started_).count();
    const Sample& first = samples_.front();
    const Sample& last = samples_.back();
    const auto at_100 = std::ranges::find_if(samples_, [](const Sample& s) { return s.done >= 100; });
    const Sample& base = at_100 != samples_.end() ? *at_100 : first;
    const double app_growth = mb(last.app.pss_kib - base.app.pss_kib);
    const double total_growth = mb(last.app.pss_kib + last.web_pss_kib - base.app.pss_kib - base.web_pss_kib);
    std::printf("\ndictations: %d (%zu pasted, %zu with live typing) in %.1f min, %.1f per minute\n",
                dictations_, paste_seconds_.size(), live_seconds_.size(), minutes,
                minutes > 0 ? dictations_ / minutes : 0.0);
    std::printf("median dictation: %.2f s pasted, %.2f s live typing (press to text, with the speech)\n",
                median(paste_seconds_), median(live_seconds_));
    std::printf(
        "pss growth from dictation %d to %d: program %+.1f MB (goal <= %.0f MB), with its web processes "
        "%+.1f MB\n",
        base.done, last.done, app_growth, kGrowthGoalMb, total_growth);
    std::printf("rss from dictation %d to %d: %.1f -> %.1f MB; anonymous memory %.1f -> %.1f MB (%+.1f MB)\n",
                base.done, last.done, mb(base.app.rss_kib), mb(last.app.rss_kib), mb(base.app.anon_kib),
                mb(last.app.anon_kib), mb(last.app.anon_kib - base.app.anon_kib));
    std::printf("web processes' anonymous memory from dictation %d to %d: %.1f -> %.1f MB (%+.1f MB)\n",
                base.done, last.done, mb(base.web_anon_kib), mb(last.web_anon_kib),
                mb(last.web_anon_kib - base.web_anon_kib));
    std::printf("file descriptors: %d at the start, %d at dictation %d, %d at the end (goal: no growth)\n",
                first.app.fds, base.app.fds, base.done, last.app.fds);
    std::printf("threads: %d at the start, %d at dictation %d, %d at the end (goal: no growth)\n",
                first.app.threads, base.app.threads, base.done, last.app.threads);
    std::printf("text lost: %d, doubled: %d, garbled: %d (goal: 0); dictations with a fault: %d\n",
                ledger_.lost(), ledger_.doubled(), ledger_.garbled(), failed_);
    std::printf("live typing not in the target before the stop: %d\n", live_not_typed_);
    std::printf("program log: %zu warnings, %zu errors\n", log_->warnings(), log_->errors().size());
    for (std::size_t i = 0; i < std::min<std::size_t>(log_->errors().size(), 5); ++i)
      std::printf("  %s\n", log_->errors()[i].c_str());
    std::printf("load average: %s\n", load_averages().c_str());
    const bool text_ok = ledger_.lost() == 0 && ledger_.doubled() == 0 && ledger_.garbled() == 0;
    return text_ok && failed_ == 0 && dictations_ == options_.dictations ? 0 : 1;
  }

  Options options_;
  desktop::AppUi app_;
  std::unique_ptr<desktop::TargetApp> target_;
  std::unique_ptr<LogFollower> log_;
  TextLedger ledger_;
  bool live_ = false;
  int dictations_ = 0;
  int failed_ = 0;
  int live_not_typed_ = 0;
  std::vector<double> paste_seconds_;
  std::vector<double> live_seconds_;
  std::vector<Sample> samples_;
  Clock::time_point started_;
};

}  // namespace
}  // namespace tindlewick::bench

int main(int argc, char** argv) {
  namespace desktop = tindlewick::test_support::desktop;
  const auto options = tindlewick::bench::parse_options(argc, argv);
  if (!options) {
    std::fprintf(stderr,
                 "usage: soak_bench [--dictations N] [--block N] [--sample-every N] [--pause-ms N] "
                 "[--idle-after SECONDS]\n"
                 "run inside scripts/test-session.sh\n");
    return 2;
  }
  if (!desktop::display_available()) {
    std::fprintf(stderr, "soak_bench: no X display; run it inside scripts/test-session.sh\n");
    return 2;
  }
  ::setenv("TW_TEST_DATA", TW_TEST_DATA_DEFAULT, 0);
  tindlewick::bench::Soak soak(*options);
  if (!soak.bring_up()) {
    std::fprintf(stderr, "soak_bench: the program could not be brought up\n");
    return 2;
  }
  return soak.run();
}
