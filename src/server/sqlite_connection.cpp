/*
 * Opens a SQLite file, runs statements on it and turns failures into a StoreError that names the
 * file. The constructor sets up the connection, Statement reports its failures through
 * Connection::fail, and describe puts each message on one line. damage and damagedLine cover a
 * file that opens but does not read back well.
 */
#include "server/sqlite_connection.hpp"

#include <string_view>
#include <utility>

#include "server/score_store.hpp"

namespace server::sqlite {

Connection::Connection(std::string path, bool create, Journal journal) : path_(std::move(path)) {
  // NOMUTEX leaves out SQLite's own lock on the connection, so two threads must not use it at
  // once. Without `create`, a missing file is an error and no empty one is made.
  const int flags = SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0) | SQLITE_OPEN_NOMUTEX;
  int rc = sqlite3_open_v2(path_.c_str(), &db_, flags, nullptr);
  if (rc != SQLITE_OK) {
    // A failed open usually still gives a handle, which holds the message and has to be closed.
    // The text is copied first because closing frees it, and the destructor does not run when a
    // constructor throws.
    std::string why = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
    sqlite3_close(db_);
    throw StoreError(describe("could not open it", why));
  }
  sqlite3_extended_result_codes(db_, 1);
  sqlite3_busy_timeout(db_, kBusyTimeoutMs);
  if (journal == Journal::AsItIs) return;
  try {
    // WAL: readers never wait for the writer. FULL: a commit is on the disk when it returns.
    run("PRAGMA journal_mode=WAL", "could not open it");
    run("PRAGMA synchronous=FULL", "could not open it");
  } catch (...) {
    // Extended codes are on, so the plain code is in the low byte: 267 & 0xff is 11,
    // SQLITE_CORRUPT. Code and message are read before the close, which ends the handle.
    const bool damaged = (sqlite3_errcode(db_) & 0xff) == SQLITE_CORRUPT;
    const std::string why = sqlite3_errmsg(db_);
    sqlite3_close_v2(db_);
    if (damaged) throw StoreError(damagedLine(path_, why));
    throw;
  }
}

void Connection::run(const char* sql, const char* doing) {
  char* message = nullptr;
  if (sqlite3_exec(db_, sql, nullptr, nullptr, &message) != SQLITE_OK) {
    // SQLite allocated the message, so it is copied and freed before fail throws.
    std::string why = message ? message : sqlite3_errmsg(db_);
    sqlite3_free(message);
    fail(doing, why);
  }
}

void Connection::fail(const char* doing, const std::string& why) const { throw StoreError(describe(doing, why)); }

std::string Connection::describe(const char* doing, const std::string& why) const {
  std::string line = "score database " + path_ + ": " + doing + ": " + why;
  for (char& c : line) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  return line;
}

Statement::Statement(Connection& db, const std::string& sql) : db_(db) {
  if (sqlite3_prepare_v2(db.handle(), sql.c_str(), static_cast<int>(sql.size()), &stmt_, nullptr) != SQLITE_OK) {
    db.fail("could not prepare a query");
  }
}

bool Statement::step() {
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  db_.fail("could not finish the query");
}

void Statement::check(int rc) {
  if (rc != SQLITE_OK) db_.fail("could not prepare the query");
}

// Uses the raw calls because a corrupt file is an answer here, while other errors, such as a busy
// file, still throw. Statement would throw for both.
std::optional<std::string> damage(Connection& db) {
  sqlite3_stmt* check = nullptr;
  int rc = sqlite3_prepare_v2(db.handle(), "PRAGMA quick_check", -1, &check, nullptr);
  if (rc == SQLITE_OK) rc = sqlite3_step(check);
  std::optional<std::string> found;
  if (rc == SQLITE_ROW) {
    // The first line says it all: "ok", or the first thing found wrong.
    const auto* line = reinterpret_cast<const char*>(sqlite3_column_text(check, 0));
    if (!line || std::string_view(line) != "ok") found = line ? line : "unreadable";
  } else if ((rc & 0xff) == SQLITE_CORRUPT || (rc & 0xff) == SQLITE_NOTADB) {
    found = sqlite3_errmsg(db.handle());
  } else {
    const std::string why = sqlite3_errmsg(db.handle());
    sqlite3_finalize(check);
    db.fail("could not read it back", why);
  }
  sqlite3_finalize(check);
  return found;
}

// A reason of 200 characters is shown as its first 160 and "...".
std::string damagedLine(const std::string& path, const std::string& what) {
  // SQLite's check lists every page it could not read: the first few say enough.
  const std::string shown = what.size() > 160 ? what.substr(0, 160) + "..." : what;
  std::string line = "score database " + path + ": damaged (" + shown +
                     "): stop the server and run `xmarks-server recover " + path +
                     " NEW-FILE`, which copies what can be read into NEW-FILE";
  for (char& c : line) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  return line;
}

}  // namespace server::sqlite
