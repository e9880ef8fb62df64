#pragma once
// Edge coverage collected through GCC's -fsanitize-coverage=trace-pc. The
// instrumented code calls __sanitizer_cov_trace_pc() (defined in coverage.cpp)
// at every basic block; each call marks the edge from the previous block of
// the same thread to this one in a fixed-size map of hit counters. Only the
// driver's thread should run instrumented code while a map is being read.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tindlewick::fuzz {

class CoverageMap {
 public:
  CoverageMap();

  // Clears the hit counters before one input runs.
  void reset_hits();
  // Folds the hits of the input that just ran into the features seen so far
  // (an edge together with its hit-count bucket: 1, 2, 3, 4-7, 8-15, 16-31,
  // 32-127, 128+) and returns how many of them are new.
  std::size_t merge_new_features();
  // Features seen so far.
  std::size_t features() const { return features_; }
  // Whether any instrumented code has run at all (false in builds without
  // coverage instrumentation).
  static bool instrumented();

 private:
  std::vector<std::uint8_t> seen_;  // one bit per feature
  std::size_t features_ = 0;
};

}  // namespace tindlewick::fuzz
