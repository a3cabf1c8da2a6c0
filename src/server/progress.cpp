/*
 * Folds play events one at a time into running totals for a child, for that child on one level,
 * and for the class on that level, so no total needs the older events again. foldEvent changes the
 * child's records in place. foldClassLevel then takes the level progress from before and after
 * such a change and adds only the difference. The remaining functions turn failure reasons into
 * ending cells, stored text and readable words.
 */
#include "server/progress.hpp"

#include <algorithm>
#include <charconv>

namespace server {

namespace {

// A gap between two of a child's events longer than this is a break, not play.
constexpr std::int64_t kLongestGapMs = 5 * 60 * 1000;

// Sorting after each change keeps the highest count first, with ties in byte order: at 4 each,
// "Zombie" comes before "chest".
void count(Reasons& reasons, const std::string& reason) {
  auto found = std::find_if(reasons.begin(), reasons.end(), [&](const auto& r) { return r.first == reason; });
  if (found == reasons.end())
    reasons.emplace_back(reason, 1);
  else
    ++found->second;
  std::sort(reasons.begin(), reasons.end(),
            [](const auto& a, const auto& b) { return a.second != b.second ? a.second > b.second : a.first < b.first; });
}

std::string reasonOf(const PlayEvent& event) {
  return event.reason == PlayEvent::Reason::Tile ? event.tile : std::string("chest");
}

}  // namespace

void foldEvent(ClassPlayer& player, LevelProgress& progress, const PlayEvent& event, std::int64_t timeMs) {
  using Kind = PlayEvent::Kind;
  // Read before the end of this function moves the player on: lastSeenMs and lastLevel must still
  // describe the previous event here. A zero lastSeenMs means there was none.
  const bool sameLevel = player.lastSeenMs != 0 && player.lastLevel.code == event.level;
  // An event older than the last one gives a negative difference, which counts as 0. A pause of 12
  // minutes counts as 5.
  const std::int64_t gap = sameLevel ? std::clamp<std::int64_t>(timeMs - player.lastSeenMs, 0, kLongestGapMs) : 0;
  progress.playedMs += gap;
  progress.playedSinceWinMs += gap;

  progress.level.code = event.level;
  progress.level.number = event.number;
  progress.level.pack = event.pack;
  // Events may be folded out of time order, so the first and last times are a minimum and a
  // maximum. Zero stands for not yet set.
  if (progress.firstSeenMs == 0 || timeMs < progress.firstSeenMs) progress.firstSeenMs = timeMs;
  progress.lastSeenMs = std::max(progress.lastSeenMs, timeMs);

  switch (event.kind) {
    case Kind::Opened:
      // Hints followed before the level was reopened must not count towards the new attempt.
      progress.attemptHintsFollowed = 0;
      break;
    case Kind::Ended: {
      ++progress.attempts;
      ++progress.failures;
      ++progress.failuresSinceWin;
      const std::string reason = reasonOf(event);
      count(progress.reasons, reason);
      count(progress.reasonsSinceWin, reason);
      progress.attemptHintsFollowed = 0;
      break;
    }
    case Kind::Retry:
      ++progress.attempts;
      ++progress.retries;
      progress.attemptHintsFollowed = 0;
      break;
    case Kind::Back:
      ++progress.backs;
      break;
    case Kind::Hint:
      ++progress.hints;
      if (event.followed.value_or(false)) {
        ++progress.hintsFollowed;
        ++progress.attemptHintsFollowed;
      }
      break;
    case Kind::Won: {
      ++progress.attempts;
      // Must come before wins is raised, so that a level counts once however often it is won
      // again.
      if (progress.wins == 0) ++player.levelsWon;
      ++progress.wins;
      // Doubling avoids the rounding of an integer half: with 5 presses, 3 followed hints qualify
      // (6 >= 5) and 2 do not (4 < 5).
      const bool byHints = event.presses > 0 && 2 * progress.attemptHintsFollowed >= event.presses;
      if (byHints) ++progress.winsByHints;
      // wins is already raised, so 1 means the first win, which is taken without comparing it with
      // the initial zeros.
      const bool better = progress.wins == 1 || event.presses < progress.bestPresses ||
                          (event.presses == progress.bestPresses && event.seconds < progress.bestSeconds);
      if (better) {
        progress.bestPresses = event.presses;
        progress.bestSeconds = event.seconds;
        progress.bestByHints = byHints;
      }
      progress.fewest = event.fewest;
      progress.everyWinByHints = progress.winsByHints == progress.wins;
      progress.lastWonMs = std::max(progress.lastWonMs, timeMs);
      progress.failuresSinceWin = 0;
      // This also drops the gap added above, since the play leading up to the win belongs before
      // it.
      progress.playedSinceWinMs = 0;
      progress.reasonsSinceWin.clear();
      progress.attemptHintsFollowed = 0;
      break;
    }
  }

  // A late-arriving event still adds to the totals but does not move the player back. At equal
  // times, the one folded last wins.
  if (timeMs >= player.lastSeenMs) {
    player.lastSeenMs = timeMs;
    player.lastLevel = progress.level;
  }
}

// `before` must be the progress already counted in the class totals, otherwise attempts are added
// twice or missed. With attempts going from 4 to 5, the class gains 1.
void foldClassLevel(ClassLevel& level, const LevelProgress& before, const LevelProgress& after) {
  level.level = after.level;
  if (level.firstSeenMs == 0 || (after.firstSeenMs != 0 && after.firstSeenMs < level.firstSeenMs))
    level.firstSeenMs = after.firstSeenMs;
  // A child is counted on the step from no events to some, and as a winner on the step from no
  // wins to some.
  if (before.firstSeenMs == 0 && after.firstSeenMs != 0) ++level.players;
  if (before.wins == 0 && after.wins > 0) ++level.winners;
  level.attempts += after.attempts - before.attempts;
  level.failures += after.failures - before.failures;
  level.hints += after.hints - before.hints;
}

std::optional<EndingCell> endingOf(const PlayEvent& event) {
  if (event.kind != PlayEvent::Kind::Ended) return std::nullopt;
  if (event.reason == PlayEvent::Reason::Tile) return EndingCell{event.cell, event.tile, 1};
  return EndingCell{-1, "chest", 1};
}

std::string writeReasons(const Reasons& reasons) {
  std::string text;
  for (const auto& [reason, times] : reasons) {
    if (!text.empty()) text += ';';
    text += reason + ' ' + std::to_string(times);
  }
  return text;
}

Reasons readReasons(std::string_view text) {
  Reasons reasons;
  while (!text.empty()) {
    // Without a further ';', find gives npos, which min turns into the end of the text.
    const std::size_t end = std::min(text.find(';'), text.size());
    const std::string_view item = text.substr(0, end);
    // Splitting at the last space lets a reason contain spaces itself: "a b 3" gives "a b" and 3.
    const std::size_t space = item.rfind(' ');
    int times = 0;
    if (space == std::string_view::npos || space == 0 ||
        std::from_chars(item.data() + space + 1, item.data() + item.size(), times).ec != std::errc() || times <= 0)
      return {};
    reasons.emplace_back(std::string(item.substr(0, space)), times);
    if (end == text.size()) break;
    text.remove_prefix(end + 1);
    if (text.empty()) return {};  // a ';' with nothing after it
  }
  return reasons;
}

// A reason missing from the table keeps its own name, as in "ended at Lava ×2".
std::string reasonLine(const std::string& reason, int count) {
  static const std::pair<const char*, const char*> kWords[] = {
      {"Blocked", "hit a closed block"},  {"Bomb", "hit a bomb"},
      {"Blackhole", "fell into the black hole"}, {"Campfire", "walked into the campfire"},
      {"Door", "hit the locked door"},  {"Wall", "hit a wall"},
      {"Variable_Block_A", "hit a switching block"}, {"Variable_Block_B", "hit a switching block"},
      {"Zombie", "hit the zombie"},     {"chest", "reached the chest unsolved"},
  };
  std::string words = "ended at " + reason;
  for (const auto& [tag, said] : kWords)
    if (reason == tag) words = said;
  return words + " \u00d7" + std::to_string(count);
}

}  // namespace server
