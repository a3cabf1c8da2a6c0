#include <sqlite3.h>

#include <condition_variable>
#include <filesystem>
#include <iterator>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "server/score_store.hpp"

namespace server {

namespace {

// A repeat is the same seven values within this long before the new one.
constexpr std::int64_t kRepeatWindowMs = 10 * 60 * 1000;
// How long a connection waits for another (a second server on the same file) to let go.
constexpr int kBusyTimeoutMs = 5000;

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
};
constexpr int kSchemaVersion = static_cast<int>(std::size(kMigrations));

class Connection;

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
  // True while there is a row to read.
  bool step();
  void reset() {
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
  }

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

// One SQLite connection to the file, used by one thread at a time.
class Connection {
 public:
  explicit Connection(std::string path) : path_(std::move(path)) {
    int rc = sqlite3_open_v2(path_.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                             nullptr);
    if (rc != SQLITE_OK) {
      std::string why = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
      sqlite3_close(db_);
      throw StoreError(describe("could not open it", why));
    }
    sqlite3_extended_result_codes(db_, 1);
    sqlite3_busy_timeout(db_, kBusyTimeoutMs);
    try {
      // WAL: readers never wait for the writer. FULL: a commit is on the disk when it returns.
      run("PRAGMA journal_mode=WAL", "could not open it");
      run("PRAGMA synchronous=FULL", "could not open it");
    } catch (...) {
      sqlite3_close_v2(db_);
      throw;
    }
  }
  ~Connection() { sqlite3_close_v2(db_); }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  sqlite3* handle() const { return db_; }

  // Runs statements that return nothing the caller needs.
  void run(const char* sql, const char* doing) {
    char* message = nullptr;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &message) != SQLITE_OK) {
      std::string why = message ? message : sqlite3_errmsg(db_);
      sqlite3_free(message);
      fail(doing, why);
    }
  }

  [[noreturn]] void fail(const char* doing, const std::string& why) const { throw StoreError(describe(doing, why)); }
  [[noreturn]] void fail(const char* doing) const { fail(doing, sqlite3_errmsg(db_)); }

  // The one line of every error: the file, what was being done, and SQLite's reason.
  std::string describe(const char* doing, const std::string& why) const {
    std::string line = "score database " + path_ + ": " + doing + ": " + why;
    for (char& c : line) {
      if (c == '\n' || c == '\r') c = ' ';
    }
    return line;
  }

 private:
  std::string path_;
  sqlite3* db_ = nullptr;
};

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

// Brings the schema to kSchemaVersion, in one transaction that holds off any other server
// opening the same file meanwhile.
void migrate(Connection& db) {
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
    db.run("COMMIT", "could not bring its schema up to date");
  } catch (...) {
    sqlite3_exec(db.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
    throw;
  }
}

// The WHERE clause of a filter, its values bound from 1 in the same order.
std::string whereOf(const ScoreFilter& filter) {
  std::string where;
  auto add = [&](const char* condition) { where += (where.empty() ? " WHERE " : " AND ") + std::string(condition); };
  if (filter.level) add("level = ?");
  if (filter.name) add("name = ?");
  if (filter.udid) add("udid = ?");
  return where;
}

void bindFilter(Statement& statement, const ScoreFilter& filter) {
  int at = 1;
  if (filter.level) statement.bind(at++, *filter.level);
  if (filter.name) statement.bind(at++, *filter.name);
  if (filter.udid) statement.bind(at++, *filter.udid);
}

std::vector<StoredScore> readScores(Connection& db, const ScoreFilter& filter) {
  Statement query(db,
                  "SELECT id, received_at_ms, name, udid, steps, level, redos, obstades, duration FROM scores" +
                      whereOf(filter) + " ORDER BY received_at_ms DESC, id DESC");
  bindFilter(query, filter);
  std::vector<StoredScore> rows;
  while (query.step()) {
    StoredScore row;
    row.id = query.integer(0);
    row.receivedAtMs = query.integer(1);
    row.score.name = query.text(2);
    row.score.udid = query.text(3);
    row.score.steps = static_cast<int>(query.integer(4));
    row.score.level = static_cast<int>(query.integer(5));
    row.score.redos = static_cast<int>(query.integer(6));
    row.score.obstades = static_cast<int>(query.integer(7));
    row.score.duration = query.real(8);
    rows.push_back(std::move(row));
  }
  return rows;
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
    migrate(*writer_);
    // By the device's own recent rows, never by the level's (most players are on a few).
    repeat_ = std::make_unique<Statement>(*writer_,
                                          "SELECT 1 FROM scores INDEXED BY scores_by_udid WHERE udid = ? AND "
                                          "name = ? AND steps = ? AND "
                                          "level = ? AND redos = ? AND obstades = ? AND duration = ? AND "
                                          "received_at_ms > ? LIMIT 1");
    insert_ = std::make_unique<Statement>(*writer_,
                                          "INSERT INTO scores (received_at_ms, name, udid, steps, level, redos, "
                                          "obstades, duration) VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
    thread_ = std::thread([this] { writeLoop(); });
  }

  ~SqliteStore() override {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    queued_.notify_one();
    thread_.join();
    repeat_.reset();
    insert_.reset();
    for (Connection* reader : idleReaders_) delete reader;
  }

  bool add(const Score& score, std::int64_t nowMs) override {
    Job job(Job::Add);
    job.score = &score;
    job.nowMs = nowMs;
    submit(job);
    return job.stored;
  }

  std::vector<StoredScore> scores(const ScoreFilter& filter) override {
    if (inMemory_) {
      Job job(Job::Read);
      job.filter = &filter;
      submit(job);
      return std::move(job.rows);
    }
    Reader reader(*this);
    try {
      return readScores(*reader.db, filter);
    } catch (const StoreError&) {
      reader.broken = true;
      throw;
    }
  }

  std::int64_t forget(const ScoreFilter& filter) override {
    if (!filter.name && !filter.udid) throw std::invalid_argument("forget needs a player's name or device id");
    Job job(Job::Forget);
    job.filter = &filter;
    submit(job);
    return job.count;
  }

 private:
  // One caller's request, on its own stack while it waits.
  struct Job {
    enum Kind { Add, Forget, Read } kind;
    explicit Job(Kind kind) : kind(kind) {}
    const Score* score = nullptr;
    std::int64_t nowMs = 0;
    const ScoreFilter* filter = nullptr;
    // The answers, set by the writer before `done`.
    bool stored = false;
    std::int64_t count = 0;
    std::vector<StoredScore> rows;
    std::string error;
    bool done = false;
  };

  void submit(Job& job) {
    std::unique_lock lock(mutex_);
    queue_.push_back(&job);
    queued_.notify_one();
    finished_.wait(lock, [&] { return job.done; });
    if (!job.error.empty()) throw StoreError(job.error);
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
      std::string error = runBatch(batch);
      {
        std::lock_guard lock(mutex_);
        for (Job* job : batch) {
          if (!error.empty()) job->error = error;
          job->done = true;
        }
      }
      finished_.notify_all();
      batch.clear();
    }
  }

  // Does the batch's jobs in the order they came, in one transaction: an answer stands only
  // once it is committed. Returns the error that undid them all, or nothing.
  std::string runBatch(const std::vector<Job*>& batch) {
    try {
      writer_->run("BEGIN IMMEDIATE", "could not start storing");
      try {
        for (Job* job : batch) runJob(*job);
        writer_->run("COMMIT", "could not store");
      } catch (...) {
        // A failed COMMIT may leave the transaction open; a failed statement does.
        if (!sqlite3_get_autocommit(writer_->handle())) {
          sqlite3_exec(writer_->handle(), "ROLLBACK", nullptr, nullptr, nullptr);
        }
        throw;
      }
      return {};
    } catch (const StoreError& error) {
      return error.what();
    } catch (const std::exception& error) {
      return writer_->describe("could not store", error.what());
    }
  }

  void runJob(Job& job) {
    switch (job.kind) {
      case Job::Add: {
        const Score& s = *job.score;
        repeat_->reset();
        repeat_->bind(1, s.udid);
        repeat_->bind(2, s.name);
        repeat_->bind(3, s.steps);
        repeat_->bind(4, s.level);
        repeat_->bind(5, s.redos);
        repeat_->bind(6, s.obstades);
        repeat_->bind(7, s.duration);
        repeat_->bind(8, job.nowMs - kRepeatWindowMs);
        bool repeat = repeat_->step();
        repeat_->reset();
        if (repeat) return;
        insert_->reset();
        insert_->bind(1, job.nowMs);
        insert_->bind(2, s.name);
        insert_->bind(3, s.udid);
        insert_->bind(4, s.steps);
        insert_->bind(5, s.level);
        insert_->bind(6, s.redos);
        insert_->bind(7, s.obstades);
        insert_->bind(8, s.duration);
        insert_->step();
        insert_->reset();
        job.stored = true;
        return;
      }
      case Job::Forget: {
        Statement remove(*writer_, "DELETE FROM scores" + whereOf(*job.filter));
        bindFilter(remove, *job.filter);
        remove.step();
        job.count = sqlite3_changes64(writer_->handle());
        return;
      }
      case Job::Read:
        job.rows = readScores(*writer_, *job.filter);
        return;
    }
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
  std::unique_ptr<Statement> repeat_;
  std::unique_ptr<Statement> insert_;

  std::mutex mutex_;
  std::condition_variable queued_;
  std::condition_variable finished_;
  std::vector<Job*> queue_;
  bool stopping_ = false;
  std::thread thread_;

  std::mutex readersMutex_;
  std::vector<Connection*> idleReaders_;
};

}  // namespace

std::unique_ptr<ScoreStore> openSqliteStore(const std::string& path) { return std::make_unique<SqliteStore>(path); }

}  // namespace server
