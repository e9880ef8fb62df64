// The driver's main: replaying a corpus, or fuzzing (see driver.h).
#include "driver.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "coverage.h"
#include "mutator.h"

// Present when a sanitizer runtime is linked: called when it reports and
// ends the process.
extern "C" void __sanitizer_set_death_callback(void (*callback)()) __attribute__((weak));

namespace tindlewick::fuzz {
namespace {

using Clock = std::chrono::steady_clock;
using Input = std::vector<std::uint8_t>;

// ---- The input running now, for the crash and hang paths --------------------
// Written only by the driver's thread before each run; read by a signal
// handler, the sanitizer's death callback or the watchdog, which then end the
// process.
const std::uint8_t* g_current = nullptr;
// Set together with g_current by run_one. Both describe memory owned by the caller's Input, so
// nothing here is ever freed.
std::size_t g_current_size = 0;
// Only fuzz() fills this. While it is empty save_current_input does nothing, which is the case
// throughout a replay. A plain array can be read in a signal handler without allocating.
char g_findings_dir[4096] = "";
// A steady-clock reading from now_ns(). It is atomic because the watchdog thread polls it while
// the driver's thread changes it.
std::atomic<std::int64_t> g_run_started_ns{0};  // 0: no input running

// 64-bit FNV-1a: xor in a byte, then multiply, wrapping modulo 2^64. It allocates nothing, so the
// signal path can call it. Equal inputs get equal names, and an empty input yields the starting
// value cbf29ce484222325.
std::uint64_t fnv1a(const std::uint8_t* data, std::size_t size) {
  std::uint64_t h = 0xcbf29ce484222325ull;
  for (std::size_t i = 0; i < size; ++i) h = (h ^ data[i]) * 0x100000001b3ull;
  return h;
}

// Writes the current input to the findings folder as `<kind>-<hash>` using
// only async-signal-safe calls, and says where on stderr.
void save_current_input(const char* kind) {
  if (g_findings_dir[0] == '\0' || g_current == nullptr) return;
  // Room for the longest case: 4095 characters of folder, a slash, "timeout", a dash, 16 digits
  // and the terminator make 4121 bytes. The digits below are written without a bounds check and
  // rely on this margin.
  char path[4200];
  std::size_t n = 0;
  auto append = [&](const char* s) {
    while (*s && n + 1 < sizeof path) path[n++] = *s++;
  };
  append(g_findings_dir);
  append("/");
  append(kind);
  append("-");
  const std::uint64_t h = fnv1a(g_current, g_current_size);
  // Takes four bits at a time from the top, so leading zeros are kept and there are always 16
  // digits, matching what hex_name prints.
  for (int shift = 60; shift >= 0; shift -= 4) path[n++] = "0123456789abcdef"[(h >> shift) & 0xF];
  path[n] = '\0';
  const int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return;
  std::size_t written = 0;
  // write may accept fewer bytes than it is offered, so each round continues at the first byte not
  // yet written.
  while (written < g_current_size) {
    const ssize_t w = ::write(fd, g_current + written, g_current_size - written);
    if (w <= 0) break;
    written += static_cast<std::size_t>(w);
  }
  ::close(fd);
  const char prefix[] = "\n==fuzz== the input that ended the process is saved as ";
  // The results are held only because write's return value may not be silently dropped; the
  // process is ending and could do nothing with them. The length leaves out the array's
  // terminating zero.
  [[maybe_unused]] auto a = ::write(2, prefix, sizeof prefix - 1);
  [[maybe_unused]] auto b = ::write(2, path, n);
  [[maybe_unused]] auto c = ::write(2, "\n", 1);
}

void on_sanitizer_death() { save_current_input("crash"); }

// After saving, the default action is restored and the signal raised again, so the process still
// dies of the original signal and its parent sees that status.
void on_fatal_signal(int sig) {
  save_current_input("crash");
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

void install_crash_handlers() {
  // The symbol is weak: its address is null when no sanitizer runtime is linked, so it has to be
  // tested before the call.
  if (__sanitizer_set_death_callback) __sanitizer_set_death_callback(on_sanitizer_death);
  // AddressSanitizer handles the memory faults itself (and calls the death
  // callback); an abort or a fault without it comes here.
  struct sigaction action {};
  action.sa_handler = on_fatal_signal;
  sigemptyset(&action.sa_mask);
  // The default action returns as soon as the handler is entered, so the same signal arising while
  // the input is being saved cannot start the handler again.
  action.sa_flags = SA_RESETHAND;
  for (int sig : {SIGABRT, SIGFPE, SIGILL}) ::sigaction(sig, &action, nullptr);
  if (!__sanitizer_set_death_callback)
    for (int sig : {SIGSEGV, SIGBUS}) ::sigaction(sig, &action, nullptr);
}

// A steady clock does not jump when the system time is set, so differences between two readings
// are real elapsed time.
std::int64_t now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

// Ends the process when one input runs longer than `timeout`.
void start_watchdog(std::chrono::seconds timeout) {
  // The thread is detached and runs until the process ends, so it keeps its own copy of timeout
  // and otherwise uses only globals.
  std::thread([timeout] {
    const std::int64_t limit = std::chrono::duration_cast<std::chrono::nanoseconds>(timeout).count();
    for (;;) {
      // Polling sets the precision: with a limit of 20 s, a hang is noticed roughly 20 to 20.25 s
      // after the input started.
      std::this_thread::sleep_for(std::chrono::milliseconds(250));
      // Read once, so the test for zero and the subtraction see the same value even if the run
      // finishes between them.
      const std::int64_t started = g_run_started_ns.load();
      if (started != 0 && now_ns() - started > limit) {
        std::fprintf(stderr, "\n==fuzz== an input ran longer than %llds\n",
                     static_cast<long long>(timeout.count()));
        save_current_input("timeout");
        // The driver's thread is still stuck in the input, so the process leaves without running
        // destructors or exit handlers. Status 70 differs from the 1 of a failed oracle and the 2
        // of a wrong command line.
        std::_Exit(70);
      }
    }
  }).detach();
}

// ---- Files ------------------------------------------------------------------

std::optional<Input> read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  // An empty file gives an empty Input, which is a valid input to run; only a file that cannot be
  // opened gives nullopt.
  return Input(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The files named, and every regular file inside the folders named, each
// folder's in name order.
std::vector<std::filesystem::path> collect_files(const std::vector<std::string>& paths) {
  std::vector<std::filesystem::path> files;
  for (const auto& p : paths) {
    // With an error code, a path that does not exist makes these queries answer false instead of
    // throwing, and it then adds nothing to the list.
    std::error_code ec;
    if (std::filesystem::is_directory(p, ec)) {
      std::vector<std::filesystem::path> inside;
      for (const auto& entry : std::filesystem::directory_iterator(p, ec))
        if (entry.is_regular_file()) inside.push_back(entry.path());
      // Directory iteration has no defined order; sorting lets repeated runs take the inputs in
      // the same sequence.
      std::sort(inside.begin(), inside.end());
      files.insert(files.end(), inside.begin(), inside.end());
    } else if (std::filesystem::exists(p, ec)) {
      files.emplace_back(p);
    }
  }
  return files;
}

std::string hex_name(const Input& input) {
  char name[17];
  std::snprintf(name, sizeof name, "%016llx",
                static_cast<unsigned long long>(fnv1a(input.data(), input.size())));
  return name;
}

void write_file(const std::filesystem::path& path, const Input& input) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(input.data()), static_cast<std::streamsize>(input.size()));
}

// ---- Running one input ------------------------------------------------------

Verdict run_one(const Harness& harness, const Input& input) {
  // The pointer and size must be set before the start time is stored: a watchdog that sees the new
  // time then also sees the input it belongs to.
  g_current = input.data();
  g_current_size = input.size();
  g_run_started_ns.store(now_ns());
  Verdict verdict = harness.run(Bytes(input.data(), input.size()));
  // Clearing the time keeps the driver's own work between inputs, such as merging coverage and
  // writing files, from counting as a hang.
  g_run_started_ns.store(0);
  return verdict;
}

// ---- Replay -----------------------------------------------------------------

int replay(const Harness& harness, const std::vector<std::string>& paths) {
  // No crash handlers or watchdog are installed here, and the harness's timeout does not apply.
  const auto files = collect_files(paths);
  // Having nothing to replay is a failure, so a mistyped folder cannot pass as a successful run.
  if (files.empty()) {
    std::fprintf(stderr, "fuzz_%s: no inputs found to replay\n", harness.name.c_str());
    return 1;
  }
  std::size_t failed = 0, known = 0;
  std::set<std::string> known_faults;
  for (const auto& file : files) {
    auto input = read_file(file);
    if (!input) {
      std::fprintf(stderr, "FAIL %s: cannot be read\n", file.c_str());
      ++failed;
      continue;
    }
    const Verdict verdict = run_one(harness, *input);
    if (verdict.kind == Verdict::Kind::Fail) {
      std::fprintf(stderr, "FAIL %s: %s\n", file.c_str(), verdict.message.c_str());
      ++failed;
    } else if (verdict.kind == Verdict::Kind::KnownFault) {
      ++known;
      known_faults.insert(verdict.message);
    }
  }
  for (const auto& fault : known_faults)
    std::printf("known fault hit (expected until fixed): %s\n", fault.c_str());
  std::printf("fuzz_%s: %zu inputs replayed, %zu failed, %zu hit known faults\n", harness.name.c_str(),
              files.size(), failed, known);
  return failed == 0 ? 0 : 1;
}

// ---- Fuzzing ----------------------------------------------------------------

struct FuzzOptions {
  // Limits the mutation loop only; running the starting corpus comes before the clock starts.
  double seconds = 60;
  std::vector<std::string> corpus_dirs;
  std::string out_dir;
  std::string findings_dir;
  // 0 means a seed taken from the clock, so giving 0 explicitly is the same as giving none.
  std::uint64_t seed = 0;
  std::optional<std::chrono::seconds> timeout;
};

int fuzz(const Harness& harness, const FuzzOptions& options) {
  std::filesystem::create_directories(options.out_dir);
  std::filesystem::create_directories(options.findings_dir);
  // Has to come before the handlers and the watchdog start, since they save nothing while this
  // name is empty.
  std::snprintf(g_findings_dir, sizeof g_findings_dir, "%s", options.findings_dir.c_str());
  install_crash_handlers();
  start_watchdog(options.timeout.value_or(std::chrono::seconds(harness.timeout_seconds)));

  const std::uint64_t seed = options.seed != 0 ? options.seed : static_cast<std::uint64_t>(now_ns());
  Mutator mutator(seed, harness.dictionary, harness.max_input_bytes);
  CoverageMap coverage;
  std::vector<Input> corpus;
  std::set<std::string> known_faults;
  std::size_t known_hits = 0;

  // Returns false when the input failed its oracle (it is then saved).
  auto run_and_judge = [&](const Input& input, bool keep_always) -> bool {
    // Clearing before the run and merging after it makes the counters describe this one input. The
    // merge comes before the verdict is looked at, so an input that hits a known fault can still
    // join the corpus for its new coverage.
    coverage.reset_hits();
    const Verdict verdict = run_one(harness, input);
    const std::size_t fresh = coverage.merge_new_features();
    if (verdict.kind == Verdict::Kind::Fail) {
      const auto path = std::filesystem::path(options.findings_dir) / ("oracle-" + hex_name(input));
      write_file(path, input);
      std::fprintf(stderr, "\n==fuzz== oracle failed: %s\n==fuzz== input saved as %s\n",
                   verdict.message.c_str(), path.c_str());
      return false;
    }
    if (verdict.kind == Verdict::Kind::KnownFault) {
      ++known_hits;
      if (known_faults.insert(verdict.message).second)
        std::printf("known fault hit (expected until fixed): %s\n", verdict.message.c_str());
    }
    // Starting inputs are kept even when they add no coverage, but not written out again. A
    // mutated input is kept and written only if it reached something new.
    if (fresh > 0 || keep_always) {
      corpus.push_back(input);
      if (!keep_always) write_file(std::filesystem::path(options.out_dir) / hex_name(input), input);
    }
    return true;
  };

  // Running the starting inputs first marks their coverage as seen, so mutated inputs are kept
  // only for going beyond it. A starting input that fails its oracle ends the run at once.
  for (const auto& file : collect_files(options.corpus_dirs)) {
    if (auto input = read_file(file)) {
      if (!run_and_judge(*input, true)) return 1;
    }
  }
  // The picks below compute n - 1 and index the corpus, so it must hold at least one input; an
  // empty one will do.
  if (corpus.empty()) corpus.emplace_back();
  // The answer is true only once instrumented code has run, so it is asked after the starting
  // inputs.
  if (!CoverageMap::instrumented())
    std::printf("fuzz_%s: no coverage instrumentation in this build; mutating blind\n", harness.name.c_str());

  const auto start = Clock::now();
  const auto end =
      start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(options.seconds));
  auto last_report = start;
  std::uint64_t runs = 0;
  while (Clock::now() < end) {
    // Newer inputs reached new coverage most recently: favour the last ones.
    const std::size_t n = corpus.size();
    // Half the picks come from the last 16 inputs, the rest from all of them. With 100 inputs the
    // first branch chooses among indexes 84 to 99; with 5, the minimum keeps the index within 0 to
    // 4.
    const std::size_t pick =
        mutator.below(2) ? n - 1 - mutator.below(std::min<std::size_t>(n, 16)) : mutator.below(n);
    // A copy is needed: mutation must not alter the corpus entry, and run_and_judge may grow the
    // corpus, which can move its elements.
    Input input = corpus[pick];
    mutator.mutate(input, corpus[mutator.below(n)]);
    if (!run_and_judge(input, false)) return 1;
    ++runs;
    const auto now = Clock::now();
    // Checked only after a run completes, so a slow input delays the report. More than ten seconds
    // have passed by then, so the rate never divides by zero.
    if (now - last_report > std::chrono::seconds(10)) {
      last_report = now;
      const double elapsed = std::chrono::duration<double>(now - start).count();
      std::printf("fuzz_%s: %.0fs, %llu runs (%.0f/s), corpus %zu, features %zu\n", harness.name.c_str(),
                  elapsed, static_cast<unsigned long long>(runs), runs / elapsed, corpus.size(),
                  coverage.features());
      std::fflush(stdout);
    }
  }
  std::printf(
      "fuzz_%s: done after %llu runs, corpus %zu, features %zu, known faults hit %zu, no new findings\n",
      harness.name.c_str(), static_cast<unsigned long long>(runs), corpus.size(), coverage.features(),
      known_hits);
  return 0;
}

int usage(const char* argv0) {
  std::fprintf(
      stderr,
      "usage: %s [--replay] PATH...\n"
      "       %s --fuzz --seconds N --corpus DIR... --out DIR --findings DIR [--seed N] [--timeout S]\n",
      argv0, argv0);
  return 2;
}

}  // namespace
}  // namespace tindlewick::fuzz

int main(int argc, char** argv) {
  using namespace tindlewick::fuzz;
  // Made before the arguments are looked at, so checks inside make_harness run in both modes.
  const Harness harness = make_harness();
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) return usage(argv[0]);

  if (args[0] != "--fuzz") {
    if (args[0] == "--replay") args.erase(args.begin());
    if (args.empty()) return usage(argv[0]);
    return replay(harness, args);
  }

  FuzzOptions options;
  for (std::size_t i = 1; i < args.size(); ++i) {
    // Moves i onto the value, so the loop's own increment lands on the next flag. For "--seed 7"
    // with the flag at index 1, it returns args[2] and leaves i at 2.
    auto value = [&]() -> const std::string& {
      if (i + 1 >= args.size()) {
        std::fprintf(stderr, "%s needs a value\n", args[i].c_str());
        std::exit(2);
      }
      return args[++i];
    };
    const std::string& flag = args[i];
    if (flag == "--seconds") {
      options.seconds = std::stod(value());
    } else if (flag == "--corpus") {
      options.corpus_dirs.push_back(value());
      // Further folders may follow without repeating the flag.
      while (i + 1 < args.size() && args[i + 1].rfind("--", 0) != 0) options.corpus_dirs.push_back(args[++i]);
    } else if (flag == "--out") {
      options.out_dir = value();
    } else if (flag == "--findings") {
      options.findings_dir = value();
    } else if (flag == "--seed") {
      options.seed = std::stoull(value());
    } else if (flag == "--timeout") {
      options.timeout = std::chrono::seconds(std::stoll(value()));
    } else {
      return usage(argv[0]);
    }
  }
  // Only the two output folders are required. Without a corpus folder, fuzzing starts from the
  // single empty input.
  if (options.out_dir.empty() || options.findings_dir.empty()) return usage(argv[0]);
  return fuzz(harness, options);
}
