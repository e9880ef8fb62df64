#pragma once
// The fuzzing driver every harness in this folder links: a small
// coverage-guided fuzzer of our own (the installed clang cannot compile the
// C++23 library, so libFuzzer is out of reach) and a corpus replayer.
//
// A harness program defines `make_harness()`; the driver's main does the rest:
//
//   fuzz_<name> [--replay] PATH...   runs every file (folders: every file in
//                                    them) through the harness's oracle and
//                                    fails if any input fails it. The test run
//                                    replays the committed seed corpus so.
//   fuzz_<name> --fuzz --seconds N --corpus DIR... --out DIR --findings DIR
//                 [--seed N] [--timeout S]
//                                    mutates inputs for N seconds, keeping
//                                    those that reach new coverage in --out;
//                                    an input that fails the oracle, crashes
//                                    or hangs is written to --findings and
//                                    ends the run with a failing status.
//
// Coverage comes from GCC's -fsanitize-coverage=trace-pc: the code under test
// calls __sanitizer_cov_trace_pc() on every basic block, which the driver
// folds into an edge map (the previous and the current block), bucketed by
// hit count. Without that instrumentation (a normal build) fuzzing still runs,
// blind; replaying needs none.
//
// Oracles check properties beyond "does not crash" (a written record reads
// back equal, a canonical form parses to the same value...). Harnesses are
// thin: they call the public functions of the areas they test.

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace tindlewick::fuzz {

using Bytes = std::span<const std::uint8_t>;

// What the oracle says about one input.
struct Verdict {
  enum class Kind {
    Pass,
    Fail,
    // A fault already known and being fixed elsewhere; counted and reported,
    // but it neither fails a replay nor stops fuzzing. Each use names the
    // fault, and is removed when the fix lands.
    KnownFault,
  };
  Kind kind = Kind::Pass;
  std::string message;

  static Verdict pass() { return {}; }
  static Verdict fail(std::string why) { return {Kind::Fail, std::move(why)}; }
  static Verdict known_fault(std::string which) { return {Kind::KnownFault, std::move(which)}; }
};

struct Harness {
  std::string name;
  // Runs one input through the code under test and its oracle. Called on the
  // driver's thread, one input at a time.
  std::function<Verdict(Bytes)> run;
  // Tokens the mutator splices in (keywords, delimiters, magic numbers).
  std::vector<std::string> dictionary;
  // Mutated inputs are cut to this length.
  std::size_t max_input_bytes = 4096;
  // An input running longer than this while fuzzing counts as a hang
  // (--timeout overrides it).
  int timeout_seconds = 20;
};

// Defined by each harness program.
Harness make_harness();

}  // namespace tindlewick::fuzz
