/*
 * Implements the calls into SQLite behind Statement and Database. Database::open() yields the
 * connection, prepare_text() compiles a statement on it, and the Statement then binds, steps and
 * reads columns of the current row. Failures while opening or in exec() come back as values, bad
 * SQL in a prepared text throws, and a failed step leaves its message in error().
 */
#include "backend/sqlite_db.h"

#include <stdexcept>

namespace tindlewick::backend_server {

void Statement::bind_value(int position, std::string_view text) {
  // SQLITE_TRANSIENT makes SQLite copy the bytes at once, so the text may be a temporary that is
  // gone before step().
  sqlite3_bind_text(stmt_, position, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

void Statement::bind_value(int position, std::int64_t value) { sqlite3_bind_int64(stmt_, position, value); }

void Statement::bind_value(int position, const std::optional<std::string>& text) {
  if (text)
    bind_value(position, std::string_view(*text));
  else
    sqlite3_bind_null(stmt_, position);
}

void Statement::bind_value(int position, const std::optional<std::int64_t>& value) {
  if (value)
    bind_value(position, *value);
  else
    sqlite3_bind_null(stmt_, position);
}

bool Statement::step() {
  const int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc != SQLITE_DONE) error_ = sqlite3_errmsg(db_);
  return false;
}

bool Statement::run() {
  while (step()) {
  }
  return error_.empty();
}

std::string Statement::text(int column) const {
  // Fetch the text before its byte count: this call may convert the value, and the count then
  // refers to the converted form. The explicit length keeps embedded zero bytes.
  const auto* bytes = sqlite3_column_text(stmt_, column);
  if (bytes == nullptr) return {};
  return std::string(reinterpret_cast<const char*>(bytes),
                     static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column)));
}

std::optional<std::string> Statement::optional_text(int column) const {
  if (is_null(column)) return std::nullopt;
  return text(column);
}

std::int64_t Statement::integer(int column) const { return sqlite3_column_int64(stmt_, column); }

bool Statement::is_null(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }

std::expected<Database, std::string> Database::open(const std::string& path) {
  sqlite3* db = nullptr;
  const int rc = sqlite3_open_v2(path.c_str(), &db,
                                 SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    // A failed open can still leave a handle that must be closed. Its message belongs to the
    // handle, so it is copied first.
    std::string message = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    sqlite3_close(db);
    return std::unexpected("cannot open database " + path + ": " + message);
  }
  // Waits up to 5000 ms for a lock held by another connection before reporting busy.
  sqlite3_busy_timeout(db, 5000);
  return Database(db);
}

std::expected<void, std::string> Database::exec(const std::string& sql) {
  char* message = nullptr;
  if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
    std::string text = message ? message : "unknown SQLite error";
    sqlite3_free(message);
    return std::unexpected(std::move(text));
  }
  return {};
}

Statement Database::prepare_text(std::string_view sql) {
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr) != SQLITE_OK) {
    throw std::logic_error(std::string("bad SQL: ") + sqlite3_errmsg(db_));
  }
  return Statement(db_, stmt);
}

}  // namespace tindlewick::backend_server
