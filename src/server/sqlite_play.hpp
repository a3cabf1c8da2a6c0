#pragma once

// The children's play in the SQLite file (sqlite_store.cpp's, and the recovery's in
// sqlite_backup.cpp): the events as they came, and beside them the summaries the teacher's
// pages read, folded by progress.hpp's rules in the same transaction as each batch.
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "server/progress.hpp"
#include "server/score_store.hpp"
#include "server/sqlite_connection.hpp"

namespace server::sqlite {

// The WHERE clause of a filter on `table` ("scores" or "events"), its values bound from 1 in
// the same order by bindFilter. An event has no level of a score's kind: for the events the
// filter's level is not a condition.
std::string whereOf(const ScoreFilter& filter, const std::string& table);
void bindFilter(Statement& statement, const ScoreFilter& filter, const std::string& table);

// The writer's side, on one connection, inside the transaction under way; its statements are
// prepared once.
class PlayWriter {
 public:
  explicit PlayWriter(Connection& db);
  ~PlayWriter();
  PlayWriter(const PlayWriter&) = delete;
  PlayWriter& operator=(const PlayWriter&) = delete;

  // Keeps a batch in the class and folds it into the summaries; false, keeping nothing, when
  // the class has its key already.
  bool keep(std::int64_t classId, const EventsPost& post, std::int64_t nowMs);
  // Deletes the events the filter picks (by name, device and class), and makes the summaries
  // of every child who had one of them again from their events that are left, and the
  // class levels and endings of their levels with them. The ids of the classes whose events
  // went.
  std::set<std::int64_t> forget(const ScoreFilter& filter);
  // A class's events, keys and summaries.
  void dropClass(std::int64_t classId);
  // Every summary made again from the events there are (a recovered file's).
  void remakeAll();

 private:
  struct Statements;
  void foldIn(std::int64_t classId, const std::string& name, const std::vector<PlayEvent>& events, bool forTheClass);
  void remake(std::int64_t classId, const std::string& name);
  void recountLevel(std::int64_t classId, const std::string& levelCode);
  std::vector<PlayEvent> keptEvents(std::int64_t classId, const std::string& name);

  Connection& db_;
  std::unique_ptr<Statements> s_;
};

// The pages' reads, on any connection (score_store.hpp says what each gives).
std::vector<ClassPlayer> players(Connection& db, const std::string& classCode, const std::string& afterName,
                                 std::size_t limit);
std::int64_t countPlayers(Connection& db, const std::string& classCode);
std::vector<ClassLevel> classLevels(Connection& db, const std::string& classCode);
std::vector<LevelProgress> progress(Connection& db, const std::string& classCode, const std::vector<std::string>& names);
std::vector<LevelProgress> levelProgress(Connection& db, const std::string& classCode, const std::string& levelCode);
std::vector<LevelProgress> needsHelp(Connection& db, const std::string& classCode, const HelpRule& rule);
std::vector<EndingCell> endings(Connection& db, const std::string& classCode, const std::string& levelCode);
std::vector<StoredEvent> events(Connection& db, const std::string& classCode, const std::string& name,
                                const std::string& levelCode, std::size_t limit);

}  // namespace server::sqlite
