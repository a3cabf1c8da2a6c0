// A copy of the scores while the server goes on (backupSqlite), and what can be read of a
// damaged file in a new one (recoverSqlite).
#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <system_error>
#include <variant>

#include "server/class_code.hpp"
#include "server/score_store.hpp"
#include "server/sqlite_connection.hpp"
#include "server/sqlite_play.hpp"
#include "server/sqlite_salvage.hpp"

namespace server {
namespace {

using sqlite::Connection;

bool exists(const std::string& path) {
  std::error_code ec;
  return std::filesystem::exists(path, ec);
}

// A copy's place must be free: neither command ever writes over a file.
void needNewFile(const std::string& to, const char* what) {
  if (exists(to)) throw StoreError(std::string(what) + " " + to + ": there is a file there already; name a new one");
}

void removeWithJournal(const std::string& path) {
  std::error_code ignored;
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) std::filesystem::remove(path + suffix, ignored);
}

std::string fileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The bytes of the database at `from` with what its journal holds written in, `from`
// itself untouched: its file and journal are copied beside `to`, SQLite copies the journal
// into the copy as it closes it, and the copy is read and removed. A copy whose header is
// too damaged for that is read as it is.
std::string imageOf(const std::string& from, const std::string& to) {
  if (!exists(from + "-wal")) return fileBytes(from);
  const std::string work = to + ".reading";
  removeWithJournal(work);
  std::error_code ec;
  std::filesystem::copy_file(from, work, ec);
  if (!ec) std::filesystem::copy_file(from + "-wal", work + "-wal", ec);
  if (ec) {
    removeWithJournal(work);
    throw StoreError("score database " + from + ": could not copy it to read it: " + ec.message());
  }
  sqlite3* db = nullptr;
  // The PRAGMA (unlike sqlite3_wal_checkpoint on a connection that has read nothing yet)
  // reads the header first, and so finds the journal.
  if (sqlite3_open_v2(work.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK)
    sqlite3_exec(db, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr);
  sqlite3_close_v2(db);
  std::string bytes = fileBytes(work);
  removeWithJournal(work);
  return bytes;
}

// A salvaged row's value as a column's type wants it; nothing when it is not one.
std::optional<std::int64_t> wholeNumber(const sqlite::Value& value) {
  if (const auto* n = std::get_if<std::int64_t>(&value)) return *n;
  return std::nullopt;
}
std::optional<std::string> text(const sqlite::Value& value) {
  if (const auto* t = std::get_if<std::string>(&value)) return *t;
  return std::nullopt;
}
// SQLite keeps a whole real as an integer on the disk.
std::optional<double> real(const sqlite::Value& value) {
  if (const auto* d = std::get_if<double>(&value)) return *d;
  if (const auto* n = std::get_if<std::int64_t>(&value)) return static_cast<double>(*n);
  return std::nullopt;
}

// A row's own id: an INTEGER PRIMARY KEY is the rowid, kept as NULL in the record.
bool isRowidColumn(const sqlite::Value& value) { return std::holds_alternative<std::monostate>(value); }

struct ClassRow {
  std::int64_t id;
  ClassInfo info;
};
std::optional<ClassRow> classRow(const sqlite::SalvagedRow& row) {
  const auto& v = row.values;
  if (v.size() != 5 || !isRowidColumn(v[0])) return std::nullopt;
  const auto code = text(v[1]), name = text(v[2]);
  const auto closed = wholeNumber(v[3]), created = wholeNumber(v[4]);
  if (!code || !name || !closed || !created) return std::nullopt;
  return ClassRow{row.rowid, ClassInfo{*code, *name, *closed != 0, *created}};
}

struct ScoreRow {
  std::int64_t id;
  std::int64_t receivedAtMs;
  Score score;
  std::int64_t classId;
  std::optional<std::string> key;
};
// A score of any schema version: the columns added later are missing from older rows,
// which SQLite then reads as the columns' defaults (the default class, no key).
std::optional<ScoreRow> scoreRow(const sqlite::SalvagedRow& row) {
  const auto& v = row.values;
  if (v.size() < 9 || v.size() > 11 || !isRowidColumn(v[0])) return std::nullopt;
  const auto at = wholeNumber(v[1]);
  const auto name = text(v[2]), udid = text(v[3]);
  const auto steps = wholeNumber(v[4]), level = wholeNumber(v[5]), redos = wholeNumber(v[6]),
             obstades = wholeNumber(v[7]);
  const auto duration = real(v[8]);
  if (!at || !name || !udid || !steps || !level || !redos || !obstades || !duration) return std::nullopt;
  ScoreRow out{row.rowid, *at,
               Score{*name, *udid, int(*steps), int(*level), int(*redos), int(*obstades), *duration}, 1, std::nullopt};
  if (v.size() > 9) {
    const auto classId = wholeNumber(v[9]);
    if (!classId) return std::nullopt;
    out.classId = *classId;
  }
  if (v.size() > 10 && !isRowidColumn(v[10])) {
    out.key = text(v[10]);
    if (!out.key) return std::nullopt;
  }
  return out;
}

// An event of the play, its values as the events table has them (sqlite_play.cpp), checked
// for their kinds and carried as they are.
std::optional<std::vector<sqlite::Value>> eventRow(const sqlite::SalvagedRow& row) {
  const auto& v = row.values;
  if (v.size() != 17 || !isRowidColumn(v[0])) return std::nullopt;
  for (const int at : {1, 2, 3, 7, 12, 14, 16})
    if (!wholeNumber(v[at])) return std::nullopt;
  for (const int at : {4, 5, 6, 8, 9, 11})
    if (!text(v[at])) return std::nullopt;
  if (!isRowidColumn(v[10]) && !text(v[10])) return std::nullopt;
  if (!isRowidColumn(v[13]) && !wholeNumber(v[13])) return std::nullopt;
  if (!real(v[15])) return std::nullopt;
  std::vector<sqlite::Value> out = v;
  out[0] = row.rowid;
  out[15] = *real(v[15]);
  return out;
}

void bindValue(sqlite::Statement& statement, int at, const sqlite::Value& value) {
  if (const auto n = wholeNumber(value))
    statement.bind(at, *n);
  else if (const auto* d = std::get_if<double>(&value))
    statement.bind(at, *d);
  else if (const auto* t = std::get_if<std::string>(&value))
    statement.bind(at, *t);
  else
    statement.bindNull(at);
}

// Writes what was salvaged into the store just made at `to`. The classes keep their codes
// (the children's links go on working) and the teachers their passwords; sessions and
// failed sign-ins are not carried over: teachers sign in again. Scores of a class that was
// lost go to a class of their own, "recovered N", for a teacher to rename; so do its
// children's events, and its batches' keys. The summaries of the play are made again from
// the events recovered.
void writeSalvage(const sqlite::Salvage& found, const std::string& to) {
  Connection db(to, false);
  db.run("BEGIN IMMEDIATE", "could not write what was recovered");
  try {
    auto rowsOf = [&](const char* table) {
      const auto it = found.tables.find(table);
      return it == found.tables.end() ? std::vector<sqlite::SalvagedRow>() : it->second;
    };
    auto rows = [&](const char* table) {
      auto all = rowsOf(table);
      all.insert(all.end(), found.strays.begin(), found.strays.end());
      return all;
    };
    std::map<std::int64_t, std::int64_t> classIds;  // the old file's id -> the new one's
    for (const auto& row : rows("classes")) {
      const auto c = classRow(row);
      if (!c || classIds.count(c->id)) continue;
      sqlite::Statement insert(db,
                               "INSERT INTO classes (code, name, closed, created_at_ms) VALUES (?, ?, ?, ?) "
                               "ON CONFLICT (code) DO UPDATE SET name = excluded.name RETURNING id");
      insert.bind(1, c->info.code);
      insert.bind(2, c->info.name);
      insert.bind(3, std::int64_t{c->info.closed});
      insert.bind(4, c->info.createdAtMs);
      if (insert.step()) classIds[c->id] = insert.integer(0);
    }
    std::map<std::int64_t, std::int64_t> teacherIds;
    for (const auto& row : rowsOf("teachers")) {
      const auto& v = row.values;
      if (v.size() != 3 || !isRowidColumn(v[0]) || !text(v[1]) || !text(v[2])) continue;
      sqlite::Statement insert(db,
                               "INSERT INTO teachers (name, password_hash) VALUES (?, ?) "
                               "ON CONFLICT (name) DO NOTHING RETURNING id");
      // The row's own texts: a statement reads what it is bound to only when it is stepped.
      insert.bind(1, std::get<std::string>(v[1]));
      insert.bind(2, std::get<std::string>(v[2]));
      if (insert.step()) teacherIds[row.rowid] = insert.integer(0);
    }
    for (const auto& row : rowsOf("grants")) {
      const auto& v = row.values;
      if (v.size() != 2 || !wholeNumber(v[0]) || !wholeNumber(v[1])) continue;
      const auto teacher = teacherIds.find(*wholeNumber(v[0]));
      const auto klass = classIds.find(*wholeNumber(v[1]));
      if (teacher == teacherIds.end() || klass == classIds.end()) continue;
      sqlite::Statement insert(db, "INSERT INTO grants (teacher_id, class_id) VALUES (?, ?) ON CONFLICT DO NOTHING");
      insert.bind(1, teacher->second);
      insert.bind(2, klass->second);
      insert.step();
    }
    // Rows from before classes, and a default class whose row was lost, are the new
    // file's default class.
    if (!classIds.count(1)) {
      sqlite::Statement query(db, "SELECT id FROM classes WHERE code = ?");
      query.bind(1, std::string(kDefaultClassCode));
      if (query.step()) classIds[1] = query.integer(0);
    }
    // The new file's id of an old file's class, made for a class that was lost; nothing when
    // it could not be made (a code taken already: the next row of the class tries again).
    auto classFor = [&](std::int64_t oldId, std::int64_t atMs) -> std::optional<std::int64_t> {
      if (const auto klass = classIds.find(oldId); klass != classIds.end()) return klass->second;
      sqlite::Statement lost(db, "INSERT INTO classes (code, name, closed, created_at_ms) VALUES (?, ?, 0, ?) "
                                 "ON CONFLICT (code) DO NOTHING RETURNING id");
      lost.bind(1, newClassCode());
      lost.bind(2, "recovered " + std::to_string(oldId));
      lost.bind(3, atMs);
      if (!lost.step()) return std::nullopt;
      return classIds[oldId] = lost.integer(0);
    };
    sqlite::Statement insert(db,
                             "INSERT INTO scores (id, received_at_ms, name, udid, steps, level, redos, obstades, "
                             "duration, class_id, idempotency_key) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) "
                             "ON CONFLICT DO NOTHING");
    for (const auto& row : rows("scores")) {
      const auto s = scoreRow(row);
      if (!s) continue;
      const auto classId = classFor(s->classId, s->receivedAtMs);
      if (!classId) continue;
      insert.reset();
      insert.bind(1, s->id);
      insert.bind(2, s->receivedAtMs);
      insert.bind(3, s->score.name);
      insert.bind(4, s->score.udid);
      insert.bind(5, s->score.steps);
      insert.bind(6, s->score.level);
      insert.bind(7, s->score.redos);
      insert.bind(8, s->score.obstades);
      insert.bind(9, s->score.duration);
      insert.bind(10, *classId);
      insert.bind(11, s->key);
      insert.step();
    }
    sqlite::Statement event(db,
                            "INSERT INTO events (id, class_id, received_at_ms, time_ms, name, udid, level_code, number, "
                            "pack, kind, reason, tile, cell, followed, presses, seconds, fewest) "
                            "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) ON CONFLICT DO NOTHING");
    for (const auto& row : rows("events")) {
      auto values = eventRow(row);
      if (!values) continue;
      const auto classId = classFor(*wholeNumber((*values)[1]), *wholeNumber((*values)[2]));
      if (!classId) continue;
      (*values)[1] = *classId;
      event.reset();
      for (std::size_t at = 0; at < values->size(); ++at) bindValue(event, static_cast<int>(at + 1), (*values)[at]);
      event.step();
    }
    sqlite::Statement key(db, "INSERT INTO event_keys (class_id, key) VALUES (?, ?) ON CONFLICT DO NOTHING");
    for (const auto& row : rows("event_keys")) {
      const auto& v = row.values;
      if (v.size() != 3 || !isRowidColumn(v[0]) || !wholeNumber(v[1]) || !text(v[2])) continue;
      const auto klass = classIds.find(*wholeNumber(v[1]));
      if (klass == classIds.end()) continue;
      key.reset();
      key.bind(1, klass->second);
      key.bind(2, std::get<std::string>(v[2]));
      key.step();
    }
    sqlite::PlayWriter(db).remakeAll();
    db.run("COMMIT", "could not write what was recovered");
  } catch (...) {
    sqlite3_exec(db.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
    throw;
  }
}

}  // namespace

void backupSqlite(const std::string& from, const std::string& to) {
  if (!exists(from)) throw StoreError("score database " + from + ": there is no such file to back up");
  needNewFile(to, "backup");
  try {
    Connection source(from, false);
    {
      Connection copy(to, true, Connection::Journal::AsItIs);
      sqlite3_backup* backup = sqlite3_backup_init(copy.handle(), "main", source.handle(), "main");
      if (!backup) copy.fail("could not start the backup");
      // Every page in one step: one read of one moment of the file, which the server's
      // writes after it began do not change (WAL), and which they cannot make start over.
      int rc = sqlite3_backup_step(backup, -1);
      while (rc == SQLITE_BUSY || rc == SQLITE_LOCKED) {
        sqlite3_sleep(50);
        rc = sqlite3_backup_step(backup, -1);
      }
      sqlite3_backup_finish(backup);
      if (rc != SQLITE_DONE) copy.fail("could not copy the scores", sqlite3_errstr(rc));
      if (const auto found = sqlite::damage(copy))
        throw StoreError(sqlite::damagedLine(from, *found + ", and so is its backup " + to));
    }
  } catch (...) {
    removeWithJournal(to);
    throw;
  }
}

std::int64_t recoverSqlite(const std::string& from, const std::string& to) {
  if (!exists(from)) throw StoreError("score database " + from + ": there is no such file to recover");
  needNewFile(to, "recovery");
  try {
    const sqlite::Salvage found = sqlite::salvage(imageOf(from, to));
    if (found.userVersion > static_cast<std::uint32_t>(sqlite::schemaVersion()))
      throw StoreError("score database " + from + ": its schema is version " + std::to_string(found.userVersion) +
                       ", newer than this server's " + std::to_string(sqlite::schemaVersion()) +
                       ": recover it with the xmarks-server that made it");
    openSqliteStore(to).reset();
    writeSalvage(found, to);
    return openSqliteStore(to)->countScores({});
  } catch (...) {
    removeWithJournal(to);
    throw;
  }
}

}  // namespace server
