#include "game/solver/still_search.hpp"

#include <algorithm>
#include <cstdlib>
#include <stdexcept>
#include <vector>

#include "game/rules/attempt.hpp"

namespace solver {

using game::Attempt;
using game::Level;
using game::TileRule;

namespace {

constexpr int kLongestStep = 16;
// How far off the board an attempt may start for the search to take it: farther out, the
// way back is so long that laying the level out again is the better way on.
constexpr int kFarthestStart = 200;

class StillBoard {
 public:
  // `farOut`: how many cells off the board the search must reach besides, for an attempt
  // that starts out there.
  explicit StillBoard(const Level& p, int farOut = 0) : p_(p), blocks_(game::switchableBlocks(p)) {
    int longest = 1;
    for (int s : p.steps) longest = std::max(longest, std::abs(s));
    if (longest > kLongestStep)
      throw std::invalid_argument("solver: a step of " + std::to_string(longest) + " cells, expected at most " +
                                  std::to_string(kLongestStep));
    margin_ = 4 * longest + farOut;
    width_ = 8 + 2 * margin_;

    bool key = false, door = false, switchA = false, switchB = false, trap = false;
    for (int cell = 0; cell < 64; ++cell) {
      switch (game::tileRule(p.map[std::size_t(cell)])) {
        case TileRule::Key:
          if (!key) keyBit_ = std::uint64_t(1) << cell;
          key = true;
          break;
        case TileRule::Door: door = true; break;
        case TileRule::SwitchA: switchA = true; break;
        case TileRule::SwitchB: switchB = true; break;
        case TileRule::Trap: trap = true; break;
        case TileRule::Zombie:
          throw std::invalid_argument("solver: cell " + std::to_string(cell) +
                                      " holds a zombie, whose board needs the timed search");
        default: break;
      }
    }
    // Only what can change an outcome takes room in the search.
    keys_ = key && door ? 2 : 1;
    blocksA_ = switchA && blocks_.firstA >= 0 ? 2 : 1;
    blocksB_ = switchB && blocks_.firstB >= 0 ? 2 : 1;
    buttonSets_ = trap ? 16 : 1;
  }

  int states() const { return width_ * width_ * keys_ * blocksA_ * blocksB_ * buttonSets_; }

  int index(const Attempt& f) const {
    int flags = ((int(buttonSets_ > 1 ? f.shown : 0) * blocksB_ + (blocksB_ > 1 && f.closedB)) * blocksA_ +
                 (blocksA_ > 1 && f.closedA)) *
                    keys_ +
                (keys_ > 1 && f.keyHeld());
    return (flags * width_ + f.row + margin_) * width_ + f.column + margin_;
  }

  Attempt decode(int state) const {
    Attempt f;
    f.column = state % width_ - margin_;
    state /= width_;
    f.row = state % width_ - margin_;
    state /= width_;
    // Which key was taken changes no outcome: the first one stands for any.
    f.keysTaken = keys_ > 1 && state % 2 ? keyBit_ : 0;
    state /= keys_;
    f.closedA = blocksA_ > 1 && state % 2;
    state /= blocksA_;
    f.closedB = blocksB_ > 1 && state % 2;
    state /= blocksB_;
    f.shown = buttonSets_ > 1 ? std::uint8_t(state) : p_.shown;
    return f;
  }

  bool inReach(int column, int row) const {
    return column >= -margin_ && column < 8 + margin_ && row >= -margin_ && row < 8 + margin_;
  }

  // The piece comes to rest on the start cell as the level is laid out and touches the tile
  // there at once. Its first press comes in that same frame, so a trap under it has no time
  // to swap anything.
  game::Outcome layOut(Attempt& f) const {
    f = game::attemptAtStart(p_);
    if (p_.start == p_.end) return game::Outcome::Won;
    return game::touchEnds(p_, blocks_, f, p_.start) ? game::Outcome::Lost : game::Outcome::Playing;
  }

  // The press `press` from where the attempt rests, by the rules; a piece gone out of the
  // search's reach is as good as lost.
  game::Outcome slide(Attempt& f, game::Press press) const {
    const game::Outcome outcome = game::pressFromRest(p_, blocks_, f, press);
    if (outcome != game::Outcome::Playing) return outcome;
    return inReach(f.column, f.row) ? game::Outcome::Playing : game::Outcome::Lost;
  }

 private:
  const Level& p_;
  game::SwitchableBlocks blocks_;
  int margin_ = 0;
  int width_ = 0;
  std::uint64_t keyBit_ = 0;
  int keys_ = 1, blocksA_ = 1, blocksB_ = 1, buttonSets_ = 1;
};

}  // namespace

std::optional<std::string> solveStill(const Level& puzzle) {
  Attempt first;
  switch (StillBoard(puzzle).layOut(first)) {
    case game::Outcome::Won: return std::string();
    case game::Outcome::Lost: return std::nullopt;
    case game::Outcome::Playing: break;
  }
  return solveStillFrom(puzzle, first);
}

std::optional<std::string> solveStillFrom(const Level& puzzle, const Attempt& first) {
  const int off = std::max({0, -first.column, first.column - 7, -first.row, first.row - 7});
  if (off > kFarthestStart) return std::nullopt;
  const StillBoard board(puzzle, off);

  // Breadth first over the places the piece can rest, so the first win found is one of
  // the fewest presses.
  std::vector<int> cameFrom(std::size_t(board.states()), -1);
  std::vector<char> pressed(std::size_t(board.states()), 0);
  std::vector<int> queue;
  queue.reserve(256);
  const int origin = board.index(first);
  cameFrom[std::size_t(origin)] = origin;
  queue.push_back(origin);

  auto path = [&](int last, game::Press press) {
    std::string presses(1, game::letterOf(press));
    for (int s = last; s != origin; s = cameFrom[std::size_t(s)]) presses += pressed[std::size_t(s)];
    std::reverse(presses.begin(), presses.end());
    return presses;
  };

  for (std::size_t next = 0; next < queue.size(); ++next) {
    const int state = queue[next];
    const Attempt flags = board.decode(state);
    for (game::Press press : game::kPresses) {
      if (!(flags.shown & game::wayOf(press).button) || puzzle.stepOf(press) == 0) continue;
      Attempt f = flags;
      const game::Outcome ending = board.slide(f, press);
      if (ending == game::Outcome::Won) return path(state, press);
      if (ending == game::Outcome::Lost) continue;
      const int to = board.index(f);
      if (cameFrom[std::size_t(to)] >= 0) continue;
      cameFrom[std::size_t(to)] = state;
      pressed[std::size_t(to)] = game::letterOf(press);
      queue.push_back(to);
    }
  }
  return std::nullopt;
}

namespace {

int offBoard(const Attempt& a) { return std::max({0, -a.column, a.column - 7, -a.row, a.row - 7}); }

}  // namespace

StillDistances::StillDistances(const Level& level, const Attempt& from)
    : level_(game::withoutWalkers(level)), off_(std::min(offBoard(from), kFarthestStart)) {
  const StillBoard board(level_, off_);
  if (!board.inReach(from.column, from.row)) return;
  // Forward over every attempt at rest the piece can reach, noting where each press comes
  // from; then backward from the presses that win.
  std::unordered_map<int, std::vector<int>> before;
  std::vector<int> reached{board.index(from)}, wins;
  before[reached[0]];
  for (std::size_t next = 0; next < reached.size(); ++next) {
    const Attempt at = board.decode(reached[next]);
    for (game::Press press : game::kPresses) {
      if (!(at.shown & game::wayOf(press).button) || level_.stepOf(press) == 0) continue;
      Attempt f = at;
      const game::Outcome ending = board.slide(f, press);
      if (ending == game::Outcome::Won) wins.push_back(reached[next]);
      if (ending != game::Outcome::Playing) continue;
      const int to = board.index(f);
      const auto [known, added] = before.try_emplace(to);
      if (added) reached.push_back(to);
      known->second.push_back(reached[next]);
    }
  }
  std::vector<int> queue;
  for (int w : wins)
    if (distance_.try_emplace(w, 1).second) queue.push_back(w);
  for (std::size_t q = 0; q < queue.size(); ++q)
    for (int b : before[queue[q]])
      if (distance_.try_emplace(b, distance_[queue[q]] + 1).second) queue.push_back(b);
  for (int state : reached) distance_.try_emplace(state, kFar);
}

int StillDistances::from(const Attempt& a) const {
  const StillBoard board(level_, off_);
  if (!board.inReach(a.column, a.row)) return 0;
  const auto known = distance_.find(board.index(a));
  return known == distance_.end() ? 0 : known->second;
}

}  // namespace solver
