#pragma once

// What the store keeps of the children's play beside their wins, for the teacher's pages: the
// events as they came, and summaries kept up to date in the same transaction as each batch, so
// that a page reads only what it shows however many events there are.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "server/event_batch.hpp"

namespace server {

// A batch of a child's play events as it arrives: the class it was posted to, the key the
// game sent it under, and the events with their "at" already on the service's clock (the
// service puts each event at its device time, but never later than when the batch came).
struct EventsPost {
  std::string classCode;
  EventBatch batch;
  std::optional<std::string> idempotencyKey;
};

// One event as it is kept.
struct StoredEvent {
  std::int64_t id = 0;
  std::int64_t receivedAtMs = 0;
  std::string classCode;
  std::string name;
  std::string udid;
  PlayEvent event;
};

// A level of a class as its pages name it: its code, the number the game showed, and the
// title of the teacher's pack it came from ("" for the game's own levels).
struct LevelName {
  std::string code;
  int number = 0;
  std::string pack;
  friend bool operator==(const LevelName&, const LevelName&) = default;
};

// How the attempts of a child on a level ended, by reason: a tile's tag ("Zombie") or
// "chest" (the chest reached before the equation was solved), most frequent first, then by
// name.
using Reasons = std::vector<std::pair<std::string, int>>;

// One child (by name, every device of the name folded together) on one level of a class.
//
// An attempt begins when the level opens and again after each ending, win or retry; it ends
// with an "ended" event (a failure), a "won" event, or a retry. A win is made "by hints" when
// at least half of its presses were hints followed in that attempt.
struct LevelProgress {
  std::string name;
  LevelName level;
  int attempts = 0;       // ended + won + retry
  int failures = 0;       // ended
  Reasons reasons;        // of the failures
  int retries = 0;
  int backs = 0;
  int hints = 0;          // asked
  int hintsFollowed = 0;  // of those, the ones whose next press was the one shown
  int wins = 0;
  // The best win (fewest presses, then the shortest time), when there is one.
  int bestPresses = 0;
  double bestSeconds = 0;
  int fewest = 0;         // the fewest presses the game's solver found for the level
  bool bestByHints = false;
  bool everyWinByHints = false;  // every win of the level was made by hints
  // Milliseconds of play on the level: the gaps between the child's consecutive events that
  // are both on this level, each gap counted up to five minutes.
  std::int64_t playedMs = 0;
  std::int64_t firstSeenMs = 0;
  std::int64_t lastSeenMs = 0;
  std::int64_t lastWonMs = 0;  // 0 when never won
  // Since the last win (or from the start when there is none): failures, and play time.
  int failuresSinceWin = 0;
  std::int64_t playedSinceWinMs = 0;
  Reasons reasonsSinceWin;
  // Working state, kept with the rest: the wins made by hints, and the hints followed in the
  // attempt under way.
  int winsByHints = 0;
  int attemptHintsFollowed = 0;
  friend bool operator==(const LevelProgress&, const LevelProgress&) = default;
};

// A level as the class played it, over all of its children.
struct ClassLevel {
  LevelName level;
  std::int64_t firstSeenMs = 0;
  int players = 0;  // children with any event on it
  int winners = 0;  // children who won it
  int attempts = 0;
  int failures = 0;
  int hints = 0;
  friend bool operator==(const ClassLevel&, const ClassLevel&) = default;
};

// Where a level's failed attempts ended: a cell (0 to 63, row by row from the top left), the
// tile's tag, and how many ended there. An attempt that ended at the chest has cell -1 and
// tile "chest".
struct EndingCell {
  int cell = -1;
  std::string tile;
  int count = 0;
  friend bool operator==(const EndingCell&, const EndingCell&) = default;
};

// A child of a class: their name, when they were last seen, the level of their last event,
// and how many levels they have won.
struct ClassPlayer {
  std::string name;
  std::int64_t lastSeenMs = 0;
  LevelName lastLevel;
  int levelsWon = 0;
  friend bool operator==(const ClassPlayer&, const ClassPlayer&) = default;
};

// When a child needs the teacher: still on a level (an event on it since `seenSinceMs`),
// without a win since `failures` failed attempts or `playedMs` of play on it.
struct HelpRule {
  std::int64_t seenSinceMs = 0;
  int failures = 3;
  std::int64_t playedMs = 3 * 60 * 1000;
};

// The scores read a page at a time: at most `limit` rows after `afterId` in the order of their
// ids (0: from the first); or, newest first, those before it (0: from the newest).
struct Page {
  std::int64_t afterId = 0;
  std::size_t limit = 1000;
  bool newestFirst = false;
};

// The summaries are made from the events in the order they are kept, by these, the one place
// their rules are written; a store keeps what they give.

// Brings a child and their progress on the event's level up to date with one more event, which
// must be on that level (a first event on a level starts from a LevelProgress with only the
// name and the level's code set). `timeMs` is when it happened on the service's clock.
void foldEvent(ClassPlayer& player, LevelProgress& progress, const PlayEvent& event, std::int64_t timeMs);

// What a class's level gains from a child's progress on it going from `before` to `after`.
void foldClassLevel(ClassLevel& level, const LevelProgress& before, const LevelProgress& after);

// Where an ended attempt ended, as the level's endings count it; nothing for another event.
std::optional<EndingCell> endingOf(const PlayEvent& event);

// Reasons as a store keeps them in one text column ("Zombie 4;chest 1"), and back; a text
// that is not of that form reads as none.
std::string writeReasons(const Reasons& reasons);
Reasons readReasons(std::string_view text);

// "hit the zombie ×4", "reached the chest unsolved ×2": a reason as the teacher reads it.
std::string reasonLine(const std::string& reason, int count);

}  // namespace server
