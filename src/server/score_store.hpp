#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "server/progress.hpp"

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

// The class every score of a server on loopback goes to when it is posted without a class
// code (the bare /api/v2/ address): made at opening, and never closed or deleted by the
// server itself.
inline constexpr const char* kDefaultClassCode = "DEFAULT";
inline constexpr const char* kDefaultClassName = "default";

// A won level as it arrives: the class it was posted to, and the key the game sent it under
// (the kept score's own id, the Idempotency-Key header), if any.
struct ScorePost {
  std::string classCode;
  Score score;
  std::optional<std::string> idempotencyKey;  // 1 to 64 of 0-9, A-Z, a-z, '-', '_' and '.'
};

// A score as it is kept: with its row id, its class and when it came (milliseconds since
// 1970, UTC).
struct StoredScore {
  std::int64_t id = 0;
  std::int64_t receivedAtMs = 0;
  Score score;
  std::string classCode;
};

// The database could not do what was asked (it is gone, full, damaged or refused): one line.
class StoreError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A post its class does not take: there is no such class, or it is closed. Nothing of it was
// stored, and sending it again will not change that.
class ClassRefusal : public StoreError {
 public:
  using StoreError::StoreError;
};

// Which rows: every one, or those of a class, a level, a player's name or a device.
struct ScoreFilter {
  std::optional<int> level;
  std::optional<std::string> name;
  std::optional<std::string> udid;
  std::optional<std::string> classCode;
  // At most this many rows (the newest), when set.
  std::optional<std::size_t> limit;
};

// A class: its code (class_code.hpp), the name the teacher gave it, and whether it still
// takes posts.
struct ClassInfo {
  std::string code;
  std::string name;
  bool closed = false;
  std::int64_t createdAtMs = 0;
  friend bool operator==(const ClassInfo&, const ClassInfo&) = default;
};

// The levels a teacher gave a class in place of the game's own: a title (1 to 64 characters,
// as a level file's) and the levels' codes in their order (at most game::kMaxPackLevels), each
// a code the game reads. The children's link plays them.
struct ClassPack {
  std::string title;
  std::vector<std::string> levels;
  friend bool operator==(const ClassPack&, const ClassPack&) = default;
};

// A pack's codes as the stores keep them: in one text, joined by commas as a link's ?levels=
// holds them (a level code has no comma).
inline std::string joinedCodes(const std::vector<std::string>& codes) {
  std::string joined;
  for (const std::string& code : codes) joined += (joined.empty() ? "" : ",") + code;
  return joined;
}
inline std::vector<std::string> splitCodes(const std::string& joined) {
  std::vector<std::string> codes;
  for (std::size_t at = 0; at < joined.size();) {
    const std::size_t comma = std::min(joined.find(',', at), joined.size());
    codes.push_back(joined.substr(at, comma - at));
    at = comma + 1;
  }
  return codes;
}

// A teacher's signed-in session, known by the hash of its cookie's token (never the token).
struct Session {
  std::string teacher;
  std::string csrfToken;
  std::int64_t expiresAtMs = 0;
};

// Where the scores, the classes, the teachers and their sessions are kept. Every call may
// come from any of the server's threads at once, and from several server processes on one
// database at once.
class ScoreStore {
 public:
  virtual ~ScoreStore() = default;

  // Keeps a post, durably (committed to disk, or by the database server) before it returns.
  // True when this call stored it, false when it was stored already: a post with the same
  // idempotency key in the same class, whenever it came, or (for a post without a key) the
  // same seven values in the same class within the ten minutes before `nowMs`. Throws
  // StoreError when it could not be stored, and when the class is not there or closed
  // (the service checks that first; this is the last word under concurrency).
  virtual bool add(const ScorePost& post, std::int64_t nowMs) = 0;

  // What add() would have said, for a caller that does not wait for it.
  struct Added {
    enum class Outcome { Stored, AlreadyStored, ClassRefused, Failed } outcome = Outcome::Failed;
    std::string line;  // for ClassRefused and Failed: the StoreError's
  };
  // The same as add(), told to `done` once committed, on a thread of the store's, so that a
  // connection's thread never waits for the disk. `done` must not block. Only a store whose
  // addsWithoutWaiting() is true has one; the others' run add() in the caller.
  virtual bool addsWithoutWaiting() const { return false; }
  // What a call of add() or addEvents() (`keep`) said, its StoreErrors caught.
  static Added outcomeOf(const std::function<bool()>& keep);
  virtual void addWithoutWaiting(const ScorePost& post, std::int64_t nowMs, std::function<void(Added)> done);

  // The rows the filter picks, newest first (by time, then by id). Throws StoreError.
  virtual std::vector<StoredScore> scores(const ScoreFilter& filter) = 0;
  // How many rows the filter picks, without reading them. Throws StoreError.
  virtual std::int64_t countScores(const ScoreFilter& filter) = 0;

  // Deletes a player's rows (their scores and their events, the summaries made again from
  // what is left), by name or by device id (the filter holds one of them, and may
  // hold a class), and leaves no byte of them behind: not in the database's free pages, nor
  // in its journal (SQLite: secure_delete, a VACUUM and a WAL checkpoint that truncates;
  // PostgreSQL: a VACUUM of the table). How many rows went. Throws StoreError.
  virtual std::int64_t forget(const ScoreFilter& filter) = 0;

  // Classes. A class code is unique; addClass throws StoreError for one that is taken.
  virtual void addClass(const ClassInfo& info) = 0;
  virtual std::vector<ClassInfo> classes() = 0;  // by name, then code
  virtual std::optional<ClassInfo> findClass(const std::string& code) = 0;
  // False when there is no such class.
  virtual bool renameClass(const std::string& code, const std::string& name) = 0;
  virtual bool closeClass(const std::string& code) = 0;
  // The class, its scores, its events, its pack and its teachers' grants: how many scores went;
  // nothing when there was no such class.
  virtual std::optional<std::int64_t> deleteClass(const std::string& code) = 0;

  // A class's pack: one at most, replaced by the next. setPack is false when there is no such
  // class; dropPack when the class had no pack.
  virtual bool setPack(const std::string& classCode, const ClassPack& pack) = 0;
  virtual std::optional<ClassPack> pack(const std::string& classCode) = 0;
  virtual bool dropPack(const std::string& classCode) = 0;

  // Teachers, by name; a password is kept only as its argon2id hash (teachers.hpp).
  // addTeacher replaces the hash of a teacher who is there already (a new password) and
  // ends their sessions.
  virtual void addTeacher(const std::string& name, const std::string& passwordHash) = 0;
  virtual std::optional<std::string> passwordHash(const std::string& teacher) = 0;
  virtual bool anyTeacher() = 0;
  // False when the teacher or the class is not there.
  virtual bool grant(const std::string& teacher, const std::string& classCode) = 0;
  virtual std::vector<std::string> classesOf(const std::string& teacher) = 0;  // codes
  virtual std::vector<std::string> teachersOf(const std::string& classCode) = 0;  // names, sorted

  // Sessions, by the hash of their token. session() gives nothing for one that is not there
  // or has expired by `nowMs`.
  virtual void addSession(const std::string& tokenHash, const Session& session) = 0;
  virtual std::optional<Session> session(const std::string& tokenHash, std::int64_t nowMs) = 0;
  virtual void dropSession(const std::string& tokenHash) = 0;

  // Failed sign-ins, by what they are counted against ("address 10.0.0.7", "teacher ann"):
  // noteFailure records one at `nowMs`; failures() counts those since `sinceMs`; clear
  // forgets a key's.
  virtual void noteFailure(const std::string& key, std::int64_t nowMs) = 0;
  virtual int failures(const std::string& key, std::int64_t sinceMs) = 0;
  virtual void clearFailures(const std::string& key) = 0;
  // Forgets what no longer counts: sessions expired by `nowMs`, and failed sign-ins before
  // `failuresBeforeMs`.
  virtual void dropExpired(std::int64_t nowMs, std::int64_t failuresBeforeMs) = 0;

  // Play events and what the pages show of them (progress.hpp).
  //
  // Keeps a batch and brings the summaries up to date in the same transaction, as durably as
  // add(); a batch with the same idempotency key in the same class is stored once (a batch
  // without a key every time). True when this call stored it. Throws StoreError, and
  // ClassRefusal when the class is not there or closed.
  virtual bool addEvents(const EventsPost& post, std::int64_t nowMs) = 0;
  // The same, told to `done` once committed, as addWithoutWaiting.
  virtual void addEventsWithoutWaiting(const EventsPost& post, std::int64_t nowMs, std::function<void(Added)> done);

  // The children of a class by name, a page at a time: at most `limit` names after
  // `afterName` ("" from the first, a child with no name among them); and how many there are.
  virtual std::vector<ClassPlayer> players(const std::string& classCode, const std::string& afterName,
                                           std::size_t limit) = 0;
  virtual std::int64_t countPlayers(const std::string& classCode) = 0;
  // The levels the class has played: by number, then pack title, then when first seen.
  virtual std::vector<ClassLevel> classLevels(const std::string& classCode) = 0;
  // The named children on every level they played (the grid's rows), by name, then level
  // as classLevels orders them.
  virtual std::vector<LevelProgress> progress(const std::string& classCode, const std::vector<std::string>& names) = 0;
  // Every child on one level, by name.
  virtual std::vector<LevelProgress> levelProgress(const std::string& classCode, const std::string& levelCode) = 0;
  // The children who need the teacher now (HelpRule), those seen last first.
  virtual std::vector<LevelProgress> needsHelp(const std::string& classCode, const HelpRule& rule) = 0;
  // Where the class's failed attempts on a level ended, by cell.
  virtual std::vector<EndingCell> endings(const std::string& classCode, const std::string& levelCode) = 0;
  // A child's events on a level (every device of the name), newest first, at most `limit`.
  virtual std::vector<StoredEvent> events(const std::string& classCode, const std::string& name,
                                          const std::string& levelCode, std::size_t limit) = 0;

  // The rows the filter picks (its limit aside) a page at a time, in the order of their ids,
  // for data read whole however large it is. Throws StoreError.
  virtual std::vector<StoredScore> scoresPage(const ScoreFilter& filter, const Page& page) = 0;
  // A level's leaderboard: each player's (by name) best win of level `level` in the class,
  // fewest presses, then the shortest time, then the earliest; at most `limit` players.
  virtual std::vector<StoredScore> bestOfLevel(const std::string& classCode, int level, std::size_t limit) = 0;

  // Tells `changed` the code of a class whose scores or events changed, after each commit, on
  // a thread of the store's; with PostgreSQL also the commits of other servers on the same
  // database (its notifications). `changed` must not block. One watcher; a second call
  // replaces the first, and an empty function stops the telling.
  virtual void watch(std::function<void(const std::string& classCode)> changed) = 0;

  // Reads the whole store back (SQLite: quick_check; PostgreSQL: the connection and the
  // schema): throws StoreError naming the file and `xmarks-server recover` when it is
  // damaged. Run at opening, and after a failed write before any further 201.
  virtual void check() = 0;
};

// An SQLite file (created with its folders on first use; ":memory:" for none), in WAL mode,
// its schema made or brought up to date at opening and checked. Throws StoreError.
std::unique_ptr<ScoreStore> openSqliteStore(const std::string& path);

// A PostgreSQL database by its "postgresql://" address, the same schema made or brought up to
// date at opening; many servers may share one. Throws StoreError.
std::unique_ptr<ScoreStore> openPostgresStore(const std::string& address);

// SQLite's online backup of the file at `from` into a new file `to` while servers go on
// using it: every post committed before it began is in the copy. Throws StoreError.
void backupSqlite(const std::string& from, const std::string& to);

// What can be read of a damaged SQLite file at `from` (SQLite's recovery), written into a
// new file `to`, which then opens as a store; `from` is left as it is. How many scores were
// recovered. Throws StoreError.
std::int64_t recoverSqlite(const std::string& from, const std::string& to);

}  // namespace server
