#pragma once

// What a game tells the class service of a child's play beside the wins: the levels opened,
// the attempts that ended and why, the retries, the steps back, the hints, the wins. The
// game sends them in small batches to /c/CODE/api/v2/events, as JSON of this form (version 1):
//
//   {"version": 1, "name": "Ann", "udid": "0a1B2c3D-4e5F",
//    "events": [
//      {"at": 1767000000000, "level": "AAgBBAQ...", "number": 12, "kind": "opened"},
//      {"at": 1767000000100, "level": "BCdE...", "number": 2, "pack": "Week 3", "kind": "opened"},
//      {"at": 5400, "level": "...", "number": 12, "kind": "ended", "reason": "tile", "tile": "Zombie", "cell": 42},
//      {"at": 7000, "level": "...", "number": 12, "kind": "ended", "reason": "chest"},
//      {"at": 7100, "level": "...", "number": 12, "kind": "retry"},
//      {"at": 7300, "level": "...", "number": 12, "kind": "back"},
//      {"at": 8000, "level": "...", "number": 12, "kind": "hint", "followed": true},
//      {"at": 9900, "level": "...", "number": 12, "kind": "won", "presses": 7, "seconds": 12.5, "fewest": 5}
//    ]}
//
// "at" is when it happened by the device's clock, in milliseconds since 1970 (UTC); the
// service never puts an event later than the batch came. "level" is the level's code, so that
// a teacher's level 2, built-in level 2 and each generated level are each their own; "number"
// is the level's number as the game showed it, and "pack" the title of the teacher's pack it
// is from, if it is. Nothing else about the child is sent.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace server {

inline constexpr int kEventsVersion = 1;
// A batch holds at most this many events (and its body at most the service's 8 KiB).
inline constexpr std::size_t kMostEventsInABatch = 64;

struct PlayEvent {
  enum class Kind { Opened, Ended, Retry, Back, Hint, Won };
  Kind kind = Kind::Opened;
  std::int64_t atMs = 0;
  std::string level;  // the level's code: 1 to 60 of A-Z, a-z, 0-9, '-' and '_'
  int number = 0;     // 1 to 1000000
  std::string pack;   // a teacher's pack's title, 1 to 64 characters; "" for the game's own
  // An attempt that ended: at a tile (its tag, as the game names the tile's kind, and its cell
  // 0 to 63), or at the chest before the equation was solved.
  enum class Reason { None, Tile, Chest };
  Reason reason = Reason::None;
  std::string tile;
  int cell = -1;
  // A hint: whether the next press was the one it showed; nothing when no press came.
  std::optional<bool> followed;
  // A win: its presses, its time, and the fewest presses the game's solver finds.
  int presses = 0;
  double seconds = 0;
  int fewest = 0;
  friend bool operator==(const PlayEvent&, const PlayEvent&) = default;
};

struct EventBatch {
  std::string name;
  std::string udid;
  std::vector<PlayEvent> events;
};

// The batch a body holds, every event and field checked; nothing when any is wrong, and then
// `why` is one line naming the event and the field, e.g.
//   events[3].cell: must be a whole number from 0 to 63, not 64
std::optional<EventBatch> readEventBatch(std::string_view body, std::string& why);

// The name of an event's kind and of an ending's reason, as the batch writes them.
std::string_view kindName(PlayEvent::Kind kind);

}  // namespace server
