/*
 * Stores the play events that children send, keeps running summaries of them by child, by child
 * and level, by class level and by ending, and reads both back for a class. PlayWriter::keep
 * inserts a batch and folds it into the summaries through foldIn; forget deletes events and has
 * the summaries of the children concerned made again from what is left. The events are thus the
 * source, and the summaries can be rebuilt from them. PlayWriter reuses one set of prepared
 * statements, reset between uses, while the reading functions prepare their own. Column lists, row
 * readers and binders must agree on one order.
 */
#include "server/sqlite_play.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <list>
#include <map>
#include <optional>
#include <tuple>
#include <type_traits>
#include <utility>

namespace server::sqlite {

namespace {

// A limit as SQLite takes it.
std::int64_t rowsAtMost(std::size_t limit) {
  // SQLite takes a negative LIMIT as no limit, and a plain cast would turn the largest 64-bit size
  // into -1. Capped, it becomes 2^63 - 1.
  return static_cast<std::int64_t>(std::min<std::size_t>(limit, std::numeric_limits<std::int64_t>::max()));
}

// An event's kind and reason as the events table keeps them: the batch's own words.
constexpr std::array kKinds = {PlayEvent::Kind::Opened, PlayEvent::Kind::Ended, PlayEvent::Kind::Retry,
                               PlayEvent::Kind::Back,   PlayEvent::Kind::Hint,  PlayEvent::Kind::Won};
// A word that matches no kind reads as Opened, so a new kind must be added to kKinds or its rows
// come back as that.
PlayEvent::Kind kindNamed(const std::string& name) {
  for (const auto kind : kKinds)
    if (kindName(kind) == name) return kind;
  return PlayEvent::Kind::Opened;
}
// No reason is stored as NULL. Statement::text reads NULL as an empty string, which reasonNamed
// turns back into None, so the value survives the round trip.
std::optional<std::string> reasonName(PlayEvent::Reason reason) {
  if (reason == PlayEvent::Reason::Tile) return "tile";
  if (reason == PlayEvent::Reason::Chest) return "chest";
  return std::nullopt;
}
PlayEvent::Reason reasonNamed(const std::string& name) {
  if (name == "tile") return PlayEvent::Reason::Tile;
  if (name == "chest") return PlayEvent::Reason::Chest;
  return PlayEvent::Reason::None;
}

// The columns of an event after its class, in the order eventAt reads them.
constexpr const char* kEventColumns =
    "id, received_at_ms, time_ms, name, udid, level_code, number, pack, kind, reason, tile, cell, followed, presses, "
    "seconds, fewest";

// The indexes are positions in kEventColumns, 0 to 15, so a column added in the middle there
// shifts those after it here. The class is not among them, and a caller that needs it fills it in.
StoredEvent eventAt(const Statement& row) {
  StoredEvent out;
  out.id = row.integer(0);
  out.receivedAtMs = row.integer(1);
  PlayEvent& e = out.event;
  e.atMs = row.integer(2);
  out.name = row.text(3);
  out.udid = row.text(4);
  e.level = row.text(5);
  e.number = static_cast<int>(row.integer(6));
  e.pack = row.text(7);
  e.kind = kindNamed(row.text(8));
  e.reason = reasonNamed(row.text(9));
  e.tile = row.text(10);
  e.cell = static_cast<int>(row.integer(11));
  // NULL means that nothing was recorded, which differs from false, so the field is left unset and
  // not read as 0.
  if (!row.null(12)) e.followed = row.integer(12) != 0;
  e.presses = static_cast<int>(row.integer(13));
  e.seconds = row.real(14);
  e.fewest = static_cast<int>(row.integer(15));
  return out;
}

// Every field of a child's progress on a level with its column, in one order: the columns'
// list, the reading and the writing all follow it.
template <typename Progress, typename Each>
void eachField(Progress& p, Each&& each) {
  // A field added here joins the SELECT, the INSERT, its placeholders, the reading and the binding
  // at once, and the progress table must then have that column. The calls take a const or a
  // changeable progress, for writing and for reading.
  each("name", p.name);
  each("level_code", p.level.code);
  each("number", p.level.number);
  each("pack", p.level.pack);
  each("attempts", p.attempts);
  each("failures", p.failures);
  each("reasons", p.reasons);
  each("retries", p.retries);
  each("backs", p.backs);
  each("hints", p.hints);
  each("hints_followed", p.hintsFollowed);
  each("wins", p.wins);
  each("best_presses", p.bestPresses);
  each("best_seconds", p.bestSeconds);
  each("fewest", p.fewest);
  each("best_by_hints", p.bestByHints);
  each("every_win_by_hints", p.everyWinByHints);
  each("played_ms", p.playedMs);
  each("first_seen_ms", p.firstSeenMs);
  each("last_seen_ms", p.lastSeenMs);
  each("last_won_ms", p.lastWonMs);
  each("failures_since_win", p.failuresSinceWin);
  each("played_since_win_ms", p.playedSinceWinMs);
  each("reasons_since_win", p.reasonsSinceWin);
  each("wins_by_hints", p.winsByHints);
  each("attempt_hints_followed", p.attemptHintsFollowed);
}

// "progress.name, progress.level_code, ...": the columns a LevelProgress is read from, each
// after `table` (none, for an INSERT's list).
std::string progressColumns(const std::string& table = "progress.") {
  std::string out;
  LevelProgress none;
  // The empty progress only gives eachField something to walk; its values are not looked at. With
  // "" as `table` the result starts "name, level_code, number".
  eachField(none, [&](const char* column, const auto&) { out += (out.empty() ? "" : ", ") + table + column; });
  return out;
}

// A LevelProgress from the row's columns from `from` on, as progressColumns() lists them.
LevelProgress progressAt(const Statement& row, int from = 0) {
  LevelProgress p;
  int at = from;
  eachField(p, [&](const char*, auto& field) {
    using Field = std::decay_t<decltype(field)>;
    // The field's type picks the column reader. Reasons are kept as text and bools as integers;
    // the last branch converts an integer to the field's own type, so a new type that is not an
    // integer needs a branch of its own.
    if constexpr (std::is_same_v<Field, std::string>)
      field = row.text(at);
    else if constexpr (std::is_same_v<Field, Reasons>)
      field = readReasons(row.text(at));
    else if constexpr (std::is_same_v<Field, double>)
      field = row.real(at);
    else if constexpr (std::is_same_v<Field, bool>)
      field = row.integer(at) != 0;
    else
      field = static_cast<Field>(row.integer(at));
    ++at;
  });
  return p;
}

// Binds a LevelProgress from parameter `from` on; the texts of its reasons live in `texts`
// until the statement is stepped.
void bindProgress(Statement& statement, int from, const LevelProgress& p, std::list<std::string>& texts) {
  // Text is bound without a copy, so each written Reasons must stay where it is until the step. A
  // list does not move its elements when it grows; a vector would, and the first of the two
  // Reasons would then be bound to a stale address.
  int at = from;
  eachField(p, [&](const char*, const auto& field) {
    using Field = std::decay_t<decltype(field)>;
    if constexpr (std::is_same_v<Field, Reasons>)
      statement.bind(at, texts.emplace_back(writeReasons(field)));
    else if constexpr (std::is_same_v<Field, bool>)
      statement.bind(at, std::int64_t{field});
    else
      statement.bind(at, field);
    ++at;
  });
}

// One ", ?" for each field of eachField. They follow the "?" of class_id in saveProgress, so 26
// fields make 27 parameters, with the progress starting at 2.
std::string progressPlaces() {
  std::string out;
  LevelProgress none;
  eachField(none, [&](const char*, const auto&) { out += ", ?"; });
  return out;
}

// For a code that no class has, this gives NULL. `class_id = NULL` matches no row, so the queries
// below return nothing for an unknown class and do not fail.
constexpr const char* kClassId = "(SELECT id FROM classes WHERE code = ?)";

// Each row a query gives, made into a value by `make`.
template <typename Row, typename Make>
std::vector<Row> rowsOf(Statement& query, Make make) {
  // The query must be bound and not yet stepped. `make` has to copy what it needs, since the next
  // step ends the life of the row's text.
  std::vector<Row> out;
  while (query.step()) out.push_back(make(query));
  return out;
}

// Reads by position in kLevelColumns, so the two change together; saveLevel binds the same order
// after class_id.
ClassLevel levelAt(const Statement& row) {
  ClassLevel l;
  l.level = {row.text(0), static_cast<int>(row.integer(1)), row.text(2)};
  l.firstSeenMs = row.integer(3);
  l.players = static_cast<int>(row.integer(4));
  l.winners = static_cast<int>(row.integer(5));
  l.attempts = static_cast<int>(row.integer(6));
  l.failures = static_cast<int>(row.integer(7));
  l.hints = static_cast<int>(row.integer(8));
  return l;
}
constexpr const char* kLevelColumns = "level_code, number, pack, first_seen_ms, players, winners, attempts, failures, hints";

// Reads by position in kPlayerColumns: 2 to 4 are the last level's code, number and pack.
// savePlayer binds the same order after class_id.
ClassPlayer playerAt(const Statement& row) {
  return ClassPlayer{row.text(0), row.integer(1), {row.text(2), static_cast<int>(row.integer(3)), row.text(4)},
                     static_cast<int>(row.integer(5))};
}
constexpr const char* kPlayerColumns = "name, last_seen_ms, level_code, number, pack, levels_won";

}  // namespace

// Name and class code on "events" give " WHERE events.name = ? AND events.class_id = (SELECT
// ...)". A filter that adds no condition gives an empty string, and the statement then covers the
// whole table.
std::string whereOf(const ScoreFilter& filter, const std::string& table) {
  std::string where;
  auto add = [&](const std::string& condition) { where += (where.empty() ? " WHERE " : " AND ") + condition; };
  if (filter.level && table == "scores") add(table + ".level = ?");
  if (filter.name) add(table + ".name = ?");
  if (filter.udid) add(table + ".udid = ?");
  if (filter.classCode) add(table + ".class_id = " + kClassId);
  return where;
}

// Tests the same fields in the same order as whereOf and with the same `table`, since the place of
// each "?" follows from the conditions added there. A condition changed in one must be changed in
// the other.
void bindFilter(Statement& statement, const ScoreFilter& filter, const std::string& table) {
  int at = 1;
  if (filter.level && table == "scores") statement.bind(at++, *filter.level);
  if (filter.name) statement.bind(at++, *filter.name);
  if (filter.udid) statement.bind(at++, *filter.udid);
  if (filter.classCode) statement.bind(at++, *filter.classCode);
}

// The statements are prepared once and reused for each event and row. SQLite checks table and
// column names when it prepares, so the schema must be in place before a PlayWriter is made.
struct PlayWriter::Statements {
  explicit Statements(Connection& db)
      : keyed(db, "SELECT 1 FROM event_keys WHERE class_id = ? AND key = ?"),
        addKey(db, "INSERT INTO event_keys (class_id, key) VALUES (?, ?)"),
        addEvent(db,
                 "INSERT INTO events (class_id, received_at_ms, time_ms, name, udid, level_code, number, pack, kind, "
                 "reason, tile, cell, followed, presses, seconds, fewest) "
                 "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
        player(db, std::string("SELECT ") + kPlayerColumns + " FROM players WHERE class_id = ? AND name = ?"),
        savePlayer(db, std::string("INSERT OR REPLACE INTO players (class_id, ") + kPlayerColumns +
                           ") VALUES (?, ?, ?, ?, ?, ?, ?)"),
        progress(db, "SELECT " + progressColumns() + " FROM progress WHERE class_id = ? AND name = ? AND level_code = ?"),
        saveProgress(db, "INSERT OR REPLACE INTO progress (class_id, " + progressColumns("") + ") VALUES (?" +
                             progressPlaces() + ")"),
        level(db, std::string("SELECT ") + kLevelColumns + " FROM class_levels WHERE class_id = ? AND level_code = ?"),
        saveLevel(db, std::string("INSERT OR REPLACE INTO class_levels (class_id, ") + kLevelColumns +
                          ") VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
        countEnding(db,
                    "INSERT INTO endings (class_id, level_code, cell, tile, count) VALUES (?, ?, ?, ?, ?) "
                    "ON CONFLICT DO UPDATE SET count = count + excluded.count") {}
  // Members are built in this order, which the initializers above follow. The ON CONFLICT of
  // countEnding adds to a row that is already there: a stored count of 3 and a new 1 give 4.
  Statement keyed, addKey, addEvent, player, savePlayer, progress, saveProgress, level, saveLevel, countEnding;
};

PlayWriter::PlayWriter(Connection& db) : db_(db), s_(std::make_unique<Statements>(db)) {}
// Defined here, where Statements is a complete type, as the unique_ptr needs in order to delete
// it.
PlayWriter::~PlayWriter() = default;

// Runs a prepared statement once with these values, and makes it ready for the next.
template <typename... Values>
void once(Statement& statement, const Values&... values) {
  // The first reset also covers a run that threw before reaching its last one. The last reset
  // clears the bindings, so the statement keeps no pointer to the caller's texts.
  statement.reset();
  bindAll(statement, values...);
  statement.step();
  statement.reset();
}

// Returns false when the class has already sent this key, and then stores and counts nothing. A
// post without a key is stored each time it comes. No transaction is begun here, so grouping these
// writes is up to the caller.
bool PlayWriter::keep(std::int64_t classId, const EventsPost& post, std::int64_t nowMs) {
  if (post.idempotencyKey) {
    s_->keyed.reset();
    bindAll(s_->keyed, classId, *post.idempotencyKey);
    const bool already = s_->keyed.step();
    // Reset before returning as well, so that the lookup does not stay open as a read on the file.
    s_->keyed.reset();
    if (already) return false;
    once(s_->addKey, classId, *post.idempotencyKey);
  }
  const EventBatch& batch = post.batch;
  for (const PlayEvent& e : batch.events) {
    Statement& add = s_->addEvent;
    add.reset();
    // `reason` and `kind` are named variables because their text is bound by address and must
    // outlive add.step().
    const std::optional<std::string> reason = reasonName(e.reason);
    const std::string kind(kindName(e.kind));
    bindAll(add, classId, nowMs, e.atMs, batch.name, batch.udid, e.level, e.number, e.pack, kind, reason, e.tile,
            e.cell);
    // bindAll has filled parameters 1 to 12. The 13th may be unset and bind has no overload for an
    // optional bool, so it and those after it are bound by number, in the INSERT's order.
    if (e.followed)
      add.bind(13, std::int64_t{*e.followed});
    else
      add.bindNull(13);
    add.bind(14, e.presses);
    add.bind(15, e.seconds);
    add.bind(16, e.fewest);
    add.step();
    add.reset();
  }
  foldIn(classId, batch.name, batch.events, true);
  return true;
}

// Folds events of a child, in their order, into their summaries as they are in the file; and,
// `forTheClass`, into their class's levels and endings too.
void PlayWriter::foldIn(std::int64_t classId, const std::string& name, const std::vector<PlayEvent>& events,
                        bool forTheClass) {
  // Without events no row is written, so a child with none left does not get an empty summary back
  // from remake.
  if (events.empty()) return;
  Statements& s = *s_;
  ClassPlayer player;
  player.name = name;
  s.player.reset();
  bindAll(s.player, classId, name);
  // A child without a row yet starts from an empty player that holds just the name.
  if (s.player.step()) player = playerAt(s.player);
  s.player.reset();

  // Rows are read at the first event on a level and written after the last. Ten events on one
  // level cost one read and one write of its progress, and the later events see what the earlier
  // ones changed.
  std::map<std::string, LevelProgress> progress;
  std::map<std::string, ClassLevel> levels;
  for (const PlayEvent& e : events) {
    auto mine = progress.find(e.level);
    if (mine == progress.end()) {
      LevelProgress p;
      p.name = name;
      p.level.code = e.level;
      s.progress.reset();
      bindAll(s.progress, classId, name, e.level);
      if (s.progress.step()) p = progressAt(s.progress);
      s.progress.reset();
      mine = progress.emplace(e.level, std::move(p)).first;
    }
    // Copied before foldEvent changes it: foldClassLevel compares the child's progress before and
    // after the event to know what to add to the class's level.
    const LevelProgress before = mine->second;
    // The event's own time is passed, not the time it was received, so folding the kept events
    // again later works from the same times.
    foldEvent(player, mine->second, e, e.atMs);
    if (!forTheClass) continue;
    auto level = levels.find(e.level);
    if (level == levels.end()) {
      ClassLevel l;
      s.level.reset();
      bindAll(s.level, classId, e.level);
      if (s.level.step()) l = levelAt(s.level);
      s.level.reset();
      level = levels.emplace(e.level, std::move(l)).first;
    }
    foldClassLevel(level->second, before, mine->second);
    // Endings are added to the file at once, not gathered in a map, since countEnding adds to the
    // stored count without reading it first.
    if (const auto ending = endingOf(e)) once(s.countEnding, classId, e.level, ending->cell, ending->tile, ending->count);
  }

  once(s.savePlayer, classId, player.name, player.lastSeenMs, player.lastLevel.code, player.lastLevel.number,
       player.lastLevel.pack, player.levelsWon);
  for (const auto& [code, p] : progress) {
    // Declared inside the loop but outside bindProgress, so the reasons' texts live through the
    // step below.
    std::list<std::string> texts;
    s.saveProgress.reset();
    s.saveProgress.bind(1, classId);
    bindProgress(s.saveProgress, 2, p, texts);
    s.saveProgress.step();
    s.saveProgress.reset();
  }
  for (const auto& [code, l] : levels)
    once(s.saveLevel, classId, l.level.code, l.level.number, l.level.pack, l.firstSeenMs, l.players, l.winners,
         l.attempts, l.failures, l.hints);
}

// Sorted by id, not by the event's time, so foldIn sees the events in the order of their rows.
// They are all in memory on return, and no read of the table stays open while the summaries are
// written.
std::vector<PlayEvent> PlayWriter::keptEvents(std::int64_t classId, const std::string& name) {
  Statement query(db_, std::string("SELECT ") + kEventColumns + " FROM events WHERE class_id = ? AND name = ? ORDER BY id");
  bindAll(query, classId, name);
  return rowsOf<PlayEvent>(query, [](const Statement& row) { return eventAt(row).event; });
}

// A child's summaries made again from their events that are left, and the class's levels
// they had played counted again.
void PlayWriter::remake(std::int64_t classId, const std::string& name) {
  // The levels are noted before the rows are deleted. A level on which the child has no events
  // left would otherwise not be found, and its class counts would still include the child.
  Statement had(db_, "SELECT level_code FROM progress WHERE class_id = ? AND name = ?");
  bindAll(had, classId, name);
  const auto levels = rowsOf<std::string>(had, [](const Statement& row) { return row.text(0); });
  // foldIn adds to the rows it finds, so the old ones must go first or the events left would be
  // counted twice. A table's name cannot be a bound parameter, hence the fixed list.
  for (const char* table : {"progress", "players"}) {
    Statement drop(db_, std::string("DELETE FROM ") + table + " WHERE class_id = ? AND name = ?");
    bindAll(drop, classId, name);
    drop.step();
  }
  // False keeps the class's levels and endings out of it, since they already hold this child's
  // play. The levels are recounted below, once the new progress is stored, and forget lowers the
  // endings itself.
  foldIn(classId, name, keptEvents(classId, name), false);
  for (const std::string& level : levels) recountLevel(classId, level);
}

// A class's level counted again from its children's progress on it; gone when none is left.
void PlayWriter::recountLevel(std::int64_t classId, const std::string& levelCode) {
  Statement query(db_, "SELECT " + progressColumns() + " FROM progress WHERE class_id = ? AND level_code = ?");
  bindAll(query, classId, levelCode);
  // Starts from nothing and folds in each child as a change from no progress to the progress they
  // have now, so the same rules apply as when events come in.
  ClassLevel level;
  const LevelProgress none;
  while (query.step()) foldClassLevel(level, none, progressAt(query));
  if (level.players == 0) {
    Statement drop(db_, "DELETE FROM class_levels WHERE class_id = ? AND level_code = ?");
    bindAll(drop, classId, levelCode);
    drop.step();
    return;
  }
  once(s_->saveLevel, classId, levelCode, level.level.number, level.level.pack, level.firstSeenMs, level.players,
       level.winners, level.attempts, level.failures, level.hints);
}

// Deletes the events that match and brings the summaries into line; returns the ids of the classes
// that lost events. The keys in event_keys stay, so a batch sent again under its old key is still
// refused.
std::set<std::int64_t> PlayWriter::forget(const ScoreFilter& filter) {
  const std::string where = whereOf(filter, "events");
  // Read to the end before the DELETE, since the children and endings concerned can't be found
  // once their rows are gone.
  Statement going(db_, "SELECT class_id, name, level_code, kind, reason, tile, cell FROM events" + where);
  bindFilter(going, filter, "events");
  // A set, so a child with many deleted events is remade once. When the filter is by udid, the
  // child may keep events from another one, and remake folds those.
  std::set<std::pair<std::int64_t, std::string>> children;
  std::map<std::tuple<std::int64_t, std::string, int, std::string>, int> endingsGone;
  while (going.step()) {
    const std::int64_t classId = going.integer(0);
    children.emplace(classId, going.text(1));
    // Only the fields read here are filled in for endingOf. If it comes to look at another one,
    // add that to the SELECT too.
    PlayEvent e;
    e.kind = kindNamed(going.text(3));
    e.reason = reasonNamed(going.text(4));
    e.tile = going.text(5);
    e.cell = static_cast<int>(going.integer(6));
    if (const auto ending = endingOf(e)) endingsGone[{classId, going.text(2), ending->cell, ending->tile}] += ending->count;
  }
  Statement remove(db_, "DELETE FROM events" + where);
  bindFilter(remove, filter, "events");
  remove.step();

  // Three endings gone from a stored count of 5 leave 2 and the row stays; five gone leave 0 and
  // the second statement removes it. The count is the first parameter, ahead of the key.
  Statement fewer(db_, "UPDATE endings SET count = count - ? WHERE class_id = ? AND level_code = ? AND cell = ? AND tile = ?");
  Statement none(db_, "DELETE FROM endings WHERE class_id = ? AND level_code = ? AND cell = ? AND tile = ? AND count <= 0");
  for (const auto& [at, count] : endingsGone) {
    const auto& [classId, level, cell, tile] = at;
    once(fewer, count, classId, level, cell, tile);
    once(none, classId, level, cell, tile);
  }
  std::set<std::int64_t> classes;
  // Runs after the DELETE, because remake reads the events that are still in the table.
  for (const auto& [classId, name] : children) {
    remake(classId, name);
    classes.insert(classId);
  }
  return classes;
}

// Clears the tables that hold rows under this class id, its keys included; the row in classes is
// not touched. A new table with a class_id belongs in this list.
void PlayWriter::dropClass(std::int64_t classId) {
  for (const char* table : {"events", "event_keys", "players", "progress", "class_levels", "endings"}) {
    Statement drop(db_, std::string("DELETE FROM ") + table + " WHERE class_id = ?");
    bindAll(drop, classId);
    drop.step();
  }
}

// Builds the four summary tables again from the events, which stay as they are, as do the keys.
// They are emptied first because foldIn adds to what it finds.
void PlayWriter::remakeAll() {
  for (const char* table : {"players", "progress", "class_levels", "endings"})
    db_.run((std::string("DELETE FROM ") + table).c_str(), "could not make the summaries of the play again");
  // DISTINCT gives each child once; folding one twice would double the counts. The query stays
  // open during the loop, which works because foldIn writes to the summary tables and not to
  // events.
  Statement children(db_, "SELECT DISTINCT class_id, name FROM events ORDER BY class_id, name");
  while (children.step()) {
    const std::int64_t classId = children.integer(0);
    const std::string name = children.text(1);
    // True here, unlike in remake: the class's levels and endings were emptied too, and they grow
    // child by child as each call reads back what the last one saved.
    foldIn(classId, name, keptEvents(classId, name), true);
  }
}

// Gives a page in the order of names. The last name of one page is the `afterName` of the next, so
// a child who joins between two calls does not shift the pages.
std::vector<ClassPlayer> players(Connection& db, const std::string& classCode, const std::string& afterName,
                                 std::size_t limit) {
  // From the first, a child with no name among them (no name sorts first).
  if (afterName.empty()) {
    Statement query(db, std::string("SELECT ") + kPlayerColumns + " FROM players WHERE class_id = " + kClassId +
                            " ORDER BY name LIMIT ?");
    bindAll(query, classCode, rowsAtMost(limit));
    return rowsOf<ClassPlayer>(query, playerAt);
  }
  // Strictly greater, so the child named in `afterName`, already on the page before, is not given
  // again.
  Statement query(db, std::string("SELECT ") + kPlayerColumns + " FROM players WHERE class_id = " + kClassId +
                          " AND name > ? ORDER BY name LIMIT ?");
  bindAll(query, classCode, afterName, rowsAtMost(limit));
  return rowsOf<ClassPlayer>(query, playerAt);
}

// count(*) gives one row even when nothing matches, so an unknown class counts 0.
std::int64_t countPlayers(Connection& db, const std::string& classCode) {
  Statement query(db, std::string("SELECT count(*) FROM players WHERE class_id = ") + kClassId);
  bindAll(query, classCode);
  return query.step() ? query.integer(0) : 0;
}

// The level code comes last to settle ties, so the order is the same at each call. progress()
// sorts a child's levels by the same columns.
std::vector<ClassLevel> classLevels(Connection& db, const std::string& classCode) {
  Statement query(db, std::string("SELECT ") + kLevelColumns + " FROM class_levels WHERE class_id = " + kClassId +
                          " ORDER BY number, pack, first_seen_ms, level_code");
  bindAll(query, classCode);
  return rowsOf<ClassLevel>(query, levelAt);
}

std::vector<LevelProgress> progress(Connection& db, const std::string& classCode, const std::vector<std::string>& names) {
  std::vector<std::string> sorted = names;
  std::sort(sorted.begin(), sorted.end());
  // A name given twice would bring its rows twice. The result is grouped by child in the order of
  // the sorted names, not in the order the caller gave.
  sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
  // A name at a time, each one seek: the names are never part of the query's text. The
  // child's rows first (CROSS JOIN keeps that order), each then finding its class level: a
  // class may have played many more levels than a child.
  Statement query(db, "SELECT " + progressColumns() +
                          " FROM progress CROSS JOIN class_levels ON class_levels.class_id = progress.class_id AND "
                          "class_levels.level_code = progress.level_code WHERE progress.class_id = " +
                          kClassId + " AND progress.name = ? ORDER BY class_levels.number, class_levels.pack, "
                                     "class_levels.first_seen_ms, class_levels.level_code");
  std::vector<LevelProgress> out;
  for (const std::string& name : sorted) {
    // SQLite refuses new values on a statement that has run and was not reset, so this comes
    // before each name's binding.
    query.reset();
    bindAll(query, classCode, name);
    while (query.step()) out.push_back(progressAt(query));
  }
  return out;
}

std::vector<LevelProgress> levelProgress(Connection& db, const std::string& classCode, const std::string& levelCode) {
  // Only the level's rows, by name (SQLite would rather read the whole class's in the order of
  // their names).
  Statement query(db, "SELECT " + progressColumns() + " FROM progress INDEXED BY progress_by_level WHERE class_id = " +
                          kClassId + " AND level_code = ? ORDER BY name");
  // INDEXED BY makes the query fail to prepare when progress_by_level does not exist, so the index
  // can't be dropped or renamed on its own.
  bindAll(query, classCode, levelCode);
  return rowsOf<LevelProgress>(query, [](const Statement& row) { return progressAt(row); });
}

std::vector<LevelProgress> needsHelp(Connection& db, const std::string& classCode, const HelpRule& rule) {
  // The index's entries seen since tell who needs help; only those rows are read whole.
  Statement query(db, "SELECT " + progressColumns() +
                          " FROM progress WHERE (class_id, name, level_code) IN (SELECT class_id, name, level_code "
                          "FROM progress INDEXED BY progress_by_help WHERE class_id = " +
                          kClassId +
                          " AND last_seen_ms >= ? AND (failures_since_win >= ? OR played_since_win_ms >= ?))"
                          " ORDER BY last_seen_ms DESC, name, level_code");
  // Either limit is enough, and reaching it counts. With 3 failures and 600000 ms as the rule, a
  // child with 3 failures and 1000 ms is listed, and one with 2 failures and 599999 ms is not. The
  // index progress_by_help must exist, as INDEXED BY names it.
  bindAll(query, classCode, rule.seenSinceMs, rule.failures, rule.playedMs);
  return rowsOf<LevelProgress>(query, [](const Statement& row) { return progressAt(row); });
}

// Reads the counts that countEnding raises and forget lowers. A level with no endings gives an
// empty list.
std::vector<EndingCell> endings(Connection& db, const std::string& classCode, const std::string& levelCode) {
  Statement query(db, std::string("SELECT cell, tile, count FROM endings WHERE class_id = ") + kClassId +
                          " AND level_code = ? ORDER BY cell, tile");
  bindAll(query, classCode, levelCode);
  return rowsOf<EndingCell>(query, [](const Statement& row) {
    return EndingCell{static_cast<int>(row.integer(0)), row.text(1), static_cast<int>(row.integer(2))};
  });
}

// Gives the newest first by the event's own time; among events of the same time the higher id
// leads, so the limit cuts at the same place each time.
std::vector<StoredEvent> events(Connection& db, const std::string& classCode, const std::string& name,
                                const std::string& levelCode, std::size_t limit) {
  Statement query(db, std::string("SELECT ") + kEventColumns + " FROM events WHERE class_id = " + kClassId +
                          " AND name = ? AND level_code = ? ORDER BY time_ms DESC, id DESC LIMIT ?");
  bindAll(query, classCode, name, levelCode, rowsAtMost(limit));
  return rowsOf<StoredEvent>(query, [&](const Statement& row) {
    StoredEvent e = eventAt(row);
    // The row has no class code among its columns, so the one asked for is put in.
    e.classCode = classCode;
    return e;
  });
}

}  // namespace server::sqlite
