#pragma once
// What a running process holds, read from /proc: resident and proportional
// memory (smaps_rollup), open file descriptors, threads and processor time,
// and the processes it started (WebKit's web and network processes). For
// benchmarks that watch another process over time; Linux only. Reads may
// race with the process ending: a figure that cannot be read is 0.

#include <sys/types.h>

#include <string>
#include <vector>

namespace tindlewick::bench {

struct ProcessFigures {
  pid_t pid = -1;
  std::string name;
  long rss_kib = 0;
  long pss_kib = 0;
  // Private anonymous memory (the heap, thread stacks): what a leak grows;
  // PSS also moves as other processes map and unmap the libraries it shares.
  long anon_kib = 0;
  int fds = 0;
  int threads = 0;
};

// The figures of one process.
ProcessFigures process_figures(pid_t pid);

// The processor time `pid` has used so far, user and system, in seconds
// (all its threads; 0 when it cannot be read).
double cpu_seconds(pid_t pid);

// Every process below `pid` (children, their children, ...), not `pid` itself.
std::vector<pid_t> descendants(pid_t pid);

// The machine's load averages as `uptime` prints them ("0.52, 0.58, 0.59").
std::string load_averages();

}  // namespace tindlewick::bench
