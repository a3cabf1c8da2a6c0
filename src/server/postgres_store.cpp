// The score store on PostgreSQL, through libpq: for a school whose several servers share one
// database. Every value goes to the server as a parameter of PQexecParams, never inside SQL.

#include <libpq-fe.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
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

// The schema, one step per version: a database at version n gets steps n+1 onwards.
constexpr std::array<const char*, 2> kMigrations = {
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

// A statement's parameters as libpq takes them: text, the server converts.
class Params {
 public:
  Params& add(std::string value) {
    values_.push_back(std::move(value));
    return *this;
  }
  Params& add(std::int64_t value) { return add(std::to_string(value)); }
  Params& add(int value) { return add(std::to_string(value)); }
  Params& add(double value) {
    // The shortest text that reads back as the very same double.
    char buffer[32];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
    return add(std::string(buffer, end));
  }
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

// How many rows an INSERT, UPDATE or DELETE changed.
std::int64_t changed(const PGresult* result) {
  const char* count = PQcmdTuples(const_cast<PGresult*>(result));
  std::int64_t rows = 0;
  std::from_chars(count, count + std::char_traits<char>::length(count), rows);
  return rows;
}

// A kept post's values: $1 the class's code, $2 when it came, $3 to $9 the seven values,
// $10 the key or the start of the repeat window.
constexpr const char* kKeepPost = R"sql(
  WITH class AS (SELECT id, closed FROM classes WHERE code = $1),
  kept AS (
    INSERT INTO scores (received_at_ms, name, udid, steps, level, redos, obstades, duration, class_id, idempotency_key)
    SELECT $2::BIGINT, $3::TEXT, $4::TEXT, $5::INT, $6::INT, $7::INT, $8::INT, $9::DOUBLE PRECISION, class.id, %KEY%
    FROM class WHERE NOT class.closed %UNLESS%
    ON CONFLICT (class_id, idempotency_key) WHERE idempotency_key IS NOT NULL DO NOTHING
    RETURNING id)
  SELECT class.closed, (SELECT count(*) FROM kept) FROM class
)sql";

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
    return withConnection([&](Connection& db) {
      Params params;
      const Result result = db.exec("SELECT scores.id, received_at_ms, scores.name, udid, steps, level, redos, "
                                    "obstades, duration, classes.code FROM scores JOIN classes ON classes.id = "
                                    "scores.class_id" + where(filter, params) +
                                        " ORDER BY received_at_ms DESC, scores.id DESC",
                                    params);
      std::vector<StoredScore> rows;
      for (int row = 0; row < PQntuples(result.get()); ++row) {
        const PGresult* r = result.get();
        rows.push_back({number<std::int64_t>(r, row, 0), number<std::int64_t>(r, row, 1),
                        Score{PQgetvalue(r, row, 2), PQgetvalue(r, row, 3), number<int>(r, row, 4), number<int>(r, row, 5),
                              number<int>(r, row, 6), number<int>(r, row, 7), number<double>(r, row, 8)},
                        PQgetvalue(r, row, 9)});
      }
      return rows;
    });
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
      Params params;
      const std::int64_t gone = changed(db.exec("DELETE FROM scores" + where(filter, params), params).get());
      if (gone > 0) vacuumScores(db);
      return gone;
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
        db.exec("DELETE FROM classes WHERE id = $1", Params().add(id));
        return scores;
      });
      // A class's scores are its children's: gone as a forgotten player's are.
      if (gone && *gone > 0) vacuumScores(db);
      return gone;
    });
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

  // The database answers, and its schema is the one this server knows.
  // Play events: not kept yet.
  bool addEvents(const EventsPost&, std::int64_t) override { throw StoreError("play events are not kept yet"); }
  std::vector<ClassPlayer> players(const std::string&, const std::string&, std::size_t) override { return {}; }
  std::int64_t countPlayers(const std::string&) override { return 0; }
  std::vector<ClassLevel> classLevels(const std::string&) override { return {}; }
  std::vector<LevelProgress> progress(const std::string&, const std::vector<std::string>&) override { return {}; }
  std::vector<LevelProgress> levelProgress(const std::string&, const std::string&) override { return {}; }
  std::vector<LevelProgress> needsHelp(const std::string&, const HelpRule&) override { return {}; }
  std::vector<EndingCell> endings(const std::string&, const std::string&) override { return {}; }
  std::vector<StoredEvent> events(const std::string&, const std::string&, const std::string&, std::size_t) override {
    return {};
  }
  std::vector<StoredScore> scoresPage(const ScoreFilter&, const Page&) override { return {}; }
  std::vector<StoredScore> bestOfLevel(const std::string&, int, std::size_t) override { return {}; }
  void watch(std::function<void(const std::string&)>) override {}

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
        throw StoreError(address_.message("PostgreSQL refused", primary ? primary : PQerrorMessage(connection_)));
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

  PGconn* connect() const {
    // Defaults first: whatever the address says comes later and wins.
    const char* keywords[] = {"connect_timeout", "application_name", "client_encoding", "dbname", nullptr};
    const char* values[] = {"10", "xmarks-server", "UTF8", address_.text().c_str(), nullptr};
    PGconn* connection = PQconnectdbParams(keywords, values, 1);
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

  // Runs `work` between BEGIN and COMMIT, and rolls back when it throws.
  template <typename Work>
  static auto transaction(Connection& db, Work work) -> decltype(work()) {
    db.exec("BEGIN");
    try {
      auto answer = work();
      db.exec("COMMIT");
      return answer;
    } catch (...) {
      db.rollback();
      throw;
    }
  }

  // Deleted rows stay in the table's pages until a VACUUM makes their room free; it runs
  // outside any transaction.
  static void vacuumScores(Connection& db) { db.exec("VACUUM scores"); }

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
};

}  // namespace

std::unique_ptr<ScoreStore> openPostgresStore(const std::string& address) {
  return std::make_unique<PostgresStore>(address);
}

}  // namespace server
