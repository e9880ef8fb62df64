/*
 * Turns text and directory listings under /proc into numbers for one process, and finds the
 * processes below it. Nothing is cached between calls: each figure comes from a fresh read, so the
 * values in one result can stem from slightly different moments. Both readers of the stat file
 * start after the last ')' and count fields from there.
 */
#include "process_figures.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

namespace tindlewick::bench {
namespace {

namespace fs = std::filesystem;

// The value of a "Name:   123 kB" line of a /proc file, 0 when absent.
long field_kib(const fs::path& file, const std::string& name) {
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    // The colon in the caller's name matters: "Pss:" must not match a line such as "Pss_Anon:".
    if (!line.starts_with(name)) continue;
    std::istringstream value(line.substr(name.size()));
    long kib = 0;
    value >> kib;
    return kib;
  }
  return 0;
}

int entries_in(const fs::path& folder) {
  std::error_code error;
  int count = 0;
  // The error_code overloads keep a vanished folder from throwing; a failed open gives 0, a failed
  // step ends the count early.
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) ++count;
  return count;
}

// The parent of `pid` from /proc/<pid>/stat; the command name there may hold
// spaces and parentheses, so the fields are read after its last ')'.
pid_t parent_of(pid_t pid) {
  std::ifstream in(fs::path("/proc") / std::to_string(pid) / "stat");
  std::string stat;
  std::getline(in, stat);
  const auto close = stat.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream rest(stat.substr(close + 1));
  char state = 0;
  pid_t parent = -1;
  // For "812 (a) b) S 640 ..." this reads 'S', then 640.
  rest >> state >> parent;
  return parent;
}

}  // namespace

double cpu_seconds(pid_t pid) {
  std::ifstream in(fs::path("/proc") / std::to_string(pid) / "stat");
  std::string stat;
  std::getline(in, stat);
  const auto close = stat.rfind(')');
  if (close == std::string::npos) return 0;
  // After the name: state (3), then fields 4 to 13, then utime (14) and
  // stime (15), in clock ticks.
  std::istringstream rest(stat.substr(close + 1));
  std::string skipped;
  for (int field = 3; field <= 13; ++field) rest >> skipped;
  unsigned long long user = 0, system = 0;
  rest >> user >> system;
  // At 100 ticks per second, 250 user and 50 system ticks give 3.0 seconds.
  return static_cast<double>(user + system) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

ProcessFigures process_figures(pid_t pid) {
  const fs::path dir = fs::path("/proc") / std::to_string(pid);
  ProcessFigures figures;
  figures.pid = pid;
  std::ifstream(dir / "comm") >> figures.name;
  figures.rss_kib = field_kib(dir / "smaps_rollup", "Rss:");
  figures.pss_kib = field_kib(dir / "smaps_rollup", "Pss:");
  figures.anon_kib = field_kib(dir / "smaps_rollup", "Anonymous:");
  figures.fds = entries_in(dir / "fd");
  figures.threads = entries_in(dir / "task");
  return figures;
}

std::vector<pid_t> descendants(pid_t pid) {
  std::multimap<pid_t, pid_t> children;
  std::error_code error;
  for (fs::directory_iterator it("/proc", error), end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    const pid_t child = std::stoi(name);
    // A process that ended during the scan is filed under parent -1, so the walk from a real pid
    // does not reach it.
    children.emplace(parent_of(child), child);
  }
  std::vector<pid_t> found;
  std::vector<pid_t> pending{pid};
  // Each child is recorded when its parent is popped, so parents precede their children. With 10
  // -> 11, 12 and 11 -> 13, found becomes 11, 12, 13.
  while (!pending.empty()) {
    const pid_t parent = pending.back();
    pending.pop_back();
    const auto [first, last] = children.equal_range(parent);
    for (auto it = first; it != last; ++it) {
      found.push_back(it->second);
      pending.push_back(it->second);
    }
  }
  return found;
}

std::string load_averages() {
  std::ifstream in("/proc/loadavg");
  std::string one, five, fifteen;
  in >> one >> five >> fifteen;
  // If the file cannot be read, the result is ", , ".
  return one + ", " + five + ", " + fifteen;
}

}  // namespace tindlewick::bench
