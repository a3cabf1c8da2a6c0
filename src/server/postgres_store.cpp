// The score store on PostgreSQL, through libpq: for a school whose several servers share one
// database. Every value goes to the server as a parameter of PQexecParams, never inside SQL.

#include <libpq-fe.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

#include "server/score_store.hpp"

namespace server {
namespace {

// How far back a post counts as the game sending again what it could not confirm.
constexpr std::int64_t kRepeatWindowMs = 10 * 60 * 1000;

// Open connections at most: callers beyond that wait for one to come back.
constexpr std::size_t kMaxConnections = 16;

// The first of the two advisory lock keys: this program's own, so that other programs on the
// same database do not wait on our locks. The second says what is locked.
constexpr const char* kLockSpace = "1481463115";  // "XMRK"
constexpr const char* kMigrationLock = "0";

// The channel every commit that changes a class's scores or events tells the class's code on,
// for whoever shows them: the server that made it and every other on the same database.
constexpr const char* kChangesChannel = "xmarks_changes";

// How long the listener on that channel waits before it connects again, when its connection
// was lost (the database restarted, the network went).
constexpr std::chrono::milliseconds kListenAgainAfter{1000};

// How many times a transaction that PostgreSQL ended to break a deadlock runs in all.
constexpr int kTransactionTries = 4;

// The schema, one step per version: a database at version n gets steps n+1 onwards.
constexpr std::array<const char*, 4> kMigrations = {
    R"sql(
      CREATE TABLE scores (
        id BIGSERIAL PRIMARY KEY,
        received_at_ms BIGINT NOT NULL,
        name TEXT NOT NULL,
        udid TEXT NOT NULL,
        steps INT NOT NULL,
        level INT NOT NULL,
        redos INT NOT NULL,
        obstades INT NOT NULL,
        duration DOUBLE PRECISION NOT NULL
      );
      CREATE INDEX scores_by_level ON scores (level);
      CREATE INDEX scores_by_name ON scores (name);
      CREATE INDEX scores_by_udid ON scores (udid);
      CREATE INDEX scores_by_received_at ON scores (received_at_ms);
    )sql",
    // A teacher's classes, each with its own scores, and the teachers who see them. The
    // scores from before classes are the default class's, made here as id 1. A class's
    // scores, grants and sessions go with it (ON DELETE CASCADE), and a post cannot land
    // in a class that is being deleted (the foreign key locks the class's row).
    R"sql(
      CREATE TABLE classes (
        id BIGSERIAL PRIMARY KEY,
        code TEXT NOT NULL UNIQUE,
        name TEXT NOT NULL,
        closed BOOLEAN NOT NULL DEFAULT FALSE,
        created_at_ms BIGINT NOT NULL
      );
      INSERT INTO classes (id, code, name, closed, created_at_ms)
        VALUES (1, 'DEFAULT', 'default', FALSE, (extract(epoch FROM clock_timestamp()) * 1000)::BIGINT);
      SELECT setval(pg_get_serial_sequence('classes', 'id'), 1);
      ALTER TABLE scores ADD COLUMN class_id BIGINT NOT NULL DEFAULT 1 REFERENCES classes (id) ON DELETE CASCADE;
      ALTER TABLE scores ALTER COLUMN class_id DROP DEFAULT;
      ALTER TABLE scores ADD COLUMN idempotency_key TEXT;
      -- A game's key is kept once for good: the check is one look in this index.
      CREATE UNIQUE INDEX scores_by_key ON scores (class_id, idempotency_key) WHERE idempotency_key IS NOT NULL;
      -- Every value a repeat is told by, the time last: the check for one is a single
      -- seek, however many rows the device has posted within the ten minutes.
      DROP INDEX scores_by_udid;
      CREATE INDEX scores_repeat ON scores (udid, class_id, level, steps, redos, obstades, duration, name, received_at_ms);
      CREATE INDEX scores_by_class ON scores (class_id, received_at_ms);
      CREATE TABLE teachers (
        id BIGSERIAL PRIMARY KEY,
        name TEXT NOT NULL UNIQUE,
        password_hash TEXT NOT NULL
      );
      CREATE TABLE grants (
        teacher_id BIGINT NOT NULL REFERENCES teachers (id) ON DELETE CASCADE,
        class_id BIGINT NOT NULL REFERENCES classes (id) ON DELETE CASCADE,
        PRIMARY KEY (teacher_id, class_id)
      );
      CREATE INDEX grants_by_class ON grants (class_id);
      -- A session is known by its token's hash alone: the database never holds a token.
      CREATE TABLE sessions (
        token_hash TEXT PRIMARY KEY,
        teacher_id BIGINT NOT NULL REFERENCES teachers (id) ON DELETE CASCADE,
        csrf_token TEXT NOT NULL,
        expires_at_ms BIGINT NOT NULL
      );
      CREATE INDEX sessions_by_teacher ON sessions (teacher_id);
      CREATE INDEX sessions_by_expiry ON sessions (expires_at_ms);
      CREATE TABLE sign_in_failures (
        key TEXT NOT NULL,
        at_ms BIGINT NOT NULL
      );
      CREATE INDEX sign_in_failures_by_key ON sign_in_failures (key, at_ms);
      CREATE INDEX sign_in_failures_by_time ON sign_in_failures (at_ms);
    )sql",
    // The children's play as it came, and the summaries the teacher's pages read, kept up to
    // date in the same transaction as each batch (progress.hpp). Names, level codes, packs
    // and tiles sort by their bytes ("C"), as SQLite's do, so that a page of players after a
    // name is the same on both. Every row goes with its class.
    R"sql(
      CREATE TABLE events (
        id BIGSERIAL PRIMARY KEY,
        class_id BIGINT NOT NULL REFERENCES classes (id) ON DELETE CASCADE,
        received_at_ms BIGINT NOT NULL,
        time_ms BIGINT NOT NULL,
        name TEXT COLLATE "C" NOT NULL,
        udid TEXT NOT NULL,
        level_code TEXT COLLATE "C" NOT NULL,
        number INT NOT NULL,
        pack TEXT NOT NULL,
        kind TEXT NOT NULL,
        reason TEXT NOT NULL,
        tile TEXT NOT NULL,
        cell INT NOT NULL,
        followed BOOLEAN,
        presses INT NOT NULL,
        seconds DOUBLE PRECISION NOT NULL,
        fewest INT NOT NULL
      );
      -- A child's events on a level, newest first (of one moment, the one kept last first); a
      -- child's every event (made again into their summaries after a forget), and a class's.
      CREATE INDEX events_by_player ON events (class_id, name, level_code, time_ms, id);
      CREATE INDEX events_by_udid ON events (udid);
      -- A level's failed attempts, for its endings counted again after a forget.
      CREATE INDEX events_ended ON events (class_id, level_code) WHERE kind = 'ended';
      -- A batch's key is kept once for good, whatever became of its events.
      CREATE TABLE event_keys (
        class_id BIGINT NOT NULL REFERENCES classes (id) ON DELETE CASCADE,
        key TEXT NOT NULL,
        received_at_ms BIGINT NOT NULL,
        PRIMARY KEY (class_id, key)
      );
      -- A child of a class (ClassPlayer). A batch locks its child's row first, so that two
      -- batches of one child, on two servers, fold one after the other.
      CREATE TABLE players (
        class_id BIGINT NOT NULL REFERENCES classes (id) ON DELETE CASCADE,
        name TEXT COLLATE "C" NOT NULL,
        last_seen_ms BIGINT NOT NULL DEFAULT 0,
        last_level_code TEXT NOT NULL DEFAULT '',
        last_level_number INT NOT NULL DEFAULT 0,
        last_level_pack TEXT NOT NULL DEFAULT '',
        levels_won INT NOT NULL DEFAULT 0,
        PRIMARY KEY (class_id, name)
      );
      -- A child on a level (LevelProgress), its reasons as writeReasons writes them.
      CREATE TABLE progress (
        class_id BIGINT NOT NULL REFERENCES classes (id) ON DELETE CASCADE,
        name TEXT COLLATE "C" NOT NULL,
        level_code TEXT COLLATE "C" NOT NULL,
        number INT NOT NULL,
        pack TEXT NOT NULL,
        attempts INT NOT NULL,
        failures INT NOT NULL,
        reasons TEXT NOT NULL,
        retries INT NOT NULL,
        backs INT NOT NULL,
        hints INT NOT NULL,
        hints_followed INT NOT NULL,
        wins INT NOT NULL,
        best_presses INT NOT NULL,
        best_seconds DOUBLE PRECISION NOT NULL,
        fewest INT NOT NULL,
        best_by_hints BOOLEAN NOT NULL,
        every_win_by_hints BOOLEAN NOT NULL,
        played_ms BIGINT NOT NULL,
        first_seen_ms BIGINT NOT NULL,
        last_seen_ms BIGINT NOT NULL,
        last_won_ms BIGINT NOT NULL,
        failures_since_win INT NOT NULL,
        played_since_win_ms BIGINT NOT NULL,
        reasons_since_win TEXT NOT NULL,
        wins_by_hints INT NOT NULL,
        attempt_hints_followed INT NOT NULL,
        PRIMARY KEY (class_id, name, level_code)
      );
      CREATE INDEX progress_by_level ON progress (class_id, level_code, name);
      -- Who needs the teacher: only the children seen lately are read.
      CREATE INDEX progress_by_last_seen ON progress (class_id, last_seen_ms);
      -- A level as the class played it (ClassLevel).
      CREATE TABLE class_levels (
        class_id BIGINT NOT NULL REFERENCES classes (id) ON DELETE CASCADE,
        level_code TEXT COLLATE "C" NOT NULL,
        number INT NOT NULL DEFAULT 0,
        pack TEXT COLLATE "C" NOT NULL DEFAULT '',
        first_seen_ms BIGINT NOT NULL DEFAULT 0,
        players INT NOT NULL DEFAULT 0,
        winners INT NOT NULL DEFAULT 0,
        attempts INT NOT NULL DEFAULT 0,
        failures INT NOT NULL DEFAULT 0,
        hints INT NOT NULL DEFAULT 0,
        PRIMARY KEY (class_id, level_code)
      );
      -- Where a level's failed attempts ended (EndingCell).
      CREATE TABLE endings (
        class_id BIGINT NOT NULL REFERENCES classes (id) ON DELETE CASCADE,
        level_code TEXT COLLATE "C" NOT NULL,
        cell INT NOT NULL,
        tile TEXT COLLATE "C" NOT NULL,
        count INT NOT NULL,
        PRIMARY KEY (class_id, level_code, cell, tile)
      );
      -- A class's scores a page at a time, in the order of their ids; the newest of a class's,
      -- or of all, read backwards to a limit.
      CREATE INDEX scores_by_class_id ON scores (class_id, id);
      DROP INDEX scores_by_class;
      CREATE INDEX scores_by_class ON scores (class_id, received_at_ms, id);
      DROP INDEX scores_by_received_at;
      CREATE INDEX scores_by_received_at ON scores (received_at_ms, id);
      -- A level's leaderboard: each name's rows of the level in the class, its best first.
      CREATE INDEX scores_best ON scores (class_id, level, name, steps, duration, received_at_ms, id);
    )sql",
    // The levels a teacher gave a class, its codes joined by commas as a link's ?levels= holds
    // them (a code has no comma); gone with the class.
    R"sql(
      CREATE TABLE class_packs (
        class_id BIGINT PRIMARY KEY REFERENCES classes (id) ON DELETE CASCADE,
        title TEXT NOT NULL,
        levels TEXT COLLATE "C" NOT NULL
      );
    )sql",
};

// One line: every run of white space (libpq's messages have tabs and newlines) as one space.
std::string oneLine(std::string_view text) {
  std::string line;
  bool space = false;
  for (char c : text) {
    if (c == '\n' || c == '\r' || c == '\t' || c == ' ') {
      space = !line.empty();
      continue;
    }
    if (space) line += ' ';
    space = false;
    line += c;
  }
  return line;
}

void replaceAll(std::string& text, const std::string& what, const std::string& with) {
  if (what.empty()) return;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
    text.replace(at, what.size(), with);
}

// The address as it may be shown: its password, as written and as libpq reads it, gone.
class Address {
 public:
  explicit Address(std::string text) : text_(std::move(text)) {
    // libpq's reading of a URI: the user and password end at the first '@' before any '/'.
    const auto scheme = text_.find("://");
    if (scheme == std::string::npos) return;
    const auto start = scheme + 3;
    const auto end = text_.find_first_of("@/", start);
    if (end == std::string::npos || text_[end] != '@') return;
    const auto colon = text_.find(':', start);
    if (colon == std::string::npos || colon > end) return;
    secrets_.push_back(text_.substr(colon + 1, end - colon - 1));
    shown_ = text_.substr(0, colon + 1) + "***" + text_.substr(end);
  }

  const std::string& text() const { return text_; }

  void addSecret(std::string secret) { secrets_.push_back(std::move(secret)); }

  // A StoreError's text: what went wrong, with the address it was at, and no password.
  std::string message(std::string_view what, std::string_view why) const {
    std::string line = oneLine(std::string(what) + " (" + (shown_.empty() ? text_ : shown_) + "): " + std::string(why));
    for (const auto& secret : secrets_) replaceAll(line, secret, "***");
    return line;
  }

 private:
  std::string text_;
  std::string shown_;
  std::vector<std::string> secrets_;
};

using Result = std::unique_ptr<PGresult, decltype(&PQclear)>;

// A count of rows as a LIMIT takes it: a size_t past BIGINT's largest is all of them.
std::int64_t rowsAtMost(std::size_t rows) {
  return static_cast<std::int64_t>(std::min<std::size_t>(rows, std::numeric_limits<std::int64_t>::max()));
}

// Values as PostgreSQL reads them from text.
std::string asText(std::string value) { return value; }
std::string asText(std::int64_t value) { return std::to_string(value); }
std::string asText(int value) { return std::to_string(value); }
std::string asText(bool value) { return value ? "true" : "false"; }
std::string asText(double value) {
  // The shortest text that reads back as the very same double.
  char buffer[32];
  const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, end);
}

// A statement's parameters as libpq takes them: text, the server converts.
class Params {
 public:
  Params& add(std::string value) {
    values_.push_back(std::move(value));
    return *this;
  }
  Params& add(const char* value) { return add(std::string(value)); }
  Params& add(std::int64_t value) { return add(asText(value)); }
  Params& add(int value) { return add(asText(value)); }
  Params& add(double value) { return add(asText(value)); }
  int size() const { return static_cast<int>(values_.size()); }
  std::vector<const char*> pointers() const {
    std::vector<const char*> pointers;
    for (const auto& value : values_) pointers.push_back(value.c_str());
    return pointers;
  }

 private:
  std::vector<std::string> values_;
};

template <typename Number>
Number number(const PGresult* result, int row, int column) {
  const char* text = PQgetvalue(result, row, column);
  const char* end = text + PQgetlength(result, row, column);
  Number value{};
  if (std::from_chars(text, end, value).ptr != end) throw StoreError("PostgreSQL gave an unreadable number: " + std::string(text));
  return value;
}

bool flag(const PGresult* result, int row, int column) { return PQgetvalue(result, row, column)[0] == 't'; }

std::string text(const PGresult* result, int row, int column) { return PQgetvalue(result, row, column); }

// Several values as one parameter, a PostgreSQL array ({"a","b\"c",NULL}): every element
// quoted, so that no value can end it or begin another.
class Array {
 public:
  Array& add(std::string_view value) {
    separate();
    items_ += '"';
    for (char c : value) {
      if (c == '"' || c == '\\') items_ += '\\';
      items_ += c;
    }
    items_ += '"';
    return *this;
  }
  Array& null() {
    separate();
    items_ += "NULL";
    return *this;
  }
  std::string text() const { return "{" + items_ + "}"; }

 private:
  void separate() {
    if (!first_) items_ += ',';
    first_ = false;
  }
  std::string items_;
  bool first_ = true;
};

template <typename Texts>
std::string arrayOf(const Texts& values) {
  Array array;
  for (const auto& value : values) array.add(value);
  return array.text();
}

// A table's columns, for a statement that writes many rows at once: each column's values go
// as one array parameter, in this order, and the statement's text does not depend on them.
struct Column {
  const char* name;
  const char* type;
};

// "INSERT INTO t (a, b) SELECT * FROM unnest($1::T[], $2::U[]) ..." and then `rest`: rows
// come out of unnest, and so are written, in the order they were added.
std::string insertRows(std::string_view table, std::span<const Column> columns, std::string_view rest) {
  std::string names, arrays;
  for (std::size_t i = 0; i < columns.size(); ++i) {
    names += std::string(i ? ", " : "") + columns[i].name;
    arrays += std::string(i ? ", " : "") + "$" + std::to_string(i + 1) + "::" + columns[i].type + "[]";
  }
  return "INSERT INTO " + std::string(table) + " (" + names + ") SELECT * FROM unnest(" + arrays + ") " +
         std::string(rest);
}

// "ON CONFLICT (the first `keys` columns) DO UPDATE SET c = EXCLUDED.c" for every other column.
std::string replacingOnConflict(std::span<const Column> columns, std::size_t keys) {
  std::string key, set;
  for (std::size_t i = 0; i < columns.size(); ++i) {
    if (i < keys)
      key += std::string(i ? ", " : "") + columns[i].name;
    else
      set += std::string(i > keys ? ", " : "") + columns[i].name + " = EXCLUDED." + columns[i].name;
  }
  return "ON CONFLICT (" + key + ") DO UPDATE SET " + set;
}

// The rows of such a statement, added value by value, row after row.
class Rows {
 public:
  explicit Rows(std::span<const Column> columns) : columns_(columns.size()) {}
  template <typename Value>
  Rows& add(Value value) {
    columns_[next()].add(asText(std::move(value)));
    return *this;
  }
  Rows& add(std::optional<bool> value) {
    if (value) return add(*value);
    columns_[next()].null();
    return *this;
  }
  bool empty() const { return rows_ == 0; }
  Params params() const {
    Params params;
    for (const auto& column : columns_) params.add(column.text());
    return params;
  }

 private:
  std::size_t next() {
    const std::size_t at = next_;
    next_ = (next_ + 1) % columns_.size();
    if (next_ == 0) ++rows_;
    return at;
  }
  std::vector<Array> columns_;
  std::size_t next_ = 0, rows_ = 0;
};

// Every event's column, as a batch writes them.
constexpr Column kEventColumns[] = {
    {"class_id", "BIGINT"}, {"received_at_ms", "BIGINT"}, {"time_ms", "BIGINT"}, {"name", "TEXT"},
    {"udid", "TEXT"},       {"level_code", "TEXT"},       {"number", "INT"},     {"pack", "TEXT"},
    {"kind", "TEXT"},       {"reason", "TEXT"},           {"tile", "TEXT"},      {"cell", "INT"},
    {"followed", "BOOLEAN"}, {"presses", "INT"},          {"seconds", "DOUBLE PRECISION"}, {"fewest", "INT"},
};

// An event as it is read back: a StoredEvent's columns, its class aside.
constexpr const char* kStoredEvent =
    "id, received_at_ms, name, udid, time_ms, level_code, number, pack, kind, reason, tile, cell, followed, "
    "presses, seconds, fewest";

// How an ended attempt's reason is kept (the batch's own words).
std::string reasonText(PlayEvent::Reason reason) {
  switch (reason) {
    case PlayEvent::Reason::Tile: return "tile";
    case PlayEvent::Reason::Chest: return "chest";
    default: return "";
  }
}

PlayEvent::Reason reasonNamed(std::string_view text) {
  if (text == "tile") return PlayEvent::Reason::Tile;
  if (text == "chest") return PlayEvent::Reason::Chest;
  return PlayEvent::Reason::None;
}

PlayEvent::Kind kindNamed(std::string_view text) {
  for (auto kind : {PlayEvent::Kind::Opened, PlayEvent::Kind::Ended, PlayEvent::Kind::Retry, PlayEvent::Kind::Back,
                    PlayEvent::Kind::Hint, PlayEvent::Kind::Won})
    if (kindName(kind) == text) return kind;
  throw StoreError("PostgreSQL holds an event of no kind this server knows: " + std::string(text));
}

// A row of kStoredEvent's columns.
StoredEvent storedEvent(const PGresult* r, int row, const std::string& classCode) {
  StoredEvent stored{number<std::int64_t>(r, row, 0), number<std::int64_t>(r, row, 1), classCode, text(r, row, 2),
                     text(r, row, 3), {}};
  PlayEvent& e = stored.event;
  e.atMs = number<std::int64_t>(r, row, 4);
  e.level = text(r, row, 5);
  e.number = number<int>(r, row, 6);
  e.pack = text(r, row, 7);
  e.kind = kindNamed(text(r, row, 8));
  e.reason = reasonNamed(text(r, row, 9));
  e.tile = text(r, row, 10);
  e.cell = number<int>(r, row, 11);
  if (!PQgetisnull(r, row, 12)) e.followed = flag(r, row, 12);
  e.presses = number<int>(r, row, 13);
  e.seconds = number<double>(r, row, 14);
  e.fewest = number<int>(r, row, 15);
  return stored;
}

// A child's progress on a level, column by column: the key and the level's name first, then
// each of LevelProgress's counts as it is kept.
using ProgressMember = std::variant<int LevelProgress::*, std::int64_t LevelProgress::*, double LevelProgress::*,
                                    bool LevelProgress::*, Reasons LevelProgress::*>;
struct ProgressField {
  Column column;
  ProgressMember member;
};
const ProgressField kProgressFields[] = {
    {{"attempts", "INT"}, &LevelProgress::attempts},
    {{"failures", "INT"}, &LevelProgress::failures},
    {{"reasons", "TEXT"}, &LevelProgress::reasons},
    {{"retries", "INT"}, &LevelProgress::retries},
    {{"backs", "INT"}, &LevelProgress::backs},
    {{"hints", "INT"}, &LevelProgress::hints},
    {{"hints_followed", "INT"}, &LevelProgress::hintsFollowed},
    {{"wins", "INT"}, &LevelProgress::wins},
    {{"best_presses", "INT"}, &LevelProgress::bestPresses},
    {{"best_seconds", "DOUBLE PRECISION"}, &LevelProgress::bestSeconds},
    {{"fewest", "INT"}, &LevelProgress::fewest},
    {{"best_by_hints", "BOOLEAN"}, &LevelProgress::bestByHints},
    {{"every_win_by_hints", "BOOLEAN"}, &LevelProgress::everyWinByHints},
    {{"played_ms", "BIGINT"}, &LevelProgress::playedMs},
    {{"first_seen_ms", "BIGINT"}, &LevelProgress::firstSeenMs},
    {{"last_seen_ms", "BIGINT"}, &LevelProgress::lastSeenMs},
    {{"last_won_ms", "BIGINT"}, &LevelProgress::lastWonMs},
    {{"failures_since_win", "INT"}, &LevelProgress::failuresSinceWin},
    {{"played_since_win_ms", "BIGINT"}, &LevelProgress::playedSinceWinMs},
    {{"reasons_since_win", "TEXT"}, &LevelProgress::reasonsSinceWin},
    {{"wins_by_hints", "INT"}, &LevelProgress::winsByHints},
    {{"attempt_hints_followed", "INT"}, &LevelProgress::attemptHintsFollowed},
};
constexpr Column kProgressKey[] = {
    {"class_id", "BIGINT"}, {"name", "TEXT"}, {"level_code", "TEXT"}, {"number", "INT"}, {"pack", "TEXT"}};

std::vector<Column> progressColumns() {
  std::vector<Column> columns(std::begin(kProgressKey), std::end(kProgressKey));
  for (const auto& field : kProgressFields) columns.push_back(field.column);
  return columns;
}

// The columns a LevelProgress is read from, each after `table` and a dot, the class aside.
std::string progressSelect(const std::string& table) {
  std::string list;
  for (const auto& column : progressColumns())
    if (std::string_view(column.name) != "class_id") list += (list.empty() ? "" : ", ") + table + "." + column.name;
  return list;
}

LevelProgress progressRow(const PGresult* r, int row) {
  LevelProgress p;
  p.name = text(r, row, 0);
  p.level = {text(r, row, 1), number<int>(r, row, 2), text(r, row, 3)};
  int column = 4;
  for (const auto& field : kProgressFields) {
    std::visit(
        [&](auto member) {
          auto& value = p.*member;
          using Value = std::decay_t<decltype(value)>;
          if constexpr (std::is_same_v<Value, Reasons>)
            value = readReasons(PQgetvalue(r, row, column));
          else if constexpr (std::is_same_v<Value, bool>)
            value = flag(r, row, column);
          else
            value = number<Value>(r, row, column);
        },
        field.member);
    ++column;
  }
  return p;
}

void addProgress(Rows& rows, const std::string& classId, const LevelProgress& p) {
  rows.add(classId).add(p.name).add(p.level.code).add(p.level.number).add(p.level.pack);
  for (const auto& field : kProgressFields) {
    std::visit(
        [&](auto member) {
          const auto& value = p.*member;
          if constexpr (std::is_same_v<std::decay_t<decltype(value)>, Reasons>)
            rows.add(writeReasons(value));
          else
            rows.add(value);
        },
        field.member);
  }
}

// A level of a class, as classLevels gives it: its columns, and the order of its rows.
constexpr Column kClassLevelColumns[] = {
    {"class_id", "BIGINT"}, {"level_code", "TEXT"}, {"number", "INT"},  {"pack", "TEXT"},     {"first_seen_ms", "BIGINT"},
    {"players", "INT"},     {"winners", "INT"},     {"attempts", "INT"}, {"failures", "INT"}, {"hints", "INT"},
};
constexpr const char* kClassLevel = "level_code, number, pack, first_seen_ms, players, winners, attempts, failures, hints";
constexpr const char* kClassLevelOrder = "number, pack, first_seen_ms, level_code";

ClassLevel classLevelRow(const PGresult* r, int row) {
  return ClassLevel{{text(r, row, 0), number<int>(r, row, 1), text(r, row, 2)},
                    number<std::int64_t>(r, row, 3),
                    number<int>(r, row, 4),
                    number<int>(r, row, 5),
                    number<int>(r, row, 6),
                    number<int>(r, row, 7),
                    number<int>(r, row, 8)};
}

constexpr Column kPlayerColumns[] = {
    {"class_id", "BIGINT"},       {"name", "TEXT"},        {"last_seen_ms", "BIGINT"}, {"last_level_code", "TEXT"},
    {"last_level_number", "INT"}, {"last_level_pack", "TEXT"}, {"levels_won", "INT"},
};
constexpr const char* kPlayer = "name, last_seen_ms, last_level_code, last_level_number, last_level_pack, levels_won";

ClassPlayer playerRow(const PGresult* r, int row) {
  return ClassPlayer{text(r, row, 0), number<std::int64_t>(r, row, 1),
                     {text(r, row, 2), number<int>(r, row, 3), text(r, row, 4)}, number<int>(r, row, 5)};
}

constexpr Column kEndingColumns[] = {
    {"class_id", "BIGINT"}, {"level_code", "TEXT"}, {"cell", "INT"}, {"tile", "TEXT"}, {"count", "INT"}};

// Ended attempts counted by level, cell and tile, in that order (the order their rows are
// locked in).
using EndingCounts = std::map<std::tuple<std::string, int, std::string>, int>;

void countEnding(EndingCounts& counts, const PlayEvent& event) {
  if (const auto ending = endingOf(event)) counts[{event.level, ending->cell, ending->tile}] += ending->count;
}

// A child's summaries as their events fold them: their row, and their progress on each level.
struct ChildSummary {
  ClassPlayer player;
  std::map<std::string, LevelProgress> levels;

  // A level the child has no progress on yet starts from its name and its code alone.
  LevelProgress& on(const std::string& levelCode) {
    auto [at, fresh] = levels.try_emplace(levelCode);
    if (fresh) {
      at->second.name = player.name;
      at->second.level.code = levelCode;
    }
    return at->second;
  }
  void fold(const PlayEvent& event) { foldEvent(player, on(event.level), event, event.atMs); }
};

// How many rows an INSERT, UPDATE or DELETE changed.
std::int64_t changed(const PGresult* result) {
  const char* count = PQcmdTuples(const_cast<PGresult*>(result));
  std::int64_t rows = 0;
  std::from_chars(count, count + std::char_traits<char>::length(count), rows);
  return rows;
}

// A kept post's values: $1 the class's code, $2 when it came, $3 to $9 the seven values,
// $10 the key or the start of the repeat window, $11 the changes' channel, told the class's
// code when the post is kept.
constexpr const char* kKeepPost = R"sql(
  WITH class AS (SELECT id, closed FROM classes WHERE code = $1),
  kept AS (
    INSERT INTO scores (received_at_ms, name, udid, steps, level, redos, obstades, duration, class_id, idempotency_key)
    SELECT $2::BIGINT, $3::TEXT, $4::TEXT, $5::INT, $6::INT, $7::INT, $8::INT, $9::DOUBLE PRECISION, class.id, %KEY%
    FROM class WHERE NOT class.closed %UNLESS%
    ON CONFLICT (class_id, idempotency_key) WHERE idempotency_key IS NOT NULL DO NOTHING
    RETURNING id),
  told AS (SELECT pg_notify($11, $1) FROM kept)
  SELECT class.closed, (SELECT count(*) FROM kept), (SELECT count(*) FROM told) FROM class
)sql";

// A transaction that PostgreSQL ended to break a deadlock (or could not serialize): nothing of
// it was kept, and it may simply run again.
class Conflict : public StoreError {
 public:
  using StoreError::StoreError;
};

// A StoredScore's columns, and the rows they are read from.
constexpr const char* kScoreColumns =
    "scores.id, received_at_ms, scores.name, udid, steps, level, redos, obstades, duration, classes.code";
constexpr const char* kScoresOfClasses = " FROM scores JOIN classes ON classes.id = scores.class_id";

// Each grant with its teacher and its class.
constexpr const char* kGrantsJoined =
    " FROM grants JOIN classes ON classes.id = grants.class_id JOIN teachers ON teachers.id = grants.teacher_id";

std::string keepPostSql(bool keyed) {
  std::string sql = kKeepPost;
  replaceAll(sql, "%KEY%", keyed ? "$10::TEXT" : "NULL");
  replaceAll(sql, "%UNLESS%",
             keyed ? ""
                   : "AND NOT EXISTS (SELECT 1 FROM scores WHERE udid = $4 AND class_id = class.id AND level = $6"
                     " AND steps = $5 AND redos = $7 AND obstades = $8 AND duration = $9 AND name = $3"
                     " AND received_at_ms > $10::BIGINT)");
  return sql;
}

// A class's id by its code ($1), in a statement that reads the class's rows.
constexpr const char* kClassOf = "(SELECT id FROM classes WHERE code = $1)";

// A thread of its own on a connection of its own that LISTENs on the changes' channel and tells
// each notification's class code, whichever server's commit sent it. When the connection is
// lost it connects again after a pause, and then tells every class: what changed meanwhile
// was not heard. It never waits but in poll(), on the connection's socket and on an eventfd
// that its destructor writes to, so that it stops at once whatever it is doing.
class Listener {
 public:
  // `begin` begins a connection (PQconnectStartParams); `tell` is told each class code.
  Listener(std::function<PGconn*()> begin, std::function<void(const std::string&)> tell)
      : begin_(std::move(begin)), tell_(std::move(tell)), wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    if (wake_ < 0) throw StoreError("no eventfd for the listener on PostgreSQL's notifications");
    thread_ = std::thread([this] { run(); });
  }

  ~Listener() {
    const std::uint64_t one = 1;
    while (::write(wake_, &one, sizeof one) < 0 && errno == EINTR) {
    }
    thread_.join();
    ::close(wake_);
  }

  // Until the first LISTEN is done (or failed), at most `longest`.
  void waitListening(std::chrono::milliseconds longest) {
    std::unique_lock lock(mutex_);
    tried_.wait_for(lock, longest, [&] { return triedOnce_; });
  }

 private:
  using Clock = std::chrono::steady_clock;
  // How long connecting, or a question on the connection, may take.
  static constexpr std::chrono::seconds kLongest{10};

  void run() {
    for (bool first = true; !stopped_; first = false) {
      PGconn* connection = connect();
      const bool listening = connection && ask(connection, (std::string("LISTEN ") + kChangesChannel).c_str());
      {
        std::lock_guard lock(mutex_);
        triedOnce_ = true;
      }
      tried_.notify_all();
      if (listening) {
        if (!first) tellEveryClass(connection);
        hear(connection);
      }
      if (connection) PQfinish(connection);
      if (!stopped_) pause();
    }
  }

  // Waits until `fd` is ready for `events` (true), or the store stops, or `until` comes.
  bool await(int fd, short events, Clock::time_point until) {
    for (;;) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now()).count();
      if (left <= 0) return false;
      pollfd waits[2] = {{wake_, POLLIN, 0}, {fd, events, 0}};
      const int ready = ::poll(waits, fd < 0 ? 1 : 2, static_cast<int>(std::min<long long>(left, 60'000)));
      if (ready < 0 && errno != EINTR) return false;
      if (waits[0].revents) {
        stopped_ = true;
        return false;
      }
      if (ready > 0 && waits[1].revents) return true;
    }
  }

  // A connection, made as libpq's PQconnectPoll asks; null when it could not be made in time.
  PGconn* connect() {
    PGconn* connection = begin_();
    if (!connection) return nullptr;
    const auto until = Clock::now() + kLongest;
    auto state = PGRES_POLLING_WRITING;
    while (PQstatus(connection) != CONNECTION_BAD && state != PGRES_POLLING_OK && state != PGRES_POLLING_FAILED) {
      if (!await(PQsocket(connection), state == PGRES_POLLING_READING ? POLLIN : POLLOUT, until)) break;
      state = PQconnectPoll(connection);
    }
    if (state == PGRES_POLLING_OK) return connection;
    PQfinish(connection);
    return nullptr;
  }

  // Sends fixed SQL and reads its replies, each told to `row` row by row; false when it failed.
  bool ask(PGconn* connection, const char* sql, const std::function<void(const PGresult*, int)>& row = {}) {
    if (!PQsendQuery(connection, sql)) return false;
    const auto until = Clock::now() + kLongest;
    while (PQisBusy(connection))
      if (!await(PQsocket(connection), POLLIN, until) || !PQconsumeInput(connection)) return false;
    bool answered = true;
    while (PGresult* result = PQgetResult(connection)) {
      const auto status = PQresultStatus(result);
      answered = answered && (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK);
      if (row)
        for (int i = 0; i < PQntuples(result); ++i) row(result, i);
      PQclear(result);
    }
    return answered;
  }

  // Every class's code, for the changes that came while the listener was not connected.
  void tellEveryClass(PGconn* connection) {
    std::vector<std::string> codes;
    if (ask(connection, "SELECT code FROM classes", [&](const PGresult* r, int row) { codes.push_back(text(r, row, 0)); }))
      for (const auto& code : codes) tell_(code);
  }

  // Tells every notification until the connection is lost or the store stops.
  void hear(PGconn* connection) {
    for (;;) {
      // Those read in already first: some may have come with the LISTEN's reply.
      while (PGnotify* notice = PQnotifies(connection)) {
        const std::string code = notice->extra;
        PQfreemem(notice);
        tell_(code);
      }
      // Readable, or closed: what the server sent, or the end of the connection.
      const int socket = PQsocket(connection);
      if (socket < 0 || !await(socket, POLLIN, Clock::time_point::max()) || !PQconsumeInput(connection)) return;
    }
  }

  // kListenAgainAfter, or less when the store stops.
  void pause() { await(-1, 0, Clock::now() + kListenAgainAfter); }

  std::function<PGconn*()> begin_;
  std::function<void(const std::string&)> tell_;
  int wake_;
  std::atomic<bool> stopped_ = false;
  std::mutex mutex_;
  std::condition_variable tried_;
  bool triedOnce_ = false;
  std::thread thread_;
};

class PostgresStore final : public ScoreStore {
 public:
  explicit PostgresStore(const std::string& address) : address_(address) {
    if (!address.starts_with("postgresql://") && !address.starts_with("postgres://"))
      throw StoreError(address_.message("not a PostgreSQL address", "it must start with postgresql://"));
    char* error = nullptr;
    if (PQconninfoOption* options = PQconninfoParse(address.c_str(), &error)) {
      for (auto* option = options; option->keyword; ++option)
        if (std::string_view(option->keyword) == "password" && option->val && *option->val) address_.addSecret(option->val);
      PQconninfoFree(options);
    } else {
      const std::string why = error ? error : "unreadable";
      PQfreemem(error);
      throw StoreError(address_.message("unreadable PostgreSQL address", why));
    }
    migrate();
  }

  ~PostgresStore() override {
    listener_.reset();
    for (PGconn* connection : idle_) PQfinish(connection);
  }

  bool add(const ScorePost& post, std::int64_t nowMs) override {
    static const std::string keyed = keepPostSql(true), unkeyed = keepPostSql(false);
    const Score& score = post.score;
    Params params;
    params.add(post.classCode).add(nowMs).add(score.name).add(score.udid).add(score.steps).add(score.level);
    params.add(score.redos).add(score.obstades).add(score.duration);
    if (post.idempotencyKey)
      params.add(*post.idempotencyKey);
    else
      params.add(nowMs - kRepeatWindowMs);
    params.add(kChangesChannel);
    const Result kept = withConnection([&](Connection& db) {
      // A key is the unique index's to check, at once and on every server.
      if (post.idempotencyKey) return db.exec(keyed, params);
      return transaction(db, [&] {
        // Posts of the same seven values wait for each other, on every server, so that the
        // check sees the one that came first once it is committed.
        db.exec("SELECT pg_advisory_xact_lock(" + std::string(kLockSpace) + ", $1)",
                Params().add(static_cast<int>(repeatKey(post))));
        return db.exec(unkeyed, params);
      });
    });
    if (PQntuples(kept.get()) == 0) throw ClassRefusal("no class " + post.classCode);
    if (flag(kept.get(), 0, 0)) throw ClassRefusal("class " + post.classCode + " is closed: it takes no more scores");
    return number<std::int64_t>(kept.get(), 0, 1) == 1;
  }

  std::vector<StoredScore> scores(const ScoreFilter& filter) override {
    Params params;
    std::string sql = std::string("SELECT ") + kScoreColumns + kScoresOfClasses + where(filter, params) +
                      " ORDER BY received_at_ms DESC, scores.id DESC";
    if (filter.limit) {
      params.add(rowsAtMost(*filter.limit));
      sql += " LIMIT $" + std::to_string(params.size());
    }
    return scoreRows(sql, params);
  }

  std::vector<StoredScore> scoresPage(const ScoreFilter& filter, const Page& page) override {
    Params params;
    const std::string clause = where(filter, params);
    const bool fromNewest = page.newestFirst && page.afterId == 0;
    params.add(fromNewest ? std::numeric_limits<std::int64_t>::max() : page.afterId);
    std::string sql = std::string("SELECT ") + kScoreColumns + kScoresOfClasses + clause +
                      (clause.empty() ? " WHERE" : " AND") + (page.newestFirst ? " scores.id < $" : " scores.id > $") +
                      std::to_string(params.size());
    params.add(rowsAtMost(page.limit));
    return scoreRows(sql + (page.newestFirst ? " ORDER BY scores.id DESC" : " ORDER BY scores.id") + " LIMIT $" +
                         std::to_string(params.size()),
                     params);
  }

  std::vector<StoredScore> bestOfLevel(const std::string& classCode, int level, std::size_t limit) override {
    // Each name's rows of the level, best first, are one run of the index scores_best: the
    // first of each run is the name's best.
    return scoreRows(std::string("SELECT * FROM (SELECT DISTINCT ON (scores.name) ") + kScoreColumns +
                         kScoresOfClasses +
                         " WHERE scores.class_id = (SELECT id FROM classes WHERE code = $1) AND scores.level = $2"
                         " ORDER BY scores.name, steps, duration, received_at_ms, scores.id) best"
                         " ORDER BY steps, duration, received_at_ms, id LIMIT $3",
                     Params().add(classCode).add(level).add(rowsAtMost(limit)));
  }

  std::int64_t countScores(const ScoreFilter& filter) override {
    return withConnection([&](Connection& db) {
      Params params;
      const Result result = db.exec("SELECT count(*) FROM scores" + where(filter, params), params);
      return number<std::int64_t>(result.get(), 0, 0);
    });
  }

  std::int64_t forget(const ScoreFilter& filter) override {
    // Never every row: a player's, by name or by device.
    if (!filter.name && !filter.udid) throw std::invalid_argument("forget needs a player's name or device id");
    return withConnection([&](Connection& db) {
      const auto [scores, events] = transaction(db, [&] {
        Params params;
        const Result scoresGone = db.exec("DELETE FROM scores" + where(filter, params) + " RETURNING class_id", params);
        Params eventParams;
        const Result eventsGone = db.exec(
            "DELETE FROM events" + eventsWhere(filter, eventParams) + " RETURNING class_id, name, level_code", eventParams);
        std::set<std::string> classIds;
        for (int row = 0; row < PQntuples(scoresGone.get()); ++row) classIds.insert(text(scoresGone.get(), row, 0));
        // Each child whose events went, and each level they were on.
        std::set<std::pair<std::string, std::string>> children;
        std::set<std::pair<std::string, std::string>> levels;
        for (int row = 0; row < PQntuples(eventsGone.get()); ++row) {
          const PGresult* r = eventsGone.get();
          classIds.insert(text(r, row, 0));
          children.emplace(text(r, row, 0), text(r, row, 1));
          levels.emplace(text(r, row, 0), text(r, row, 2));
        }
        // The children's rows one after the other, then their levels', in the order a batch
        // locks them: no batch waits for a row this holds while holding one this waits for.
        for (const auto& [classId, name] : children) levels.merge(foldAgain(db, classId, name));
        countAgain(db, levels);
        if (!classIds.empty())
          db.exec("SELECT pg_notify($1, code) FROM classes WHERE id = ANY($2::BIGINT[])",
                  Params().add(kChangesChannel).add(arrayOf(classIds)));
        return std::pair(changed(scoresGone.get()), changed(eventsGone.get()));
      });
      if (scores > 0 || events > 0) vacuumPlayers(db);
      return scores;
    });
  }

  void addClass(const ClassInfo& info) override {
    const Result added = withConnection([&](Connection& db) {
      return db.exec("INSERT INTO classes (code, name, closed, created_at_ms) VALUES ($1, $2, $3, $4) "
                     "ON CONFLICT (code) DO NOTHING RETURNING id",
                     Params().add(info.code).add(info.name).add(std::string(info.closed ? "true" : "false")).add(
                         info.createdAtMs));
    });
    if (PQntuples(added.get()) == 0) throw StoreError(address_.message("class code " + info.code + " is taken", "not added"));
  }

  std::vector<ClassInfo> classes() override {
    return classRows("SELECT code, name, closed, created_at_ms FROM classes ORDER BY name COLLATE \"C\", code", Params());
  }

  std::optional<ClassInfo> findClass(const std::string& code) override {
    auto found = classRows("SELECT code, name, closed, created_at_ms FROM classes WHERE code = $1", Params().add(code));
    if (found.empty()) return std::nullopt;
    return found[0];
  }

  bool renameClass(const std::string& code, const std::string& name) override {
    return change("UPDATE classes SET name = $2 WHERE code = $1", Params().add(code).add(name)) > 0;
  }

  bool closeClass(const std::string& code) override {
    return change("UPDATE classes SET closed = TRUE WHERE code = $1", Params().add(code)) > 0;
  }

  std::optional<std::int64_t> deleteClass(const std::string& code) override {
    return withConnection([&](Connection& db) -> std::optional<std::int64_t> {
      const std::optional<std::int64_t> gone = transaction(db, [&]() -> std::optional<std::int64_t> {
        const Result found = db.exec("SELECT id FROM classes WHERE code = $1 FOR UPDATE", Params().add(code));
        if (PQntuples(found.get()) == 0) return std::nullopt;
        const std::string id = PQgetvalue(found.get(), 0, 0);
        const std::int64_t scores = changed(db.exec("DELETE FROM scores WHERE class_id = $1", Params().add(id)).get());
        // The rest would go with the class's row too; deleted here in the order forget() locks
        // them, so that the two never wait for each other.
        for (const char* table : {"events", "players", "progress", "class_levels", "endings", "event_keys"})
          db.exec("DELETE FROM " + std::string(table) + " WHERE class_id = $1", Params().add(id));
        db.exec("DELETE FROM classes WHERE id = $1", Params().add(id));
        db.exec("SELECT pg_notify($1, $2)", Params().add(kChangesChannel).add(code));
        return scores;
      });
      // A class's scores and events are its children's: gone as a forgotten player's are.
      if (gone) vacuumPlayers(db);
      return gone;
    });
  }

  bool setPack(const std::string& classCode, const ClassPack& pack) override {
    return change("INSERT INTO class_packs (class_id, title, levels) SELECT id, $2, $3 FROM classes WHERE code = $1 "
                  "ON CONFLICT (class_id) DO UPDATE SET title = EXCLUDED.title, levels = EXCLUDED.levels",
                  Params().add(classCode).add(pack.title).add(joinedCodes(pack.levels))) > 0;
  }

  std::optional<ClassPack> pack(const std::string& classCode) override {
    const auto found = rows<ClassPack>(
        "SELECT title, levels FROM class_packs WHERE class_id = (SELECT id FROM classes WHERE code = $1)",
        Params().add(classCode),
        [](const PGresult* r, int row) { return ClassPack{text(r, row, 0), splitCodes(text(r, row, 1))}; });
    if (found.empty()) return std::nullopt;
    return found[0];
  }

  bool dropPack(const std::string& classCode) override {
    return change("DELETE FROM class_packs WHERE class_id = (SELECT id FROM classes WHERE code = $1)",
                  Params().add(classCode)) > 0;
  }

  void addTeacher(const std::string& name, const std::string& passwordHash) override {
    withConnection([&](Connection& db) {
      return transaction(db, [&] {
        const Result teacher = db.exec("INSERT INTO teachers (name, password_hash) VALUES ($1, $2) ON CONFLICT (name) "
                                       "DO UPDATE SET password_hash = EXCLUDED.password_hash RETURNING id",
                                       Params().add(name).add(passwordHash));
        // A new password ends every session signed in with the old one.
        db.exec("DELETE FROM sessions WHERE teacher_id = $1", Params().add(std::string(PQgetvalue(teacher.get(), 0, 0))));
        return 0;
      });
    });
  }

  std::optional<std::string> passwordHash(const std::string& teacher) override {
    const auto found = texts("SELECT password_hash FROM teachers WHERE name = $1", Params().add(teacher));
    if (found.empty()) return std::nullopt;
    return found[0];
  }

  bool anyTeacher() override { return !texts("SELECT 1 FROM teachers LIMIT 1", Params()).empty(); }

  bool grant(const std::string& teacher, const std::string& classCode) override {
    const auto pairs = texts(
        "WITH pair AS (SELECT teachers.id AS teacher_id, classes.id AS class_id FROM teachers, classes "
        "WHERE teachers.name = $1 AND classes.code = $2), "
        "granted AS (INSERT INTO grants (teacher_id, class_id) SELECT teacher_id, class_id FROM pair "
        "ON CONFLICT DO NOTHING) SELECT count(*) FROM pair",
        Params().add(teacher).add(classCode));
    return !pairs.empty() && pairs[0] == "1";
  }

  std::vector<std::string> classesOf(const std::string& teacher) override {
    return texts(std::string("SELECT classes.code") + kGrantsJoined +
                     " WHERE teachers.name = $1 ORDER BY classes.code COLLATE \"C\"",
                 Params().add(teacher));
  }

  std::vector<std::string> teachersOf(const std::string& classCode) override {
    return texts(std::string("SELECT teachers.name") + kGrantsJoined +
                     " WHERE classes.code = $1 ORDER BY teachers.name COLLATE \"C\"",
                 Params().add(classCode));
  }

  void addSession(const std::string& tokenHash, const Session& session) override {
    if (change("INSERT INTO sessions (token_hash, teacher_id, csrf_token, expires_at_ms) "
               "SELECT $1, id, $2, $3 FROM teachers WHERE name = $4",
               Params().add(tokenHash).add(session.csrfToken).add(session.expiresAtMs).add(session.teacher)) == 0)
      throw StoreError(address_.message("no teacher \"" + session.teacher + "\" to sign in", "no session made"));
  }

  std::optional<Session> session(const std::string& tokenHash, std::int64_t nowMs) override {
    return withConnection([&](Connection& db) -> std::optional<Session> {
      const Result found = db.exec("SELECT teachers.name, csrf_token, expires_at_ms FROM sessions JOIN teachers ON "
                                   "teachers.id = sessions.teacher_id WHERE token_hash = $1 AND expires_at_ms > $2",
                                   Params().add(tokenHash).add(nowMs));
      if (PQntuples(found.get()) == 0) return std::nullopt;
      return Session{PQgetvalue(found.get(), 0, 0), PQgetvalue(found.get(), 0, 1),
                     number<std::int64_t>(found.get(), 0, 2)};
    });
  }

  void dropSession(const std::string& tokenHash) override {
    change("DELETE FROM sessions WHERE token_hash = $1", Params().add(tokenHash));
  }

  void noteFailure(const std::string& key, std::int64_t nowMs) override {
    change("INSERT INTO sign_in_failures (key, at_ms) VALUES ($1, $2)", Params().add(key).add(nowMs));
  }

  int failures(const std::string& key, std::int64_t sinceMs) override {
    const auto count = texts("SELECT count(*) FROM sign_in_failures WHERE key = $1 AND at_ms >= $2",
                             Params().add(key).add(sinceMs));
    return count.empty() ? 0 : std::stoi(count[0]);
  }

  void clearFailures(const std::string& key) override {
    change("DELETE FROM sign_in_failures WHERE key = $1", Params().add(key));
  }

  void dropExpired(std::int64_t nowMs, std::int64_t failuresBeforeMs) override {
    change("DELETE FROM sessions WHERE expires_at_ms <= $1", Params().add(nowMs));
    change("DELETE FROM sign_in_failures WHERE at_ms < $1", Params().add(failuresBeforeMs));
  }

  bool addEvents(const EventsPost& post, std::int64_t nowMs) override {
    return withConnection([&](Connection& db) {
      return transaction(db, [&] {
        // The class's row held against its deletion (not against closing, as a score's post).
        const Result found =
            db.exec("SELECT id, closed FROM classes WHERE code = $1 FOR KEY SHARE", Params().add(post.classCode));
        if (PQntuples(found.get()) == 0) throw ClassRefusal("no class " + post.classCode);
        if (flag(found.get(), 0, 1))
          throw ClassRefusal("class " + post.classCode + " is closed: it takes no more events");
        const std::string classId = text(found.get(), 0, 0);
        // A key is the primary key's to check: a second batch under it, here or on another
        // server, waits for the first to commit and then finds it there.
        if (post.idempotencyKey &&
            PQntuples(db.exec("INSERT INTO event_keys (class_id, key, received_at_ms) VALUES ($1, $2, $3) "
                              "ON CONFLICT DO NOTHING RETURNING 1",
                              Params().add(classId).add(*post.idempotencyKey).add(nowMs))
                          .get()) == 0)
          return false;
        if (!post.batch.events.empty()) {
          keepEvents(db, classId, post, nowMs);
          db.exec("SELECT pg_notify($1, $2)", Params().add(kChangesChannel).add(post.classCode));
        }
        return true;
      });
    });
  }

  std::vector<ClassPlayer> players(const std::string& classCode, const std::string& afterName,
                                   std::size_t limit) override {
    // From the first, a child with no name among them (no name sorts first).
    return rows<ClassPlayer>(std::string("SELECT ") + kPlayer + " FROM players WHERE class_id = " + kClassOf +
                                 " AND ($2 = '' OR name > $2) ORDER BY name LIMIT $3",
                             Params().add(classCode).add(afterName).add(rowsAtMost(limit)), playerRow);
  }

  std::int64_t countPlayers(const std::string& classCode) override {
    const auto count = texts(std::string("SELECT count(*) FROM players WHERE class_id = ") + kClassOf,
                             Params().add(classCode));
    return count.empty() ? 0 : std::stoll(count[0]);
  }

  std::vector<ClassLevel> classLevels(const std::string& classCode) override {
    return rows<ClassLevel>(std::string("SELECT ") + kClassLevel + " FROM class_levels WHERE class_id = " + kClassOf +
                                " ORDER BY " + kClassLevelOrder,
                            Params().add(classCode), classLevelRow);
  }

  std::vector<LevelProgress> progress(const std::string& classCode, const std::vector<std::string>& names) override {
    static const std::string sql = "SELECT " + progressSelect("p") +
                                   " FROM progress p JOIN class_levels l ON l.class_id = p.class_id AND "
                                   "l.level_code = p.level_code WHERE p.class_id = " +
                                   kClassOf + " AND p.name = ANY($2::TEXT[]) ORDER BY p.name, l.number, l.pack, "
                                   "l.first_seen_ms, l.level_code";
    return rows<LevelProgress>(sql, Params().add(classCode).add(arrayOf(names)), progressRow);
  }

  std::vector<LevelProgress> levelProgress(const std::string& classCode, const std::string& levelCode) override {
    static const std::string sql = "SELECT " + progressSelect("progress") + " FROM progress WHERE class_id = " +
                                   kClassOf + " AND level_code = $2 ORDER BY name";
    return rows<LevelProgress>(sql, Params().add(classCode).add(levelCode), progressRow);
  }

  std::vector<LevelProgress> needsHelp(const std::string& classCode, const HelpRule& rule) override {
    // The counts since the last win are nothing again at each win: a child over either count
    // has not won since.
    static const std::string sql = "SELECT " + progressSelect("progress") + " FROM progress WHERE class_id = " +
                                   kClassOf + " AND last_seen_ms >= $2 AND (failures_since_win >= $3 OR "
                                   "played_since_win_ms >= $4) ORDER BY last_seen_ms DESC, name, level_code";
    return rows<LevelProgress>(sql, Params().add(classCode).add(rule.seenSinceMs).add(rule.failures).add(rule.playedMs),
                               progressRow);
  }

  std::vector<EndingCell> endings(const std::string& classCode, const std::string& levelCode) override {
    return rows<EndingCell>(std::string("SELECT cell, tile, count FROM endings WHERE class_id = ") + kClassOf +
                                " AND level_code = $2 ORDER BY cell, tile",
                            Params().add(classCode).add(levelCode), [](const PGresult* r, int row) {
                              return EndingCell{number<int>(r, row, 0), text(r, row, 1), number<int>(r, row, 2)};
                            });
  }

  std::vector<StoredEvent> events(const std::string& classCode, const std::string& name, const std::string& levelCode,
                                  std::size_t limit) override {
    return rows<StoredEvent>(std::string("SELECT ") + kStoredEvent + " FROM events WHERE class_id = " + kClassOf +
                                 " AND name = $2 AND level_code = $3 ORDER BY time_ms DESC, id DESC LIMIT $4",
                             Params().add(classCode).add(name).add(levelCode).add(rowsAtMost(limit)),
                             [&](const PGresult* r, int row) { return storedEvent(r, row, classCode); });
  }

  void watch(std::function<void(const std::string&)> changed) override {
    std::lock_guard lock(watchMutex_);
    {
      std::lock_guard told(watcherMutex_);
      watcher_ = changed ? std::make_shared<const std::function<void(const std::string&)>>(std::move(changed)) : nullptr;
      if (!watcher_) return;
    }
    if (listener_) return;
    listener_ = std::make_unique<Listener>([this] { return open(kListenerKeepalives, false); },
                                           [this](const std::string& code) { tell(code); });
    // Whatever commits once this returns is told.
    listener_->waitListening(std::chrono::seconds(15));
  }

  // The database answers, and its schema is the one this server knows.
  void check() override {
    const auto version = texts("SELECT coalesce(max(version), 0) FROM schema_version", Params());
    if (version.empty() || version[0] != std::to_string(kMigrations.size()))
      throw StoreError(address_.message("the scores' schema is not this server's",
                                        "version " + (version.empty() ? std::string("none") : version[0]) +
                                            ", this server's is " + std::to_string(kMigrations.size())));
  }

 private:
  // One open connection, lent to one thread at a time.
  class Connection {
   public:
    Connection(PGconn* connection, const Address& address) : connection_(connection), address_(address) {}
    PGconn* get() const { return connection_; }
    bool broken() const { return PQstatus(connection_) != CONNECTION_OK; }

    Result exec(const std::string& sql, const Params& params = Params()) {
      // The schema's steps are several statements, which only PQexec takes; they have no values.
      const auto values = params.pointers();
      Result result(params.size() == 0 ? PQexec(connection_, sql.c_str())
                                       : PQexecParams(connection_, sql.c_str(), params.size(), nullptr, values.data(),
                                                      nullptr, nullptr, 0),
                    &PQclear);
      const auto status = result ? PQresultStatus(result.get()) : PGRES_FATAL_ERROR;
      if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
        const char* primary = result ? PQresultErrorField(result.get(), PG_DIAG_MESSAGE_PRIMARY) : nullptr;
        const char* state = result ? PQresultErrorField(result.get(), PG_DIAG_SQLSTATE) : nullptr;
        const std::string line = address_.message("PostgreSQL refused", primary ? primary : PQerrorMessage(connection_));
        // deadlock_detected, serialization_failure
        if (state && (std::string_view(state) == "40P01" || std::string_view(state) == "40001")) throw Conflict(line);
        throw StoreError(line);
      }
      return result;
    }

    // Ends a failed transaction; a connection that cannot is dropped when it comes back.
    void rollback() noexcept {
      if (broken()) return;
      Result result(PQexec(connection_, "ROLLBACK"), &PQclear);
    }

   private:
    PGconn* connection_;
    const Address& address_;
  };

  // Runs `work` on a connection of the pool's, or a new one. A connection that had died while
  // it lay idle (the database restarted) gets one more go on a fresh one: every call here may
  // safely be made twice, add() too, since a repeat is not stored again.
  template <typename Work>
  auto withConnection(Work work) -> decltype(work(std::declval<Connection&>())) {
    for (int attempt = 0;; ++attempt) {
      bool fresh = false;
      PGconn* raw = take(fresh);
      Connection db(raw, address_);
      try {
        auto answer = work(db);
        giveBack(raw);
        return answer;
      } catch (const StoreError&) {
        const bool broken = db.broken();
        giveBack(raw);
        if (!broken || fresh || attempt > 0) throw;
      } catch (...) {
        giveBack(raw);
        throw;
      }
    }
  }

  PGconn* take(bool& fresh) {
    {
      std::unique_lock lock(mutex_);
      returned_.wait(lock, [&] { return !idle_.empty() || open_ < kMaxConnections; });
      if (!idle_.empty()) {
        PGconn* connection = idle_.back();
        idle_.pop_back();
        fresh = false;
        return connection;
      }
      ++open_;
    }
    fresh = true;
    try {
      return connect();
    } catch (...) {
      std::lock_guard lock(mutex_);
      --open_;
      returned_.notify_one();
      throw;
    }
  }

  void giveBack(PGconn* connection) {
    const bool keep = PQstatus(connection) == CONNECTION_OK && PQtransactionStatus(connection) == PQTRANS_IDLE;
    if (!keep) PQfinish(connection);
    std::lock_guard lock(mutex_);
    if (keep)
      idle_.push_back(connection);
    else
      --open_;
    returned_.notify_one();
  }

  // Keyword and value pairs a connection is opened with beside the usual ones.
  using Settings = std::vector<std::pair<const char*, const char*>>;

  // The listener's connection is idle for as long as no one posts: TCP keepalives find it
  // lost within a minute (the network gone), not the system's two hours.
  inline static const Settings kListenerKeepalives = {
      {"keepalives", "1"}, {"keepalives_idle", "20"}, {"keepalives_interval", "5"}, {"keepalives_count", "4"}};

  // A connection to the address with `extra` beside the usual settings: made before this
  // returns, or (`wait` false) only begun, for the caller to poll to its end (PQconnectPoll).
  PGconn* open(const Settings& extra, bool wait) const {
    // Defaults first: whatever the address says comes later and wins.
    std::vector<const char*> keywords = {"connect_timeout", "application_name", "client_encoding"};
    std::vector<const char*> values = {"10", "xmarks-server", "UTF8"};
    for (const auto& [keyword, value] : extra) {
      keywords.push_back(keyword);
      values.push_back(value);
    }
    keywords.insert(keywords.end(), {"dbname", nullptr});
    values.insert(values.end(), {address_.text().c_str(), nullptr});
    return wait ? PQconnectdbParams(keywords.data(), values.data(), 1)
                : PQconnectStartParams(keywords.data(), values.data(), 1);
  }

  PGconn* connect() const {
    PGconn* connection = open({}, true);
    if (!connection) throw StoreError(address_.message("cannot reach PostgreSQL", "out of memory"));
    if (PQstatus(connection) != CONNECTION_OK) {
      const std::string why = PQerrorMessage(connection);
      PQfinish(connection);
      throw StoreError(address_.message("cannot reach PostgreSQL", why));
    }
    // The server's notices ("already exists, skipping") are nobody's business on stderr.
    PQsetNoticeProcessor(connection, [](void*, const char*) {}, nullptr);
    return connection;
  }

  // The schema brought up to date, in one transaction under a lock of its own: of several
  // servers opening the database at once, one migrates and the others then find it done.
  void migrate() {
    withConnection([&](Connection& db) {
      db.exec("BEGIN");
      try {
        db.exec("SELECT pg_advisory_xact_lock(" + std::string(kLockSpace) + ", " + kMigrationLock + ")");
        db.exec("CREATE TABLE IF NOT EXISTS schema_version (version INT PRIMARY KEY, migrated_at_ms BIGINT NOT NULL)");
        const Result current = db.exec("SELECT coalesce(max(version), 0) FROM schema_version");
        const int version = number<int>(current.get(), 0, 0);
        if (version > static_cast<int>(kMigrations.size()))
          throw StoreError(address_.message("the scores' schema is newer than this server knows",
                                            "version " + std::to_string(version) + ", this server's is " +
                                                std::to_string(kMigrations.size())));
        for (int next = version + 1; next <= static_cast<int>(kMigrations.size()); ++next) {
          db.exec(kMigrations[next - 1]);
          db.exec("INSERT INTO schema_version (version, migrated_at_ms) "
                  "VALUES ($1, (extract(epoch FROM clock_timestamp()) * 1000)::BIGINT)",
                  Params().add(next));
        }
        db.exec("INSERT INTO classes (code, name, closed, created_at_ms) "
                "VALUES ($1, $2, FALSE, (extract(epoch FROM clock_timestamp()) * 1000)::BIGINT) "
                "ON CONFLICT (code) DO NOTHING",
                Params().add(std::string(kDefaultClassCode)).add(std::string(kDefaultClassName)));
        db.exec("COMMIT");
        return 0;
      } catch (...) {
        db.rollback();
        throw;
      }
    });
  }

  // Runs `work` between BEGIN and COMMIT, and rolls back when it throws; again, from the
  // start, when PostgreSQL ended it to break a deadlock with another.
  template <typename Work>
  static auto transaction(Connection& db, Work work) -> decltype(work()) {
    for (int tries = 1;; ++tries) {
      db.exec("BEGIN");
      try {
        auto answer = work();
        db.exec("COMMIT");
        return answer;
      } catch (const Conflict&) {
        db.rollback();
        if (tries == kTransactionTries) throw;
      } catch (...) {
        db.rollback();
        throw;
      }
    }
  }

  // Deleted rows stay in the tables' pages until a VACUUM makes their room free; it runs
  // outside any transaction. These are the tables that hold what a child played, by name.
  static void vacuumPlayers(Connection& db) { db.exec("VACUUM scores, events, players, progress"); }

  // A batch's events kept, and the summaries they change brought up to date, in the
  // transaction under way: the child's row, locked first, their progress on the batch's
  // levels, the class's levels (locked in the order of their codes) and the endings.
  //
  // Two batches of one child, from two servers at once, must not both fold into the same
  // summaries and write over each other: the child's row is locked (an upsert, which also
  // makes it for a child's first batch and waits for another's first batch to commit) before
  // anything of theirs is read, and only the holder of that lock reads or writes their
  // progress. A row lock rather than an advisory lock of a hash: it is exact, and it takes
  // no key space of its own. The class's levels are every child's: each is locked on its own,
  // always in the order of the codes, so two batches never wait for each other in a ring.
  void keepEvents(Connection& db, const std::string& classId, const EventsPost& post, std::int64_t nowMs) {
    const EventBatch& batch = post.batch;
    ChildSummary child{lockPlayer(db, classId, batch.name), {}};
    std::set<std::string> codes;
    for (const auto& event : batch.events) codes.insert(event.level);
    for (auto& p : rows<LevelProgress>(db, "SELECT " + progressSelect("progress") +
                                           " FROM progress WHERE class_id = $1 AND name = $2 AND level_code = ANY($3::TEXT[])",
                                       Params().add(classId).add(batch.name).add(arrayOf(codes)), progressRow))
      child.levels.emplace(p.level.code, std::move(p));
    for (const auto& code : codes) child.on(code);
    const auto before = child.levels;
    for (const auto& event : batch.events) child.fold(event);

    // After the child's lock, so that their events' ids are in the order they were folded in.
    static const std::string insertEvents = insertRows("events", kEventColumns, "");
    Rows events(kEventColumns);
    for (const auto& e : batch.events)
      events.add(classId).add(nowMs).add(e.atMs).add(batch.name).add(batch.udid).add(e.level).add(e.number).add(e.pack)
          .add(std::string(kindName(e.kind))).add(reasonText(e.reason)).add(e.tile).add(e.cell).add(e.followed)
          .add(e.presses).add(e.seconds).add(e.fewest);
    db.exec(insertEvents, events.params());

    auto levels = lockClassLevels(db, classId, codes);
    for (auto& [code, level] : levels) foldClassLevel(level, before.at(code), child.levels.at(code));
    writeClassLevels(db, classId, levels);
    EndingCounts endings;
    for (const auto& event : batch.events) countEnding(endings, event);
    addEndings(db, classId, endings);
    writeChild(db, classId, child);
  }

  // A child's summaries made again from the events left of them, in the order they were
  // kept, under their lock; the child's row goes when none are left. The levels they were on
  // before, whose class's counts change with theirs.
  std::set<std::pair<std::string, std::string>> foldAgain(Connection& db, const std::string& classId,
                                                          const std::string& name) {
    lockPlayer(db, classId, name);
    ChildSummary child{ClassPlayer{name, 0, {}, 0}, {}};
    const Result was = db.exec("DELETE FROM progress WHERE class_id = $1 AND name = $2 RETURNING level_code",
                               Params().add(classId).add(name));
    std::set<std::pair<std::string, std::string>> levels;
    for (int row = 0; row < PQntuples(was.get()); ++row) levels.emplace(classId, text(was.get(), row, 0));
    for (const auto& left : rows<StoredEvent>(db, std::string("SELECT ") + kStoredEvent +
                                                  " FROM events WHERE class_id = $1 AND name = $2 ORDER BY id",
                                              Params().add(classId).add(name),
                                              [](const PGresult* r, int row) { return storedEvent(r, row, ""); }))
      child.fold(left.event);
    if (child.levels.empty())
      db.exec("DELETE FROM players WHERE class_id = $1 AND name = $2", Params().add(classId).add(name));
    else
      writeChild(db, classId, child);
    return levels;
  }

  // The class's counts of each level (class, code) made again from its children's progress,
  // and its endings from the failed attempts left; a level nobody is on any more goes.
  void countAgain(Connection& db, const std::set<std::pair<std::string, std::string>>& levels) {
    std::map<std::string, std::set<std::string>> byClass;
    for (const auto& [classId, code] : levels) byClass[classId].insert(code);
    for (const auto& [classId, codes] : byClass) {
      auto counted = lockClassLevels(db, classId, codes);
      for (auto& [code, level] : counted) level = ClassLevel{};
      // The latest child's name of the level last, as a batch leaves it.
      for (const auto& p : rows<LevelProgress>(db, "SELECT " + progressSelect("progress") +
                                                   " FROM progress WHERE class_id = $1 AND level_code = ANY($2::TEXT[])"
                                                   " ORDER BY last_seen_ms, name",
                                               Params().add(classId).add(arrayOf(codes)), progressRow))
        foldClassLevel(counted.at(p.level.code), LevelProgress{}, p);
      std::vector<std::string> empty;
      for (auto it = counted.begin(); it != counted.end();) {
        if (it->second.players == 0) {
          empty.push_back(it->first);
          it = counted.erase(it);
        } else {
          ++it;
        }
      }
      writeClassLevels(db, classId, counted);
      db.exec("DELETE FROM class_levels WHERE class_id = $1 AND level_code = ANY($2::TEXT[])",
              Params().add(classId).add(arrayOf(empty)));
      db.exec("DELETE FROM endings WHERE class_id = $1 AND level_code = ANY($2::TEXT[])",
              Params().add(classId).add(arrayOf(codes)));
      EndingCounts endings;
      for (const auto& ended : rows<StoredEvent>(db, std::string("SELECT ") + kStoredEvent +
                                                     " FROM events WHERE class_id = $1 AND level_code = ANY($2::TEXT[])"
                                                     " AND kind = 'ended'",
                                                 Params().add(classId).add(arrayOf(codes)),
                                                 [](const PGresult* r, int row) { return storedEvent(r, row, ""); }))
        countEnding(endings, ended.event);
      addEndings(db, classId, endings);
    }
  }

  // The child's row, locked until the transaction ends (and made, blank, for a new child).
  static ClassPlayer lockPlayer(Connection& db, const std::string& classId, const std::string& name) {
    const Result locked = db.exec(std::string("INSERT INTO players (class_id, name) VALUES ($1, $2) ON CONFLICT "
                                              "(class_id, name) DO UPDATE SET levels_won = players.levels_won RETURNING ") +
                                      kPlayer,
                                  Params().add(classId).add(name));
    return playerRow(locked.get(), 0);
  }

  // The class's levels of these codes, locked in their order (and made, blank, when new).
  static std::map<std::string, ClassLevel> lockClassLevels(Connection& db, const std::string& classId,
                                                           const std::set<std::string>& codes) {
    const Result locked = db.exec(std::string("INSERT INTO class_levels (class_id, level_code) SELECT $1, code FROM "
                                              "unnest($2::TEXT[]) AS code ON CONFLICT (class_id, level_code) DO UPDATE "
                                              "SET players = class_levels.players RETURNING ") +
                                      kClassLevel,
                                  Params().add(classId).add(arrayOf(codes)));
    std::map<std::string, ClassLevel> levels;
    for (int row = 0; row < PQntuples(locked.get()); ++row) {
      ClassLevel level = classLevelRow(locked.get(), row);
      levels.emplace(level.level.code, std::move(level));
    }
    return levels;
  }

  static void writeClassLevels(Connection& db, const std::string& classId, const std::map<std::string, ClassLevel>& levels) {
    static const std::string sql = insertRows("class_levels", kClassLevelColumns, replacingOnConflict(kClassLevelColumns, 2));
    if (levels.empty()) return;
    Rows rows(kClassLevelColumns);
    for (const auto& [code, l] : levels)
      rows.add(classId).add(code).add(l.level.number).add(l.level.pack).add(l.firstSeenMs).add(l.players).add(l.winners)
          .add(l.attempts).add(l.failures).add(l.hints);
    db.exec(sql, rows.params());
  }

  static void addEndings(Connection& db, const std::string& classId, const EndingCounts& endings) {
    static const std::string sql = insertRows("endings", kEndingColumns,
                                              "ON CONFLICT (class_id, level_code, cell, tile) DO UPDATE SET count = "
                                              "endings.count + EXCLUDED.count");
    if (endings.empty()) return;
    Rows rows(kEndingColumns);
    for (const auto& [where, count] : endings)
      rows.add(classId).add(std::get<0>(where)).add(std::get<1>(where)).add(std::get<2>(where)).add(count);
    db.exec(sql, rows.params());
  }

  // The child's row and their progress on each of their levels, written over what was there.
  static void writeChild(Connection& db, const std::string& classId, const ChildSummary& child) {
    static const std::vector<Column> progress = progressColumns();
    static const std::string progressSql = insertRows("progress", progress, replacingOnConflict(progress, 3));
    static const std::string playerSql = insertRows("players", kPlayerColumns, replacingOnConflict(kPlayerColumns, 2));
    Rows levels(progress);
    for (const auto& [code, p] : child.levels) addProgress(levels, classId, p);
    if (!levels.empty()) db.exec(progressSql, levels.params());
    const ClassPlayer& player = child.player;
    Rows row(kPlayerColumns);
    row.add(classId).add(player.name).add(player.lastSeenMs).add(player.lastLevel.code).add(player.lastLevel.number)
        .add(player.lastLevel.pack).add(player.levelsWon);
    db.exec(playerSql, row.params());
  }

  // The WHERE clause of a forget's events, its values added to `params`: a name's in the
  // filter's class or, one class after another, in every class (each a seek of
  // events_by_player); a device's by events_by_udid.
  static std::string eventsWhere(const ScoreFilter& filter, Params& params) {
    std::string clause;
    auto condition = [&](const std::string& text) { clause += (clause.empty() ? " WHERE " : " AND ") + text; };
    if (filter.classCode) {
      params.add(*filter.classCode);
      condition("class_id = (SELECT id FROM classes WHERE code = $" + std::to_string(params.size()) + ")");
    } else if (filter.name) {
      condition("class_id = ANY(ARRAY(SELECT id FROM classes))");
    }
    if (filter.name) {
      params.add(*filter.name);
      condition("name = $" + std::to_string(params.size()));
    }
    if (filter.udid) {
      params.add(*filter.udid);
      condition("udid = $" + std::to_string(params.size()));
    }
    return clause;
  }

  // Tells the watcher of a change: outside every lock of the store's, so that it may read the
  // store itself.
  void tell(const std::string& classCode) {
    std::shared_ptr<const std::function<void(const std::string&)>> watcher;
    {
      std::lock_guard lock(watcherMutex_);
      watcher = watcher_;
    }
    if (watcher) (*watcher)(classCode);
  }

  std::int64_t change(const std::string& sql, const Params& params) {
    return withConnection([&](Connection& db) { return changed(db.exec(sql, params).get()); });
  }

  // The first column of every row, as text.
  std::vector<std::string> texts(const std::string& sql, const Params& params) {
    return withConnection([&](Connection& db) {
      const Result result = db.exec(sql, params);
      std::vector<std::string> out;
      for (int row = 0; row < PQntuples(result.get()); ++row) out.push_back(PQgetvalue(result.get(), row, 0));
      return out;
    });
  }

  // Every row, as `read` reads each.
  template <typename Row, typename Read>
  std::vector<Row> rows(const std::string& sql, const Params& params, Read read) {
    return withConnection([&](Connection& db) { return rows<Row>(db, sql, params, read); });
  }
  template <typename Row, typename Read>
  static std::vector<Row> rows(Connection& db, const std::string& sql, const Params& params, Read read) {
    const Result result = db.exec(sql, params);
    std::vector<Row> out;
    for (int row = 0; row < PQntuples(result.get()); ++row) out.push_back(read(result.get(), row));
    return out;
  }

  // Rows of kScoreColumns.
  std::vector<StoredScore> scoreRows(const std::string& sql, const Params& params) {
    return rows<StoredScore>(sql, params, [](const PGresult* r, int row) {
      return StoredScore{number<std::int64_t>(r, row, 0), number<std::int64_t>(r, row, 1),
                         Score{text(r, row, 2), text(r, row, 3), number<int>(r, row, 4), number<int>(r, row, 5),
                               number<int>(r, row, 6), number<int>(r, row, 7), number<double>(r, row, 8)},
                         text(r, row, 9)};
    });
  }

  std::vector<ClassInfo> classRows(const std::string& sql, const Params& params) {
    return withConnection([&](Connection& db) {
      const Result result = db.exec(sql, params);
      std::vector<ClassInfo> out;
      for (int row = 0; row < PQntuples(result.get()); ++row)
        out.push_back(ClassInfo{PQgetvalue(result.get(), row, 0), PQgetvalue(result.get(), row, 1),
                                flag(result.get(), row, 2), number<std::int64_t>(result.get(), row, 3)});
      return out;
    });
  }

  // The WHERE clause of a filter, its values added to `params`.
  static std::string where(const ScoreFilter& filter, Params& params) {
    std::string clause;
    auto condition = [&](const char* column) {
      clause += clause.empty() ? " WHERE " : " AND ";
      clause += std::string(column) + " = $" + std::to_string(params.size());
    };
    if (filter.level) {
      params.add(*filter.level);
      condition("scores.level");
    }
    if (filter.name) {
      params.add(*filter.name);
      condition("scores.name");
    }
    if (filter.udid) {
      params.add(*filter.udid);
      condition("scores.udid");
    }
    if (filter.classCode) {
      params.add(*filter.classCode);
      clause += clause.empty() ? " WHERE " : " AND ";
      clause += "scores.class_id = (SELECT id FROM classes WHERE code = $" + std::to_string(params.size()) + ")";
    }
    return clause;
  }

  // The second key of a post's lock: a hash of its class and seven values (FNV-1a). Two different
  // posts with the same key only wait for each other a moment.
  static std::int32_t repeatKey(const ScorePost& post) {
    const Score& score = post.score;
    std::uint32_t hash = 2166136261u;
    auto mix = [&](std::string_view bytes) {
      for (unsigned char c : bytes) hash = (hash ^ c) * 16777619u;
      hash = (hash ^ 0xffu) * 16777619u;  // a separator no UTF-8 text holds
    };
    mix(post.classCode);
    mix(score.name);
    mix(score.udid);
    for (int value : {score.steps, score.level, score.redos, score.obstades}) mix(std::to_string(value));
    char buffer[32];
    mix(std::string_view(buffer, std::to_chars(buffer, buffer + sizeof buffer, score.duration).ptr));
    return static_cast<std::int32_t>(hash);
  }

  Address address_;
  std::mutex mutex_;
  std::condition_variable returned_;
  std::vector<PGconn*> idle_;
  std::size_t open_ = 0;
  // watch(): the watcher, read by the listener's thread under its own mutex (never held while
  // the watcher runs), and the listener, made at the first watcher.
  std::mutex watchMutex_;
  std::mutex watcherMutex_;
  std::shared_ptr<const std::function<void(const std::string&)>> watcher_;
  std::unique_ptr<Listener> listener_;
};

}  // namespace

std::unique_ptr<ScoreStore> openPostgresStore(const std::string& address) {
  return std::make_unique<PostgresStore>(address);
}

}  // namespace server
