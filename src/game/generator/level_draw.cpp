#include "game/generator/level_draw.hpp"

#include <cmath>
#include <stdexcept>
#include <vector>

#include "game/generator/run_analysis.hpp"
#include "game/generator/step_choice.hpp"
#include "game/levels/cell_codes.hpp"
#include "game/levels/level_check.hpp"
#include "game/solver/solver.hpp"

namespace {

constexpr int kObstacles = 20;
constexpr int kShortestDistance = 6;

// Codes a generated level never scatters: the bomb, the key and door, the switchable blocks
// and their switches, and the zombies.
bool isScatteredCode(int code) {
  switch (code) {
    case kBomb:
    case kKey:
    case kDoor:
    case kVariableBlockATrigger:
    case kVariableBlockA:
    case kVariableBlockBTrigger:
    case kVariableBlockB:
    case kZombieVertical:
    case kZombieHorizonal:
      return false;
    default:
      return true;
  }
}

// A random integer from lo to hi, both included.
int drawFrom(platform::Random& random, int lo, int hi) { return random.range(lo, hi + 1); }

// A free cell in rows 0-6 and columns 0-6: a row, then a column, drawn again until free.
std::array<int, 2> drawFreeCell(platform::Random& random, const BlockedMap& map) {
  int row, column;
  do {
    row = drawFrom(random, 0, 6);
    column = drawFrom(random, 0, 6);
  } while (!isEmpty(map, row, column));
  return {row, column};
}

}  // namespace

bool isEmpty(const BlockedMap& blockedMap, int xCo, int yCo) { return blockedMap[xCo][yCo] == 0; }

int distance(int sx, int sy, int ex, int ey) {
  const float dx = float(sx - ex);
  const float dy = float(sy - ey);
  const int sum = int(dx * dx) + int(dy * dy);
  return int(std::sqrt(float(sum)));
}

GeneratedLevel drawLevel(platform::Random& random, platform::Log& log, ShortestPath::AStar& astar) {
  return drawLevel(random, log, astar, [](const GeneratedLevel& level) {
    return solver::isWinnable(level.map, level.startPoint, level.endPoint, level.steps);
  });
}

GeneratedLevel drawLevel(platform::Random& random, platform::Log& log, ShortestPath::AStar& astar,
                         const WinCheck& canWin) {
  int code;
  do {
    code = drawFrom(random, 1, 29);
  } while (!isScatteredCode(code));

  while (true) {
    BlockedMap blockedMap{};
    std::vector<std::vector<int>> blocked(kObstacles, std::vector<int>(2, 0));
    for (int i = 0; i < kObstacles; ++i) {
      auto [row, column] = drawFreeCell(random, blockedMap);
      blockedMap[row][column] = code;
      blocked[i] = {row, column};
    }

    const auto start = drawFreeCell(random, blockedMap);
    log.line("Start x = ", start[0], ", Start y = ", start[1]);
    // Tested against the obstacles only: an end on the start fails the distance test.
    const auto end = drawFreeCell(random, blockedMap);
    log.line("End x = ", end[0], ", End y = ", end[1]);

    const int d = distance(start[0], start[1], end[0], end[1]);
    if (d < kShortestDistance) {
      log.line("[ < ]distance:  ", d);
      continue;
    }
    log.line("[ > ] distance: ", d);

    const auto route = astar.findPath(1, 8, 8, start[0], start[1], end[0], end[1], blocked, log);
    if (!route) {
      log.line("shortestPath : null");
      continue;
    }
    log.line("shortestPath : not null");

    const Runs runs = analyseRoute(*route, blockedMap, log);
    const auto steps = chooseSteps(runs, blockedMap, start, end, log);
    GeneratedLevel level{cellsOf(blockedMap), start[0] * 8 + start[1], end[0] * 8 + end[1], steps};
    if (!canWin(level)) {
      log.line("Not winnable with steps ", steps[0], " ", steps[1], " ", steps[2], " ", steps[3]);
      continue;
    }
    // Start and chest are drawn on free cells apart, and nothing with a switch is scattered,
    // so the game can play every level drawn; one it could not would be a fault here.
    if (const auto fault = game::levelFault(game::generatedLevel(level.map, level.startPoint, level.endPoint, level.steps)))
      throw std::logic_error("level generator: drew a level the game cannot play: " + fault->text());
    return level;
  }
}
