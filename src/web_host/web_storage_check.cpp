#include "web_host/web_storage_check.h"

#include <sqlite3.h>

#include <system_error>

#include "core/logging.h"
#include "fs/read_file.h"
#include "web_host/app_config.h"

namespace tindlewick::web_host {
namespace {

namespace stdfs = std::filesystem;

TW_LOGGER("tindlewick_lib::shell");

// The companions SQLite keeps beside a database in WAL mode.
constexpr const char* kCompanions[] = {"-wal", "-shm"};

stdfs::path with_suffix(const stdfs::path& file, const char* suffix) {
  stdfs::path named = file;
  named += suffix;
  return named;
}

// SQLite answers damage with these; anything else (busy, no permission, an
// I/O failure) says nothing about the file's contents.
bool means_damage(int code) {
  const int primary = code & 0xff;
  return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

StorageCheck failed(sqlite3* db, int code) {
  const char* text = db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(code);
  return StorageCheck{means_damage(code) ? StorageCheck::Verdict::Damaged : StorageCheck::Verdict::Unchecked,
                      text != nullptr ? text : sqlite3_errstr(code)};
}

}  // namespace

stdfs::path local_storage_file(const stdfs::path& data_dir) {
  // WebKit names the file after the origin: scheme, host and port (0 when
  // none) joined by underscores.
  const std::string_view origin = kPageOrigin;
  const std::string_view scheme = kPageScheme;
  const std::string_view host = origin.substr(scheme.size() + 3);
  return data_dir / "localstorage" / (std::string(scheme) + "_" + std::string(host) + "_0.localstorage");
}

StorageCheck check_storage_file(const stdfs::path& file) {
  std::error_code error;
  if (!stdfs::exists(file, error)) return {};
  sqlite3* db = nullptr;
  // Read-only, so that nothing of a damaged file changes before it is kept.
  int code = sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  if (code != SQLITE_OK) {
    StorageCheck check = failed(db, code);
    sqlite3_close(db);
    return check;
  }
  sqlite3_stmt* statement = nullptr;
  code = sqlite3_prepare_v2(db, "PRAGMA quick_check", -1, &statement, nullptr);
  StorageCheck check{StorageCheck::Verdict::Healthy};
  if (code != SQLITE_OK) {
    check = failed(db, code);
  } else {
    code = sqlite3_step(statement);
    if (code == SQLITE_ROW) {
      const auto* answer = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
      const std::string text = answer != nullptr ? answer : "";
      if (text != "ok") check = StorageCheck{StorageCheck::Verdict::Damaged, text};
    } else if (code != SQLITE_DONE) {
      check = failed(db, code);
    }
  }
  sqlite3_finalize(statement);
  sqlite3_close(db);
  return check;
}

std::optional<stdfs::path> keep_damaged_storage_aside(const stdfs::path& data_dir,
                                                      std::chrono::system_clock::time_point now) {
  const stdfs::path file = local_storage_file(data_dir);
  const StorageCheck check = check_storage_file(file);
  if (check.verdict == StorageCheck::Verdict::Unchecked) {
    log().warn("[Shell] Could not check the pages' storage file {}: {}", file.string(), check.reason);
    return std::nullopt;
  }
  if (check.verdict != StorageCheck::Verdict::Damaged) return std::nullopt;
  log().warn("[Shell] The pages' storage file {} is damaged: {}", file.string(), check.reason);
  // A name no earlier damaged file took (two in one second).
  stdfs::path kept = fs::unreadable_copy_path(file, now);
  std::error_code error;
  for (int n = 2; stdfs::exists(kept, error); ++n)
    kept = fs::unreadable_copy_path(file, now) += "-" + std::to_string(n);
  stdfs::rename(file, kept, error);
  if (error) {
    log().warn("[Shell] Could not move the damaged storage file aside: {}", error.message());
    return std::nullopt;
  }
  // The log goes with its database: left behind, SQLite would play it into
  // the new one.
  for (const char* companion : kCompanions) {
    const stdfs::path from = with_suffix(file, companion);
    std::error_code failure;
    if (!stdfs::exists(from, failure)) continue;
    stdfs::rename(from, with_suffix(kept, companion), failure);
    if (failure) stdfs::remove(from, failure);
  }
  log().warn("[Shell] Kept a copy of the unreadable storage file at {}; the pages start with empty storage",
             kept.string());
  return kept;
}

}  // namespace tindlewick::web_host
