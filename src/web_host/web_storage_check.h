#pragma once
// The pages' web storage (their local storage: the history, the onboarding
// mark, the theme) is one SQLite database that WebKit keeps in the web
// context's data folder, under "localstorage/" and named after our pages'
// origin, with its "-wal" and "-shm" files beside it. WebKit treats a
// database it cannot read as empty and writes a new one over it, so a
// damaged file would lose everything in it without a word. Before the web
// context opens it, a database that SQLite cannot open or whose quick check
// fails is therefore moved aside with its two companions, as
// "<file>.unreadable-<seconds since the epoch>" (with "-wal" and "-shm"
// after that name, so the three still open together), and logged
// ("[Shell] Kept a copy of the unreadable storage file at {}; the pages start
// with empty storage"); the pages then start with empty storage. A database
// that cannot be checked for another reason (busy, no permission) is left
// to WebKit, with a warning.
//
// The check is blocking file work: only at start-up, before the pages load
// (WebShell::create), never on a main loop that serves the pages. Any
// thread.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

namespace tindlewick::web_host {

// The local-storage database of our pages' origin in `data_dir`, the web
// context's base data folder.
std::filesystem::path local_storage_file(const std::filesystem::path& data_dir);

// What a look at a storage database found.
struct StorageCheck {
  enum class Verdict { Missing, Healthy, Damaged, Unchecked };
  Verdict verdict = Verdict::Missing;
  // Why it is damaged or could not be checked.
  std::string reason = {};
};

// Opens the database at `file` read-only (with what its "-wal" file holds)
// and runs SQLite's quick check.
StorageCheck check_storage_file(const std::filesystem::path& file);

// Checks our origin's database under `data_dir` and moves a damaged one
// aside (see above). Returns where it was kept, when it was.
std::optional<std::filesystem::path> keep_damaged_storage_aside(const std::filesystem::path& data_dir,
                                                                std::chrono::system_clock::time_point now);

}  // namespace tindlewick::web_host
