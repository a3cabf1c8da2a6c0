#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <iterator>
#include <limits>
#include <map>
#include <set>
#include <memory>
#include <mutex>
#include <semaphore>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "server/score_store.hpp"
#include "server/sqlite_connection.hpp"
#include "server/sqlite_play.hpp"

namespace server {

namespace {

using sqlite::Connection;
using sqlite::Statement;

// A repeat is the same seven values within this long before the new one.
constexpr std::int64_t kRepeatWindowMs = 10 * 60 * 1000;

// Each step brings the schema from its place in the list to the next version: the file's
// user_version is how many have run. A step is only ever added at the end.
const char* const kMigrations[] = {
    // 1: the scores as they came.
    "CREATE TABLE scores ("
    "  id INTEGER PRIMARY KEY,"
    "  received_at_ms INTEGER NOT NULL,"
    "  name TEXT NOT NULL,"
    "  udid TEXT NOT NULL,"
    "  steps INTEGER NOT NULL,"
    "  level INTEGER NOT NULL,"
    "  redos INTEGER NOT NULL,"
    "  obstades INTEGER NOT NULL,"
    "  duration REAL NOT NULL);"
    "CREATE INDEX scores_by_level ON scores (level);"
    "CREATE INDEX scores_by_name ON scores (name);"
    // A device's scores by time: the repeat check's, too.
    "CREATE INDEX scores_by_udid ON scores (udid, received_at_ms);"
    "CREATE INDEX scores_by_received_at ON scores (received_at_ms);",
    // 2: a teacher's classes, each with its own scores, and the teachers who see them.
    // The scores from before classes are the default class's, which is made here as id 1.
    "CREATE TABLE classes ("
    "  id INTEGER PRIMARY KEY,"
    "  code TEXT NOT NULL UNIQUE,"
    "  name TEXT NOT NULL,"
    "  closed INTEGER NOT NULL DEFAULT 0,"
    "  created_at_ms INTEGER NOT NULL);"
    "INSERT INTO classes (id, code, name, closed, created_at_ms)"
    "  VALUES (1, 'DEFAULT', 'default', 0, CAST((julianday('now') - 2440587.5) * 86400000 AS INTEGER));"
    "ALTER TABLE scores ADD COLUMN class_id INTEGER NOT NULL DEFAULT 1;"
    "ALTER TABLE scores ADD COLUMN idempotency_key TEXT;"
    // A game's key is kept once for good: the check is one look in this index.
    "CREATE UNIQUE INDEX scores_by_key ON scores (class_id, idempotency_key) WHERE idempotency_key IS NOT NULL;"
    // Every value a repeat is told by, the time last: the check for one is a single seek,
    // however many rows the device has posted within the ten minutes. Its udid first
    // serves a device's rows too, so the old index of those goes.
    "DROP INDEX scores_by_udid;"
    "CREATE INDEX scores_repeat ON scores"
    "  (udid, class_id, level, steps, redos, obstades, duration, name, received_at_ms);"
    "CREATE INDEX scores_by_class ON scores (class_id, received_at_ms);"
    "CREATE TABLE teachers ("
    "  id INTEGER PRIMARY KEY,"
    "  name TEXT NOT NULL UNIQUE,"
    "  password_hash TEXT NOT NULL);"
    "CREATE TABLE grants ("
    "  teacher_id INTEGER NOT NULL,"
    "  class_id INTEGER NOT NULL,"
    "  PRIMARY KEY (teacher_id, class_id));"
    "CREATE INDEX grants_by_class ON grants (class_id);"
    // A session is known by its token's hash alone: the file never holds a token.
    "CREATE TABLE sessions ("
    "  token_hash TEXT PRIMARY KEY,"
    "  teacher_id INTEGER NOT NULL,"
    "  csrf_token TEXT NOT NULL,"
    "  expires_at_ms INTEGER NOT NULL);"
    "CREATE INDEX sessions_by_teacher ON sessions (teacher_id);"
    "CREATE INDEX sessions_by_expiry ON sessions (expires_at_ms);"
    "CREATE TABLE sign_in_failures ("
    "  key TEXT NOT NULL,"
    "  at_ms INTEGER NOT NULL);"
    "CREATE INDEX sign_in_failures_by_key ON sign_in_failures (key, at_ms);"
    "CREATE INDEX sign_in_failures_by_time ON sign_in_failures (at_ms);",
    // 3: the children's play, each event as it came, and the summaries the teacher's pages
    // read, kept with each batch (sqlite_play.cpp): a page reads only the rows it shows.
    "CREATE TABLE events ("
    "  id INTEGER PRIMARY KEY,"
    "  class_id INTEGER NOT NULL,"
    "  received_at_ms INTEGER NOT NULL,"
    "  time_ms INTEGER NOT NULL,"
    "  name TEXT NOT NULL,"
    "  udid TEXT NOT NULL,"
    "  level_code TEXT NOT NULL,"
    "  number INTEGER NOT NULL,"
    "  pack TEXT NOT NULL,"
    "  kind TEXT NOT NULL,"
    "  reason TEXT,"
    "  tile TEXT NOT NULL,"
    "  cell INTEGER NOT NULL,"
    "  followed INTEGER,"
    "  presses INTEGER NOT NULL,"
    "  seconds REAL NOT NULL,"
    "  fewest INTEGER NOT NULL);"
    // A child's events on a level by time; by its class and name, every one of theirs.
    "CREATE INDEX events_by_child ON events (class_id, name, level_code, time_ms);"
    // A batch's key, kept once for good in its class. A table of rows (not WITHOUT ROWID), so
    // that a recovery finds its rows.
    "CREATE TABLE event_keys ("
    "  id INTEGER PRIMARY KEY,"
    "  class_id INTEGER NOT NULL,"
    "  key TEXT NOT NULL,"
    "  UNIQUE (class_id, key));"
    // The summaries, each a row of the page that shows it; a recovery makes them again from
    // the events.
    "CREATE TABLE players ("
    "  class_id INTEGER NOT NULL,"
    "  name TEXT NOT NULL,"
    "  last_seen_ms INTEGER NOT NULL,"
    "  level_code TEXT NOT NULL,"
    "  number INTEGER NOT NULL,"
    "  pack TEXT NOT NULL,"
    "  levels_won INTEGER NOT NULL,"
    "  PRIMARY KEY (class_id, name)) WITHOUT ROWID;"
    "CREATE TABLE progress ("
    "  class_id INTEGER NOT NULL,"
    "  name TEXT NOT NULL,"
    "  level_code TEXT NOT NULL,"
    "  number INTEGER NOT NULL,"
    "  pack TEXT NOT NULL,"
    "  attempts INTEGER NOT NULL,"
    "  failures INTEGER NOT NULL,"
    "  reasons TEXT NOT NULL,"
    "  retries INTEGER NOT NULL,"
    "  backs INTEGER NOT NULL,"
    "  hints INTEGER NOT NULL,"
    "  hints_followed INTEGER NOT NULL,"
    "  wins INTEGER NOT NULL,"
    "  best_presses INTEGER NOT NULL,"
    "  best_seconds REAL NOT NULL,"
    "  fewest INTEGER NOT NULL,"
    "  best_by_hints INTEGER NOT NULL,"
    "  every_win_by_hints INTEGER NOT NULL,"
    "  played_ms INTEGER NOT NULL,"
    "  first_seen_ms INTEGER NOT NULL,"
    "  last_seen_ms INTEGER NOT NULL,"
    "  last_won_ms INTEGER NOT NULL,"
    "  failures_since_win INTEGER NOT NULL,"
    "  played_since_win_ms INTEGER NOT NULL,"
    "  reasons_since_win TEXT NOT NULL,"
    "  wins_by_hints INTEGER NOT NULL,"
    "  attempt_hints_followed INTEGER NOT NULL,"
    "  PRIMARY KEY (class_id, name, level_code)) WITHOUT ROWID;"
    "CREATE INDEX progress_by_level ON progress (class_id, level_code, name);"
    // Who needs help reads only the rows seen since the rule's moment.
    "CREATE INDEX progress_by_last_seen ON progress (class_id, last_seen_ms);"
    "CREATE TABLE class_levels ("
    "  class_id INTEGER NOT NULL,"
    "  level_code TEXT NOT NULL,"
    "  number INTEGER NOT NULL,"
    "  pack TEXT NOT NULL,"
    "  first_seen_ms INTEGER NOT NULL,"
    "  players INTEGER NOT NULL,"
    "  winners INTEGER NOT NULL,"
    "  attempts INTEGER NOT NULL,"
    "  failures INTEGER NOT NULL,"
    "  hints INTEGER NOT NULL,"
    "  PRIMARY KEY (class_id, level_code)) WITHOUT ROWID;"
    "CREATE INDEX class_levels_in_order ON class_levels (class_id, number, pack, first_seen_ms);"
    "CREATE TABLE endings ("
    "  class_id INTEGER NOT NULL,"
    "  level_code TEXT NOT NULL,"
    "  cell INTEGER NOT NULL,"
    "  tile TEXT NOT NULL,"
    "  count INTEGER NOT NULL,"
    "  PRIMARY KEY (class_id, level_code, cell, tile)) WITHOUT ROWID;"
    // The scores as the pages read them: a child's newest in a class, a level's best, and a
    // class's in the order of their ids (an index's rows end with the id).
    "CREATE INDEX scores_by_class_name ON scores (class_id, name, received_at_ms);"
    "CREATE INDEX scores_best ON scores (class_id, level, name, steps, duration, received_at_ms);"
    "CREATE INDEX scores_by_class_id ON scores (class_id);",
    // 4: who needs help is told by the index alone, and only their rows are read whole (in a
    // big class most children may have been seen since the rule's moment).
    "DROP INDEX progress_by_last_seen;"
    "CREATE INDEX progress_by_help ON progress (class_id, last_seen_ms, failures_since_win, played_since_win_ms);",
    // 5: a level's best win in a class is this index's first row for the level (its rows end
    // with the id): one seek, however many wins the level has; a player's page asks it of
    // every level the player won.
    "CREATE INDEX scores_best_first ON scores (class_id, level, steps, duration, received_at_ms);",
    // 6: the levels a teacher gave a class, its codes joined by commas as a link's ?levels=
    // holds them (a code has no comma).
    "CREATE TABLE class_packs ("
    "  class_id INTEGER PRIMARY KEY,"
    "  title TEXT NOT NULL,"
    "  levels TEXT NOT NULL);",
};
constexpr int kSchemaVersion = static_cast<int>(std::size(kMigrations));

std::int64_t systemNowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

using sqlite::bindAll;

// Runs a statement that returns no rows: how many rows it changed.
template <typename... Values>
std::int64_t change(Connection& db, const std::string& sql, const Values&... values) {
  Statement statement(db, sql);
  bindAll(statement, values...);
  statement.step();
  return sqlite3_changes64(db.handle());
}

// The first column of the first row a query gives, as a whole number; nothing for no row.
template <typename... Values>
std::optional<std::int64_t> firstNumber(Connection& db, const std::string& sql, const Values&... values) {
  Statement query(db, sql);
  bindAll(query, values...);
  if (!query.step()) return std::nullopt;
  return query.integer(0);
}

// The first column of every row a query gives, as text.
template <typename... Values>
std::vector<std::string> texts(Connection& db, const std::string& sql, const Values&... values) {
  Statement query(db, sql);
  bindAll(query, values...);
  std::vector<std::string> out;
  while (query.step()) out.push_back(query.text(0));
  return out;
}

// Brings the schema to kSchemaVersion and makes the default class when it is missing, in
// one transaction that holds off any other server opening the same file meanwhile.
void migrate(Connection& db, std::int64_t nowMs) {
  db.run("BEGIN IMMEDIATE", "could not read its schema");
  try {
    int version = 0;
    {
      Statement query(db, "PRAGMA user_version");
      if (query.step()) version = static_cast<int>(query.integer(0));
    }
    if (version > kSchemaVersion) {
      db.fail("could not use it",
              "its schema is version " + std::to_string(version) + ", newer than this server's " +
                  std::to_string(kSchemaVersion) + " (a newer xmarks-server made it)");
    }
    for (int step = version; step < kSchemaVersion; ++step) {
      db.run(kMigrations[step], "could not bring its schema up to date");
      db.run(("PRAGMA user_version = " + std::to_string(step + 1)).c_str(), "could not bring its schema up to date");
    }
    change(db, "INSERT INTO classes (code, name, closed, created_at_ms) VALUES (?, ?, 0, ?) ON CONFLICT (code) DO NOTHING",
           std::string(kDefaultClassCode), std::string(kDefaultClassName), nowMs);
    db.run("COMMIT", "could not bring its schema up to date");
  } catch (...) {
    sqlite3_exec(db.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
    throw;
  }
}

using sqlite::bindFilter;
using sqlite::whereOf;

// A score as readScores' columns give it.
StoredScore scoreAt(const Statement& row) {
  StoredScore out;
  out.id = row.integer(0);
  out.receivedAtMs = row.integer(1);
  out.score.name = row.text(2);
  out.score.udid = row.text(3);
  out.score.steps = static_cast<int>(row.integer(4));
  out.score.level = static_cast<int>(row.integer(5));
  out.score.redos = static_cast<int>(row.integer(6));
  out.score.obstades = static_cast<int>(row.integer(7));
  out.score.duration = row.real(8);
  out.classCode = row.text(9);
  return out;
}
constexpr const char* kScoreColumns =
    "SELECT scores.id, received_at_ms, scores.name, udid, steps, level, redos, obstades, duration, classes.code "
    "FROM scores JOIN classes ON classes.id = scores.class_id";

std::vector<StoredScore> scoreRows(Statement& query) {
  std::vector<StoredScore> rows;
  while (query.step()) rows.push_back(scoreAt(query));
  return rows;
}

std::int64_t rowsAtMost(std::size_t limit) {
  return static_cast<std::int64_t>(std::min<std::size_t>(limit, std::numeric_limits<std::int64_t>::max()));
}

std::vector<StoredScore> readScores(Connection& db, const ScoreFilter& filter) {
  Statement query(db, kScoreColumns + whereOf(filter, "scores") + " ORDER BY received_at_ms DESC, scores.id DESC" +
                          (filter.limit ? " LIMIT ?" : ""));
  bindFilter(query, filter, "scores");
  if (filter.limit) query.bind(query.parameters(), rowsAtMost(*filter.limit));
  return scoreRows(query);
}

std::vector<StoredScore> readScoresPage(Connection& db, const ScoreFilter& filter, const Page& page) {
  const std::string where = whereOf(filter, "scores");
  Statement query(db, kScoreColumns + where + (where.empty() ? " WHERE" : " AND") +
                          (page.newestFirst ? " scores.id < ? ORDER BY scores.id DESC LIMIT ?"
                                            : " scores.id > ? ORDER BY scores.id LIMIT ?"));
  bindFilter(query, filter, "scores");
  const int after = query.parameters() - 1;
  query.bind(after, page.newestFirst && page.afterId == 0 ? std::numeric_limits<std::int64_t>::max() : page.afterId);
  query.bind(after + 1, rowsAtMost(page.limit));
  return scoreRows(query);
}

// Each name's best: the level's rows in the class from the index alone, by name and then as
// the best comes first, so that each name's first is its best; then only the `limit` best of
// those read whole. (A window function over the same rows takes SQLite several times as long.)
// The class's best alone (a player's page asks it of each level they won) is the level's first
// row in that order: no name's need be found for it.
std::vector<StoredScore> readBest(Connection& db, const std::string& classCode, int level, std::size_t limit) {
  if (limit == 1) {
    Statement query(db, std::string(kScoreColumns) +
                            " WHERE scores.class_id = (SELECT id FROM classes WHERE code = ?) AND level = ? "
                            "ORDER BY steps, duration, received_at_ms, scores.id LIMIT 1");
    bindAll(query, classCode, level);
    return scoreRows(query);
  }
  struct Best {
    int steps;
    double duration;
    std::int64_t at, id;
    auto key() const { return std::tie(steps, duration, at, id); }
  };
  std::vector<Best> firsts;
  {
    Statement query(db,
                    "SELECT name, steps, duration, received_at_ms, id FROM scores INDEXED BY scores_best "
                    "WHERE class_id = (SELECT id FROM classes WHERE code = ?) AND level = ? "
                    "ORDER BY name, steps, duration, received_at_ms, id");
    bindAll(query, classCode, level);
    std::string last;
    while (query.step()) {
      std::string name = query.text(0);
      if (!firsts.empty() && name == last) continue;
      last = std::move(name);
      firsts.push_back({static_cast<int>(query.integer(1)), query.real(2), query.integer(3), query.integer(4)});
    }
  }
  const auto better = [](const Best& a, const Best& b) { return a.key() < b.key(); };
  const std::size_t shown = std::min(limit, firsts.size());
  std::partial_sort(firsts.begin(), firsts.begin() + static_cast<std::ptrdiff_t>(shown), firsts.end(), better);
  Statement row(db, std::string(kScoreColumns) + " WHERE scores.id = ?");
  std::vector<StoredScore> out;
  for (std::size_t i = 0; i < shown; ++i) {
    row.reset();
    bindAll(row, firsts[i].id);
    if (row.step()) out.push_back(scoreAt(row));
  }
  return out;
}

std::int64_t countRows(Connection& db, const ScoreFilter& filter) {
  Statement query(db, "SELECT count(*) FROM scores" + whereOf(filter, "scores"));
  bindFilter(query, filter, "scores");
  return query.step() ? query.integer(0) : 0;
}

// Each grant with its teacher and its class.
constexpr const char* kGrantsJoined =
    " FROM grants JOIN classes ON classes.id = grants.class_id JOIN teachers ON teachers.id = grants.teacher_id";

ClassInfo classOf(const Statement& row) {
  return ClassInfo{row.text(0), row.text(1), row.integer(2) != 0, row.integer(3)};
}

// The scores in an SQLite file. One writer thread owns the connection that writes: callers
// queue what they want done and wait, and the writer does everything queued so far in one
// transaction, so that a crowd of posts shares each commit's wait for the disk. Reads of a
// file go on connections of their own, which WAL lets run beside the writer; ":memory:" is
// one connection's alone, so there the writer reads too.
class SqliteStore final : public ScoreStore {
 public:
  explicit SqliteStore(const std::string& path) : path_(path), inMemory_(path == ":memory:") {
    if (!inMemory_) {
      std::filesystem::path folder = std::filesystem::path(path).parent_path();
      std::error_code ec;
      if (!folder.empty()) std::filesystem::create_directories(folder, ec);
      if (ec) {
        throw StoreError("score database " + path + ": could not make its folder " + folder.string() + ": " +
                         ec.message());
      }
    }
    writer_ = std::make_unique<Connection>(path);
    // What is deleted is overwritten with zeros where it lay (and forget scrubs the rest).
    writer_->run("PRAGMA secure_delete=ON", "could not open it");
    // A checkpoint copies the journal's pages into the file and waits for the disk: every
    // 10000 pages (40 MB) rather than SQLite's 1000, a page that many commits change (an
    // index's, in a large file) is copied once for all of them. Each commit still waits for
    // the disk before its posts are answered.
    writer_->run("PRAGMA wal_autocheckpoint=10000", "could not open it");
    check();
    migrate(*writer_, systemNowMs());
    classOf_ = std::make_unique<Statement>(*writer_, "SELECT id, closed FROM classes WHERE code = ?");
    keyed_ = std::make_unique<Statement>(
        *writer_, "SELECT 1 FROM scores INDEXED BY scores_by_key WHERE class_id = ? AND idempotency_key = ?");
    repeat_ = std::make_unique<Statement>(*writer_,
                                          "SELECT 1 FROM scores INDEXED BY scores_repeat WHERE udid = ? AND "
                                          "class_id = ? AND level = ? AND steps = ? AND redos = ? AND "
                                          "obstades = ? AND duration = ? AND name = ? AND received_at_ms > ? LIMIT 1");
    insert_ = std::make_unique<Statement>(*writer_,
                                          "INSERT INTO scores (received_at_ms, name, udid, steps, level, redos, "
                                          "obstades, duration, class_id, idempotency_key) "
                                          "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    play_ = std::make_unique<sqlite::PlayWriter>(*writer_);
    thread_ = std::thread([this] { writeLoop(); });
  }

  ~SqliteStore() override {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    queued_.notify_one();
    thread_.join();
    classOf_.reset();
    keyed_.reset();
    repeat_.reset();
    insert_.reset();
    play_.reset();
    for (Connection* reader : idleReaders_) delete reader;
  }

  bool add(const ScorePost& post, std::int64_t nowMs) override {
    return keepWaiting([&](Job& job) { return keep(post, nowMs, job); });
  }

  bool addsWithoutWaiting() const override { return true; }

  void addWithoutWaiting(const ScorePost& post, std::int64_t nowMs, std::function<void(Added)> done) override {
    queueWithoutWaiting([this, post, nowMs](Job& job) { return keep(post, nowMs, job); }, std::move(done));
  }

  bool addEvents(const EventsPost& post, std::int64_t nowMs) override {
    return keepWaiting([&](Job& job) { return keepEvents(post, nowMs, job); });
  }

  void addEventsWithoutWaiting(const EventsPost& post, std::int64_t nowMs, std::function<void(Added)> done) override {
    queueWithoutWaiting([this, post, nowMs](Job& job) { return keepEvents(post, nowMs, job); }, std::move(done));
  }

  std::vector<StoredScore> scores(const ScoreFilter& filter) override {
    return read([&](Connection& db) { return readScores(db, filter); });
  }

  std::int64_t countScores(const ScoreFilter& filter) override {
    return read([&](Connection& db) { return countRows(db, filter); });
  }

  // A player's scores and events; the summaries of each child who had one of the events made
  // again from what is left. How many scores went.
  std::int64_t forget(const ScoreFilter& filter) override {
    if (!filter.name && !filter.udid) throw std::invalid_argument("forget needs a player's name or device id");
    std::int64_t gone = 0;
    Job job;
    job.scrubs = true;
    job.work = [&](Connection& db) {
      std::set<std::int64_t> classes = play_->forget(filter);
      Statement going(db, "SELECT DISTINCT class_id FROM scores" + whereOf(filter, "scores"));
      bindFilter(going, filter, "scores");
      while (going.step()) classes.insert(going.integer(0));
      Statement remove(db, "DELETE FROM scores" + whereOf(filter, "scores"));
      bindFilter(remove, filter, "scores");
      remove.step();
      gone = sqlite3_changes64(db.handle());
      for (const std::int64_t id : classes) {
        Statement code(db, "SELECT code FROM classes WHERE id = ?");
        bindAll(code, id);
        if (code.step()) job.changed.push_back(code.text(0));
      }
    };
    submit(job);
    return gone;
  }

  void addClass(const ClassInfo& info) override {
    Job job;
    job.work = [&](Connection& db) {
      if (firstNumber(db, "SELECT 1 FROM classes WHERE code = ?", info.code)) {
        job.refusal = "class code " + info.code + " is taken";
        return;
      }
      change(db, "INSERT INTO classes (code, name, closed, created_at_ms) VALUES (?, ?, ?, ?)", info.code, info.name,
             std::int64_t{info.closed}, info.createdAtMs);
    };
    submit(job);
  }

  std::vector<ClassInfo> classes() override {
    return read([&](Connection& db) {
      Statement query(db, "SELECT code, name, closed, created_at_ms FROM classes ORDER BY name, code");
      std::vector<ClassInfo> out;
      while (query.step()) out.push_back(classOf(query));
      return out;
    });
  }

  std::optional<ClassInfo> findClass(const std::string& code) override {
    return read([&](Connection& db) -> std::optional<ClassInfo> {
      Statement query(db, "SELECT code, name, closed, created_at_ms FROM classes WHERE code = ?");
      bindAll(query, code);
      if (!query.step()) return std::nullopt;
      return classOf(query);
    });
  }

  bool renameClass(const std::string& code, const std::string& name) override {
    return write([&](Connection& db) { return change(db, "UPDATE classes SET name = ? WHERE code = ?", name, code) > 0; });
  }

  bool closeClass(const std::string& code) override {
    return write([&](Connection& db) { return change(db, "UPDATE classes SET closed = 1 WHERE code = ?", code) > 0; });
  }

  std::optional<std::int64_t> deleteClass(const std::string& code) override {
    std::optional<std::int64_t> gone;
    Job job;
    // A class's scores are its children's: gone from every byte, as a forgotten player's.
    job.scrubs = true;
    job.work = [&](Connection& db) {
      const auto id = firstNumber(db, "SELECT id FROM classes WHERE code = ?", code);
      if (!id) return;
      change(db, "DELETE FROM grants WHERE class_id = ?", *id);
      change(db, "DELETE FROM class_packs WHERE class_id = ?", *id);
      gone = change(db, "DELETE FROM scores WHERE class_id = ?", *id);
      play_->dropClass(*id);
      change(db, "DELETE FROM classes WHERE id = ?", *id);
      job.changed.push_back(code);
    };
    submit(job);
    return gone;
  }

  bool setPack(const std::string& classCode, const ClassPack& pack) override {
    return write([&](Connection& db) {
      return change(db,
                    "INSERT INTO class_packs (class_id, title, levels) SELECT id, ?, ? FROM classes WHERE code = ? "
                    "ON CONFLICT (class_id) DO UPDATE SET title = excluded.title, levels = excluded.levels",
                    pack.title, joinedCodes(pack.levels), classCode) > 0;
    });
  }

  std::optional<ClassPack> pack(const std::string& classCode) override {
    return read([&](Connection& db) -> std::optional<ClassPack> {
      Statement query(db,
                      "SELECT title, levels FROM class_packs "
                      "WHERE class_id = (SELECT id FROM classes WHERE code = ?)");
      bindAll(query, classCode);
      if (!query.step()) return std::nullopt;
      return ClassPack{query.text(0), splitCodes(query.text(1))};
    });
  }

  bool dropPack(const std::string& classCode) override {
    return write([&](Connection& db) {
      return change(db, "DELETE FROM class_packs WHERE class_id = (SELECT id FROM classes WHERE code = ?)",
                    classCode) > 0;
    });
  }

  void addTeacher(const std::string& name, const std::string& passwordHash) override {
    write([&](Connection& db) {
      change(db,
             "INSERT INTO teachers (name, password_hash) VALUES (?, ?) "
             "ON CONFLICT (name) DO UPDATE SET password_hash = excluded.password_hash",
             name, passwordHash);
      // A new password ends every session signed in with the old one.
      change(db, "DELETE FROM sessions WHERE teacher_id = (SELECT id FROM teachers WHERE name = ?)", name);
      return true;
    });
  }

  std::optional<std::string> passwordHash(const std::string& teacher) override {
    return read([&](Connection& db) -> std::optional<std::string> {
      auto found = texts(db, "SELECT password_hash FROM teachers WHERE name = ?", teacher);
      if (found.empty()) return std::nullopt;
      return found[0];
    });
  }

  bool anyTeacher() override {
    return read([&](Connection& db) { return firstNumber(db, "SELECT 1 FROM teachers LIMIT 1").has_value(); });
  }

  bool grant(const std::string& teacher, const std::string& classCode) override {
    return write([&](Connection& db) {
      const auto teacherId = firstNumber(db, "SELECT id FROM teachers WHERE name = ?", teacher);
      const auto classId = firstNumber(db, "SELECT id FROM classes WHERE code = ?", classCode);
      if (!teacherId || !classId) return false;
      change(db, "INSERT INTO grants (teacher_id, class_id) VALUES (?, ?) ON CONFLICT DO NOTHING", *teacherId,
             *classId);
      return true;
    });
  }

  std::vector<std::string> classesOf(const std::string& teacher) override {
    return read([&](Connection& db) {
      return texts(db, std::string("SELECT classes.code") + kGrantsJoined + " WHERE teachers.name = ? ORDER BY classes.code",
                   teacher);
    });
  }

  std::vector<std::string> teachersOf(const std::string& classCode) override {
    return read([&](Connection& db) {
      return texts(db, std::string("SELECT teachers.name") + kGrantsJoined + " WHERE classes.code = ? ORDER BY teachers.name",
                   classCode);
    });
  }

  void addSession(const std::string& tokenHash, const Session& session) override {
    Job job;
    job.work = [&](Connection& db) {
      const auto teacherId = firstNumber(db, "SELECT id FROM teachers WHERE name = ?", session.teacher);
      if (!teacherId) {
        job.refusal = "no teacher \"" + session.teacher + "\" to sign in";
        return;
      }
      change(db, "INSERT INTO sessions (token_hash, teacher_id, csrf_token, expires_at_ms) VALUES (?, ?, ?, ?)",
             tokenHash, *teacherId, session.csrfToken, session.expiresAtMs);
    };
    submit(job);
  }

  std::optional<Session> session(const std::string& tokenHash, std::int64_t nowMs) override {
    return read([&](Connection& db) -> std::optional<Session> {
      Statement query(db,
                      "SELECT teachers.name, csrf_token, expires_at_ms FROM sessions "
                      "JOIN teachers ON teachers.id = sessions.teacher_id WHERE token_hash = ? AND expires_at_ms > ?");
      bindAll(query, tokenHash, nowMs);
      if (!query.step()) return std::nullopt;
      return Session{query.text(0), query.text(1), query.integer(2)};
    });
  }

  void dropSession(const std::string& tokenHash) override {
    write([&](Connection& db) { return change(db, "DELETE FROM sessions WHERE token_hash = ?", tokenHash); });
  }

  void noteFailure(const std::string& key, std::int64_t nowMs) override {
    write([&](Connection& db) { return change(db, "INSERT INTO sign_in_failures (key, at_ms) VALUES (?, ?)", key, nowMs); });
  }

  int failures(const std::string& key, std::int64_t sinceMs) override {
    return read([&](Connection& db) {
      return static_cast<int>(
          firstNumber(db, "SELECT count(*) FROM sign_in_failures WHERE key = ? AND at_ms >= ?", key, sinceMs).value_or(0));
    });
  }

  void clearFailures(const std::string& key) override {
    write([&](Connection& db) { return change(db, "DELETE FROM sign_in_failures WHERE key = ?", key); });
  }

  void dropExpired(std::int64_t nowMs, std::int64_t failuresBeforeMs) override {
    write([&](Connection& db) {
      change(db, "DELETE FROM sessions WHERE expires_at_ms <= ?", nowMs);
      return change(db, "DELETE FROM sign_in_failures WHERE at_ms < ?", failuresBeforeMs);
    });
  }

  std::vector<ClassPlayer> players(const std::string& classCode, const std::string& afterName,
                                   std::size_t limit) override {
    return read([&](Connection& db) { return sqlite::players(db, classCode, afterName, limit); });
  }
  std::int64_t countPlayers(const std::string& classCode) override {
    return read([&](Connection& db) { return sqlite::countPlayers(db, classCode); });
  }
  std::vector<ClassLevel> classLevels(const std::string& classCode) override {
    return read([&](Connection& db) { return sqlite::classLevels(db, classCode); });
  }
  std::vector<LevelProgress> progress(const std::string& classCode, const std::vector<std::string>& names) override {
    return read([&](Connection& db) { return sqlite::progress(db, classCode, names); });
  }
  std::vector<LevelProgress> levelProgress(const std::string& classCode, const std::string& levelCode) override {
    return read([&](Connection& db) { return sqlite::levelProgress(db, classCode, levelCode); });
  }
  std::vector<LevelProgress> needsHelp(const std::string& classCode, const HelpRule& rule) override {
    return read([&](Connection& db) { return sqlite::needsHelp(db, classCode, rule); });
  }
  std::vector<EndingCell> endings(const std::string& classCode, const std::string& levelCode) override {
    return read([&](Connection& db) { return sqlite::endings(db, classCode, levelCode); });
  }
  std::vector<StoredEvent> events(const std::string& classCode, const std::string& name, const std::string& levelCode,
                                  std::size_t limit) override {
    return read([&](Connection& db) { return sqlite::events(db, classCode, name, levelCode, limit); });
  }
  std::vector<StoredScore> scoresPage(const ScoreFilter& filter, const Page& page) override {
    return read([&](Connection& db) { return readScoresPage(db, filter, page); });
  }
  std::vector<StoredScore> bestOfLevel(const std::string& classCode, int level, std::size_t limit) override {
    return read([&](Connection& db) { return readBest(db, classCode, level, limit); });
  }

  void watch(std::function<void(const std::string&)> changed) override {
    auto watcher = changed ? std::make_shared<const std::function<void(const std::string&)>>(std::move(changed)) : nullptr;
    std::lock_guard lock(watchMutex_);
    watcher_ = std::move(watcher);
  }

  void check() override {
    if (const auto line = damageFound()) throw StoreError(*line);
  }

 private:
  // One caller's request, on its own stack while it waits.
  struct Job {
    // Runs on the writer, inside the batch's transaction. It may refuse (set `refusal`)
    // before it has written anything: that caller alone gets a StoreError, and the batch
    // goes on. Anything it throws undoes the whole batch.
    std::function<void(Connection&)> work;
    // Forgets rows: once committed, no byte of them may be left in the file or its journal.
    bool scrubs = false;
    std::string refusal;
    bool refusedByClass = false;  // the refusal is the post's class's (ClassRefusal)
    // The codes of the classes whose scores or events it changed, for the watcher.
    std::vector<std::string> changed;
    std::string error;
    std::binary_semaphore finished{0};
    // For a caller that does not wait: run by the writer once the batch is done, in place of
    // waking the caller.
    std::function<void()> then;
  };

  // A post kept on the writer, once committed: whether it was stored.
  bool keepWaiting(const std::function<bool(Job&)>& keepIt) {
    bool stored = false;
    Job job;
    job.work = [&](Connection&) { stored = keepIt(job); };
    submit(job);
    return stored;
  }

  // A post kept on the writer as keepWaiting keeps it, told to `done` once committed. The job lives
  // on the heap until the writer has told `done`, which it does instead of waking a waiting
  // caller.
  void queueWithoutWaiting(std::function<bool(Job&)> keepIt, std::function<void(Added)> done) {
    struct Pending {
      std::function<bool(Job&)> keepIt;
      bool stored = false;
      Job job;
    };
    auto* pending = new Pending{std::move(keepIt), false, {}};
    pending->job.work = [pending](Connection&) { pending->stored = pending->keepIt(pending->job); };
    pending->job.then = [pending, done = std::move(done)]() mutable {
      const Job& job = pending->job;
      Added added;
      if (!job.error.empty())
        added = {Added::Outcome::Failed, job.error};
      else if (job.refusedByClass)
        added = {Added::Outcome::ClassRefused, job.refusal};
      else if (!job.refusal.empty())
        added = {Added::Outcome::Failed, job.refusal};
      else
        added = {pending->stored ? Added::Outcome::Stored : Added::Outcome::AlreadyStored, ""};
      // This function is the job's own: it goes with the job, so what it still needs is taken
      // out first.
      auto tell = std::move(done);
      delete pending;
      tell(std::move(added));
    };
    {
      std::lock_guard lock(mutex_);
      queue_.push_back(&pending->job);
    }
    queued_.notify_one();
  }

  // Runs `work` on the writer and gives back what it returned.
  template <typename Work>
  auto write(Work work) -> decltype(work(std::declval<Connection&>())) {
    decltype(work(std::declval<Connection&>())) answer{};
    Job job;
    job.work = [&](Connection& db) { answer = work(db); };
    submit(job);
    return answer;
  }

  // Runs `work` on a reading connection, or on the writer for a file in memory.
  template <typename Work>
  auto read(Work work) -> decltype(work(std::declval<Connection&>())) {
    if (inMemory_) return write(work);
    Reader reader(*this);
    try {
      return work(*reader.db);
    } catch (const StoreError&) {
      reader.broken = true;
      // A file that reads back damaged is damaged for the writer too, whose pages in memory
      // may still look whole: it checks the file before it acknowledges another post.
      const int code = sqlite3_extended_errcode(reader.db->handle()) & 0xff;
      if (code == SQLITE_CORRUPT || code == SQLITE_NOTADB) suspect_ = true;
      throw;
    }
  }

  // The id of the class a post is for, or nothing when it refuses the post (the job then
  // says why); on the writer.
  std::optional<std::int64_t> openClass(const std::string& code, const char* takes, Job& job) {
    classOf_->reset();
    classOf_->bind(1, code);
    std::optional<std::int64_t> id;
    bool closed = false;
    if (classOf_->step()) {
      id = classOf_->integer(0);
      closed = classOf_->integer(1) != 0;
    }
    classOf_->reset();
    if (!id)
      job.refusal = "no class " + code;
    else if (closed)
      job.refusal = "class " + code + " is closed: it takes no more " + takes;
    job.refusedByClass = !job.refusal.empty();
    if (job.refusedByClass) return std::nullopt;
    return id;
  }

  // Keeps a post unless its class refuses it or it is there already; on the writer.
  bool keep(const ScorePost& post, std::int64_t nowMs, Job& job) {
    const auto classId = openClass(post.classCode, "scores", job);
    if (!classId) return false;
    const Score& s = post.score;
    Statement& there = post.idempotencyKey ? *keyed_ : *repeat_;
    there.reset();
    if (post.idempotencyKey)
      bindAll(there, *classId, *post.idempotencyKey);
    else
      bindAll(there, s.udid, *classId, s.level, s.steps, s.redos, s.obstades, s.duration, s.name, nowMs - kRepeatWindowMs);
    const bool already = there.step();
    there.reset();
    if (already) return false;
    insert_->reset();
    bindAll(*insert_, nowMs, s.name, s.udid, s.steps, s.level, s.redos, s.obstades, s.duration, *classId,
            post.idempotencyKey);
    insert_->step();
    insert_->reset();
    job.changed.push_back(post.classCode);
    return true;
  }

  // Keeps a batch of play events and its summaries unless its class refuses it or it is there
  // already; on the writer.
  bool keepEvents(const EventsPost& post, std::int64_t nowMs, Job& job) {
    const auto classId = openClass(post.classCode, "play events", job);
    if (!classId || !play_->keep(*classId, post, nowMs)) return false;
    job.changed.push_back(post.classCode);
    return true;
  }

  void submit(Job& job) {
    {
      std::lock_guard lock(mutex_);
      queue_.push_back(&job);
    }
    queued_.notify_one();
    // Each caller is woken alone when its batch is committed: a crowd waiting on one
    // condition would all wake at every commit, to find most of them not done.
    job.finished.acquire();
    if (!job.error.empty()) throw StoreError(job.error);
    if (job.refusedByClass) throw ClassRefusal(job.refusal);
    if (!job.refusal.empty()) throw StoreError(job.refusal);
  }

  void writeLoop() {
    std::vector<Job*> batch;
    for (;;) {
      {
        std::unique_lock lock(mutex_);
        queued_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
        if (queue_.empty()) return;
        batch.swap(queue_);
      }
      // After a write failed, nothing more is acknowledged until the file reads back whole:
      // a post answered 201 must be in a file that can be read.
      std::string error = suspect_ ? recheck() : std::string();
      if (error.empty()) error = runBatch(batch);
      if (!error.empty())
        suspect_ = true;
      else
        tellWatcher(batch);
      for (Job* job : batch) {
        if (!error.empty()) job->error = error;
        // The job may be gone from here on.
        if (job->then)
          job->then();
        else
          job->finished.release();
      }
      batch.clear();
    }
  }

  // Tells the watcher, if there is one, each class a committed batch changed, once. It is
  // called with no lock held, before the batch's callers are answered.
  void tellWatcher(const std::vector<Job*>& batch) {
    std::shared_ptr<const std::function<void(const std::string&)>> watcher;
    {
      std::lock_guard lock(watchMutex_);
      watcher = watcher_;
    }
    if (!watcher) return;
    std::set<std::string> told;
    for (const Job* job : batch)
      for (const std::string& code : job->changed)
        if (told.insert(code).second) (*watcher)(code);
  }

  // The file read back on a connection of its own, freshly opened (the writer's cache may
  // hold pages as they were before the disk lost them): the line that says it is damaged,
  // or nothing. A file in memory has no disk to lose them. Throws StoreError when the file
  // cannot be read at all.
  std::optional<std::string> damageFound() {
    if (inMemory_) return std::nullopt;
    Connection fresh(path_, false);
    if (const auto found = sqlite::damage(fresh)) return sqlite::damagedLine(path_, *found);
    return std::nullopt;
  }

  // The file read back after a failed write: why it cannot be used, or nothing. A damaged
  // file stays damaged: it is not read again for every batch.
  std::string recheck() {
    if (!damaged_.empty()) return damaged_;
    try {
      if (const auto line = damageFound()) return damaged_ = *line;
    } catch (const StoreError& error) {
      return error.what();
    }
    suspect_ = false;
    return {};
  }

  // Does the batch's jobs in the order they came, in one transaction: an answer stands only
  // once it is committed. Returns the error that undid them all, or nothing.
  std::string runBatch(const std::vector<Job*>& batch) {
    try {
      writer_->run("BEGIN IMMEDIATE", "could not start storing");
      try {
        for (Job* job : batch) job->work(*writer_);
        writer_->run("COMMIT", "could not store");
      } catch (...) {
        // A failed COMMIT may leave the transaction open; a failed statement does.
        if (!sqlite3_get_autocommit(writer_->handle())) {
          sqlite3_exec(writer_->handle(), "ROLLBACK", nullptr, nullptr, nullptr);
        }
        throw;
      }
    } catch (const StoreError& error) {
      return error.what();
    } catch (const std::exception& error) {
      return writer_->describe("could not store", error.what());
    }
    scrub(batch);
    return {};
  }

  // secure_delete zeroes a deleted row where it lay, but when a page's cells are moved
  // about as the tree is rebalanced, the room they leave is not always wiped: bytes of
  // forgotten rows stay in the unused space of pages in use. VACUUM builds every page anew
  // from the rows that remain; the journal then still holds the pages as they were, until
  // they are copied into the file and the journal is cut. A forget is only done once all of
  // that is; the checkpoint waits for readers, for as long as the busy timeout.
  void scrub(const std::vector<Job*>& batch) {
    if (inMemory_) return;
    bool wanted = false;
    for (const Job* job : batch) wanted = wanted || job->scrubs;
    if (!wanted) return;
    const char* failed = nullptr;
    if (sqlite3_exec(writer_->handle(), "VACUUM", nullptr, nullptr, nullptr) != SQLITE_OK)
      failed = "the rows are deleted, but could not rewrite the file without their traces";
    else if (sqlite3_wal_checkpoint_v2(writer_->handle(), nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr) !=
             SQLITE_OK)
      failed = "the rows are deleted, but could not empty its journal of them";
    if (!failed) return;
    const std::string line = writer_->describe(failed, sqlite3_errmsg(writer_->handle()));
    std::lock_guard lock(mutex_);
    for (Job* job : batch)
      if (job->scrubs) job->error = line;
  }

  // A reading connection for the while of one read, kept for the next unless it failed.
  struct Reader {
    explicit Reader(SqliteStore& store) : store(store) {
      {
        std::lock_guard lock(store.readersMutex_);
        if (!store.idleReaders_.empty()) {
          db = store.idleReaders_.back();
          store.idleReaders_.pop_back();
        }
      }
      if (!db) db = new Connection(store.path_);
    }
    ~Reader() {
      if (broken) {
        delete db;
        return;
      }
      std::lock_guard lock(store.readersMutex_);
      store.idleReaders_.push_back(db);
    }
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;
    SqliteStore& store;
    Connection* db = nullptr;
    bool broken = false;
  };

  const std::string path_;
  const bool inMemory_;
  std::unique_ptr<Connection> writer_;
  std::unique_ptr<Statement> classOf_;
  std::unique_ptr<Statement> keyed_;
  std::unique_ptr<Statement> repeat_;
  std::unique_ptr<Statement> insert_;
  std::unique_ptr<sqlite::PlayWriter> play_;
  // The writer thread's own: a batch failed, and the file has not been read back since; or
  // it was, and it is damaged.
  std::atomic<bool> suspect_ = false;
  std::string damaged_;

  std::mutex mutex_;
  std::condition_variable queued_;
  std::vector<Job*> queue_;
  bool stopping_ = false;
  std::thread thread_;

  std::mutex readersMutex_;
  std::vector<Connection*> idleReaders_;

  std::mutex watchMutex_;
  std::shared_ptr<const std::function<void(const std::string&)>> watcher_;
};

}  // namespace

int sqlite::schemaVersion() { return kSchemaVersion; }

std::unique_ptr<ScoreStore> openSqliteStore(const std::string& path) { return std::make_unique<SqliteStore>(path); }

// A store that cannot tell later adds now, in the caller.
ScoreStore::Added ScoreStore::outcomeOf(const std::function<bool()>& keep) {
  try {
    return {keep() ? Added::Outcome::Stored : Added::Outcome::AlreadyStored, ""};
  } catch (const ClassRefusal& e) {
    return {Added::Outcome::ClassRefused, e.what()};
  } catch (const StoreError& e) {
    return {Added::Outcome::Failed, e.what()};
  }
}

void ScoreStore::addWithoutWaiting(const ScorePost& post, std::int64_t nowMs, std::function<void(Added)> done) {
  done(outcomeOf([&] { return add(post, nowMs); }));
}

void ScoreStore::addEventsWithoutWaiting(const EventsPost& post, std::int64_t nowMs, std::function<void(Added)> done) {
  done(outcomeOf([&] { return addEvents(post, nowMs); }));
}

}  // namespace server
