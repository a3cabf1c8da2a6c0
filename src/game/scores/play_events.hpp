#pragma once

// What the game tells the class service of a child's play beside the wins: each level shown,
// each attempt that ended and why, the retries, the steps back, the hints and whether the
// next press followed them, and the wins with their presses beside the fewest there are. They
// go in small batches to the score base's "events", as JSON (version 1 of the service's
// events):
//
//   {"version":1,"name":"Ann","udid":"0a1B2c3D-4e5F","events":[
//     {"at":1767000000000,"level":"AAgBBAQ...","number":12,"kind":"opened"},
//     {"at":1767000004100,"level":"AAgBBAQ...","number":12,"kind":"ended","reason":"tile","tile":"Zombie","cell":42},
//     {"at":1767000009000,"level":"AAgBBAQ...","number":12,"kind":"won","presses":7,"seconds":12.5,"fewest":5}]}
//
// "at" is the device's wall clock in milliseconds since 1970; "level" the level's code, so that
// built-in, generated and a teacher's levels of one number are never taken for each other;
// "number" the number the game showed; "pack" the title of the teacher's pack the level is
// from, when it has one. Nothing else about the child goes: their name and the device's id.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace game {

struct PlayEvent {
  enum class Kind { Opened, Ended, Retry, Back, Hint, Won };
  Kind kind = Kind::Opened;
  std::int64_t atMs = 0;
  std::string level;  // the level's code
  int number = 0;
  std::string pack;   // "" for the game's own levels
  // An attempt that ended: at a tile (its tag and its cell, 0 to 63), or at the chest with
  // the equation not solved.
  enum class Reason { None, Tile, Chest };
  Reason reason = Reason::None;
  std::string tile;
  int cell = -1;
  // A hint: whether the next press was the one it showed; none when the level ended first.
  std::optional<bool> followed;
  // A win: its presses and seconds, and the fewest presses the game's solver finds.
  int presses = 0;
  double seconds = 0;
  int fewest = 0;
};

// Who played, as every batch says: the name given on the name-entry screen and the device's id.
struct Player {
  std::string name;
  std::string udid;
};

// The service takes at most this many events in a batch, and a body of at most this size.
inline constexpr std::size_t kMostEventsInABatch = 64;
inline constexpr std::size_t kMostBatchBytes = 8 * 1024;

// The bodies that carry `events`, in their order: as few batches as hold them, each of at
// most kMostEventsInABatch events and, where the events allow, kMostBatchBytes.
std::vector<std::string> eventBatches(const Player& player, const std::vector<PlayEvent>& events);

// When events go: a batch leaves kWaitSeconds after the oldest of its events came, so that a
// child at play sends one every few seconds at most; the game sends at once besides, when an
// attempt ends, a level is won or left, or the game pauses. Seconds are the game's own clock.
class EventQueue {
 public:
  static constexpr double kWaitSeconds = 5;

  void add(PlayEvent event, double now);
  bool empty() const { return events_.empty(); }
  // True once the oldest event waiting has waited kWaitSeconds.
  bool due(double now) const { return !events_.empty() && now - oldestSince_ >= kWaitSeconds; }
  // Every event waiting, oldest first; none waits afterwards.
  std::vector<PlayEvent> take();

 private:
  std::vector<PlayEvent> events_;
  double oldestSince_ = 0;
};

}  // namespace game
