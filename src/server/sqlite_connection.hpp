#pragma once

// The SQLite store's own plumbing (sqlite_store.cpp, sqlite_backup.cpp): one connection to a
// file and its prepared statements, with every failure a StoreError of one line that names
// the file.
#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>

namespace server::sqlite {

// How long a connection waits for another (a second server on the same file) to let go.
inline constexpr int kBusyTimeoutMs = 5000;

// One SQLite connection to the file, used by one thread at a time.
class Connection {
 public:
  enum class Journal { Wal, AsItIs };
  // Opens `path` (made when `create`): in WAL mode with commits on the disk when they return,
  // unless `journal` is AsItIs (a backup's new copy, which takes the mode of its original).
  explicit Connection(std::string path, bool create = true, Journal journal = Journal::Wal);
  ~Connection() { sqlite3_close_v2(db_); }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  sqlite3* handle() const { return db_; }
  const std::string& path() const { return path_; }

  // Runs statements that return nothing the caller needs.
  void run(const char* sql, const char* doing);

  [[noreturn]] void fail(const char* doing, const std::string& why) const;
  [[noreturn]] void fail(const char* doing) const { fail(doing, sqlite3_errmsg(db_)); }

  // The one line of every error: the file, what was being done, and SQLite's reason.
  std::string describe(const char* doing, const std::string& why) const;

 private:
  std::string path_;
  sqlite3* db_ = nullptr;
};

// One prepared statement; finalized with it.
class Statement {
 public:
  Statement(Connection& db, const std::string& sql);
  ~Statement() { sqlite3_finalize(stmt_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  void bind(int at, std::int64_t value) { check(sqlite3_bind_int64(stmt_, at, value)); }
  void bind(int at, int value) { check(sqlite3_bind_int(stmt_, at, value)); }
  void bind(int at, double value) { check(sqlite3_bind_double(stmt_, at, value)); }
  void bind(int at, const std::string& value) {
    check(sqlite3_bind_text(stmt_, at, value.data(), static_cast<int>(value.size()), SQLITE_STATIC));
  }
  void bind(int at, const std::optional<std::string>& value) {
    if (value)
      bind(at, *value);
    else
      bindNull(at);
  }
  void bindNull(int at) { check(sqlite3_bind_null(stmt_, at)); }
  // How many parameters its SQL has.
  int parameters() const { return sqlite3_bind_parameter_count(stmt_); }
  // True while there is a row to read.
  bool step();
  void reset() {
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
  }

  bool null(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }
  std::int64_t integer(int column) const { return sqlite3_column_int64(stmt_, column); }
  double real(int column) const { return sqlite3_column_double(stmt_, column); }
  std::string text(int column) const {
    auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
    return bytes ? std::string(bytes, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column))) : std::string();
  }

 private:
  void check(int rc);
  Connection& db_;
  sqlite3_stmt* stmt_ = nullptr;
};

// Binds `values` to the statement's parameters from 1, in their order. A text is not copied: it
// must live until the statement is stepped.
template <typename... Values>
Statement& bindAll(Statement& statement, const Values&... values) {
  [[maybe_unused]] int at = 1;
  (statement.bind(at++, values), ...);
  return statement;
}

// The schema version this server brings a file to (sqlite_store.cpp's migrations).
int schemaVersion();

// What PRAGMA quick_check finds wrong with the file the connection is on, in one line;
// nothing when every page reads back as it should.
std::optional<std::string> damage(Connection& db);

// The StoreError line of a damaged file: it names the file and the way out.
std::string damagedLine(const std::string& path, const std::string& what);

}  // namespace server::sqlite
