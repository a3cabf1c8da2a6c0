#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace server {

// One won level as the game posts it, every field checked (score_form.hpp).
struct Score {
  std::string name;  // UTF-8, trimmed, at most 64 characters, no control characters
  std::string udid;  // 8 to 64 of 0-9, A-Z, a-z and '-'
  int steps = 0;
  int level = 0;
  int redos = 0;
  int obstades = 0;
  double duration = 0;  // seconds, finite and at least 0
  friend bool operator==(const Score&, const Score&) = default;
};

// A score as it is kept: with its row id and when it came (milliseconds since 1970, UTC).
struct StoredScore {
  std::int64_t id = 0;
  std::int64_t receivedAtMs = 0;
  Score score;
};

// The database could not do what was asked (it is gone, full, or refused): one line.
class StoreError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Which rows: every one, or those of a level, a player's name or a device.
struct ScoreFilter {
  std::optional<int> level;
  std::optional<std::string> name;
  std::optional<std::string> udid;
};

// Where the scores are kept. Every call may come from any of the server's threads at once.
class ScoreStore {
 public:
  virtual ~ScoreStore() = default;

  // Keeps `score`, durably (committed to disk, or by the database server) before it returns,
  // unless a score with the same seven values came within the ten minutes before `nowMs`:
  // the game sends again what it could not confirm. True when this call stored it, false
  // for such a repeat. Throws StoreError when it could not be stored.
  virtual bool add(const Score& score, std::int64_t nowMs) = 0;

  // The rows the filter picks, newest first (by time, then by id). Throws StoreError.
  virtual std::vector<StoredScore> scores(const ScoreFilter& filter) = 0;

  // Deletes a player's rows, by name or by device id (the filter holds one of them): how
  // many went. Throws StoreError.
  virtual std::int64_t forget(const ScoreFilter& filter) = 0;
};

// An SQLite file (created with its folders on first use; ":memory:" for none), in WAL mode,
// its schema made or brought up to date at opening. Throws StoreError.
std::unique_ptr<ScoreStore> openSqliteStore(const std::string& path);

// A PostgreSQL database by its "postgresql://" address, the same schema made or brought up to
// date at opening; many servers may share one. Throws StoreError.
std::unique_ptr<ScoreStore> openPostgresStore(const std::string& address);

}  // namespace server
