#pragma once
// A thin RAII layer over one SQLite connection: open, run statements, bind
// values by position and read result columns. Values are always bound, never
// pasted into SQL text. Not thread-safe by itself: the store serialises every
// use of a Database behind its own mutex.

#include <sqlite3.h>

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace tindlewick::backend_server {

class Statement {
 public:
  Statement(sqlite3* db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) {}
  Statement(Statement&& other) noexcept : db_(other.db_), stmt_(other.stmt_) { other.stmt_ = nullptr; }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  Statement& operator=(Statement&&) = delete;
  ~Statement() { sqlite3_finalize(stmt_); }

  // Binds the value of the "?" at `position` (from 1).
  void bind_value(int position, std::string_view text);
  void bind_value(int position, const std::string& text) { bind_value(position, std::string_view(text)); }
  void bind_value(int position, const char* text) { bind_value(position, std::string_view(text)); }
  void bind_value(int position, std::int64_t value);
  void bind_value(int position, const std::optional<std::string>& text);
  void bind_value(int position, const std::optional<std::int64_t>& value);

  // Advances to the next row: true while there is one, false when done.
  // A failure reads as "done"; `error()` then holds SQLite's message.
  bool step();
  // Runs the statement to its end; false (with `error()`) on failure.
  bool run();
  const std::string& error() const { return error_; }

  std::string text(int column) const;
  std::optional<std::string> optional_text(int column) const;
  std::int64_t integer(int column) const;
  bool is_null(int column) const;

 private:
  sqlite3* db_;
  sqlite3_stmt* stmt_;
  std::string error_;
};

class Database {
 public:
  // ":memory:" opens a private in-memory database.
  static std::expected<Database, std::string> open(const std::string& path);
  Database(Database&& other) noexcept : db_(other.db_) { other.db_ = nullptr; }
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;
  Database& operator=(Database&&) = delete;
  ~Database() { sqlite3_close(db_); }

  // Runs one or more statements without parameters (schema, transactions).
  std::expected<void, std::string> exec(const std::string& sql);
  // A prepared statement with `args` bound to its "?" parameters in order.
  // SQL errors in the text are programming errors and throw std::logic_error.
  template <typename... Args>
  Statement prepare(std::string_view sql, const Args&... args) {
    Statement statement = prepare_text(sql);
    int position = 1;
    (statement.bind_value(position++, args), ...);
    return statement;
  }
  std::int64_t last_insert_id() const { return sqlite3_last_insert_rowid(db_); }
  int changes() const { return sqlite3_changes(db_); }

 private:
  explicit Database(sqlite3* db) : db_(db) {}
  Statement prepare_text(std::string_view sql);
  sqlite3* db_;
};

}  // namespace tindlewick::backend_server
