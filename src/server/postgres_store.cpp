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
constexpr std::array<const char*, 1> kMigrations = {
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

  bool add(const Score& score, std::int64_t nowMs) override {
    return withConnection([&](Connection& db) {
      db.exec("BEGIN");
      try {
        // Posts of the same seven values wait for each other, on every server, so that the
        // check below sees the one that came first once it is committed.
        db.exec("SELECT pg_advisory_xact_lock(" + std::string(kLockSpace) + ", $1)",
                Params().add(static_cast<int>(repeatKey(score))));
        Params params;
        params.add(nowMs).add(score.name).add(score.udid).add(score.steps).add(score.level).add(score.redos);
        params.add(score.obstades).add(score.duration).add(nowMs - kRepeatWindowMs);
        const Result inserted = db.exec(
            "INSERT INTO scores (received_at_ms, name, udid, steps, level, redos, obstades, duration) "
            "SELECT $1::BIGINT, $2::TEXT, $3::TEXT, $4::INT, $5::INT, $6::INT, $7::INT, $8::DOUBLE PRECISION"
            " WHERE NOT EXISTS ("
            " SELECT 1 FROM scores WHERE name = $2 AND udid = $3 AND steps = $4 AND level = $5 AND redos = $6"
            " AND obstades = $7 AND duration = $8 AND received_at_ms > $9::BIGINT) RETURNING id",
            params);
        db.exec("COMMIT");
        return PQntuples(inserted.get()) == 1;
      } catch (...) {
        db.rollback();
        throw;
      }
    });
  }

  std::vector<StoredScore> scores(const ScoreFilter& filter) override {
    return withConnection([&](Connection& db) {
      Params params;
      const Result result = db.exec("SELECT id, received_at_ms, name, udid, steps, level, redos, obstades, duration "
                                    "FROM scores" + where(filter, params) + " ORDER BY received_at_ms DESC, id DESC",
                                    params);
      std::vector<StoredScore> rows;
      for (int row = 0; row < PQntuples(result.get()); ++row) {
        const PGresult* r = result.get();
        rows.push_back({number<std::int64_t>(r, row, 0), number<std::int64_t>(r, row, 1),
                        Score{PQgetvalue(r, row, 2), PQgetvalue(r, row, 3), number<int>(r, row, 4), number<int>(r, row, 5),
                              number<int>(r, row, 6), number<int>(r, row, 7), number<double>(r, row, 8)}});
      }
      return rows;
    });
  }

  std::int64_t forget(const ScoreFilter& filter) override {
    // Never every row: a player's, by name or by device.
    if (!filter.name && !filter.udid) throw std::invalid_argument("forget needs a player's name or device id");
    return withConnection([&](Connection& db) {
      Params params;
      const Result result = db.exec("DELETE FROM scores" + where(filter, params), params);
      const char* count = PQcmdTuples(result.get());
      std::int64_t deleted = 0;
      std::from_chars(count, count + std::char_traits<char>::length(count), deleted);
      return deleted;
    });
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
        db.exec("COMMIT");
        return 0;
      } catch (...) {
        db.rollback();
        throw;
      }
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
      condition("level");
    }
    if (filter.name) {
      params.add(*filter.name);
      condition("name");
    }
    if (filter.udid) {
      params.add(*filter.udid);
      condition("udid");
    }
    return clause;
  }

  // The second key of a post's lock: a hash of its seven values (FNV-1a). Two different
  // posts with the same key only wait for each other a moment.
  static std::int32_t repeatKey(const Score& score) {
    std::uint32_t hash = 2166136261u;
    auto mix = [&](std::string_view bytes) {
      for (unsigned char c : bytes) hash = (hash ^ c) * 16777619u;
      hash = (hash ^ 0xffu) * 16777619u;  // a separator no UTF-8 text holds
    };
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
