#include "game/solver/solver.hpp"

#include "game/levels/cell_codes.hpp"
#include "game/rules/tiles.hpp"

namespace solver {

namespace {

using game::TileRule;

// A tile that ends every attempt that touches it, whatever the piece carries or closed.
bool alwaysEnds(int code) { return game::tileRule(code) == TileRule::Fails; }

bool onBoard(int column, int row) { return column >= 0 && column < 8 && row >= 0 && row < 8; }

// Whether some press could end on the chest: from the cell one step of it away, across the
// cells between, none of them a tile that always ends the attempt. Off the board nothing is
// touched. Which buttons show is left aside: a trap may bring any of them.
bool chestOpenToSomePress(const game::Level& level) {
  const int chestColumn = level.end % 8, chestRow = level.end / 8;
  for (game::Press press : game::kPresses) {
    const game::PressWay& way = game::wayOf(press);
    const int step = level.stepOf(press);
    bool open = true;
    for (int back = 1; back <= step && open; ++back) {
      const int column = chestColumn - way.column * back, row = chestRow - way.row * back;
      if (onBoard(column, row) && alwaysEnds(level.map[std::size_t(row * 8 + column)])) open = false;
    }
    if (open) return true;
  }
  return false;
}

game::Level withTiles(game::Level level, TileRule rule, int code) {
  for (int& cell : level.map)
    if (game::tileRule(cell) == rule) cell = code;
  return level;
}

bool stillWon(const game::Level& level) {
  try {
    return solveStill(level).has_value();
  } catch (const std::invalid_argument&) {
    return false;
  }
}

}  // namespace

game::LevelFault whyNoWin(const game::Level& level) {
  if (std::optional<game::LevelFault> fault = game::levelFault(level)) return *fault;
  if (!chestOpenToSomePress(level)) return {level.end, "the chest is walled in"};
  const game::Level still = game::withoutWalkers(level);
  if (!stillWon(still)) {
    int key = -1;
    for (int cell = 63; cell >= 0; --cell)
      if (game::tileRule(level.map[std::size_t(cell)]) == TileRule::Key) key = cell;
    if (key >= 0 && stillWon(withTiles(still, TileRule::Door, kEmpty))) {
      // To the key as if it were the chest: the piece must end a press on it.
      game::Level toKey = still;
      toKey.map[std::size_t(key)] = kEmpty;
      toKey.end = key;
      if (!stillWon(toKey)) return {key, "the key is behind its own door"};
    }
    return {level.end, "no presses bring the piece to the chest"};
  }
  if (game::hasWalkers(level)) {
    for (int cell = 0; cell < 64; ++cell)
      if (game::tileRule(level.map[std::size_t(cell)]) == TileRule::Zombie) return {cell, "the zombies are always in the way"};
  }
  return {level.end, "no presses bring the piece to the chest"};
}

std::optional<std::string> solve(const game::Level& level, const Geometry& geometry) {
  if (game::hasWalkers(level)) return solveTimed(level, geometry);
  return solveStill(level);
}

bool isWinnable(const std::array<int, 64>& map, int start, int end, const std::array<int, 4>& steps) {
  return solveStill(game::generatedLevel(map, start, end, steps)).has_value();
}

}  // namespace solver
