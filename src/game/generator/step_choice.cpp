#include "game/generator/step_choice.hpp"

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// The two steps of one pair of buttons: `lower` moves toward lower columns or rows (left,
// up; runs of direction 2), `higher` toward higher ones (right, down; direction 1).
struct PairSteps {
  int lower = 1;
  int higher = 1;
  // What the log line reports: the primary step, the position and direction of the
  // shortest run when it chose the primary side (-1 when a flag did), the other step.
  int primary = 99;
  int index = -1;
  int direction = -1;
  int opposite = 99;
};

enum class Primary { ByShortestRun, Lower, Higher };

PairSteps choosePair(const std::vector<RunEntry>& runs, Primary forced, const char* what) {
  PairSteps steps;
  if (runs.empty()) return steps;

  std::optional<int> lowerMin, higherMin;
  std::size_t shortest = 0;
  for (std::size_t k = 0; k < runs.size(); ++k) {
    const RunEntry& run = runs[k];
    if (run.direction != 1 && run.direction != 2) {
      throw std::invalid_argument(std::string("step choice: ") + what + " run " + std::to_string(k) +
                                  " has direction " + std::to_string(run.direction) + ", expected 1 or 2");
    }
    std::optional<int>& sideMin = run.direction == 2 ? lowerMin : higherMin;
    if (!sideMin || run.length < *sideMin) sideMin = run.length;
    if (run.length < runs[shortest].length) shortest = k;  // the earliest on equal lengths
  }

  bool lowerIsPrimary;
  if (forced == Primary::ByShortestRun) {
    steps.index = int(shortest);
    steps.direction = runs[shortest].direction;
    lowerIsPrimary = steps.direction == 2;
  } else {
    lowerIsPrimary = forced == Primary::Lower;
  }

  const std::optional<int>& primaryMin = lowerIsPrimary ? lowerMin : higherMin;
  const std::optional<int>& otherMin = lowerIsPrimary ? higherMin : lowerMin;
  steps.primary = primaryMin.value_or(1);
  steps.opposite = otherMin.value_or(99);
  // The two buttons of a pair never move the same distance.
  if (steps.opposite == steps.primary) steps.opposite -= 1;
  if (steps.opposite == 99 || steps.opposite == 0) steps.opposite = 1;

  steps.lower = lowerIsPrimary ? steps.primary : steps.opposite;
  steps.higher = lowerIsPrimary ? steps.opposite : steps.primary;
  return steps;
}

}  // namespace

int halveStep(int value, int partner) {
  if (value < 4) return value;
  const int h = value / 2;
  return h % 2 == 0 && h + 1 != partner ? h + 1 : h;
}

int checkSurrounding(int x, int y, const BlockedMap& map) {
  const bool up = x == 0 || map[x - 1][y] != 0;
  const bool right = y == 7 || map[x][y + 1] != 0;
  const bool down = x == 7 || map[x + 1][y] != 0;
  const bool left = y == 0 || map[x][y - 1] != 0;
  if (up && right && down) return 4;
  if (up && right && left) return 3;
  if (up && down && left) return 2;
  if (right && down && left) return 1;
  return 0;
}

std::array<int, 4> chooseSteps(const Runs& runs, const BlockedMap& map, std::array<int, 2> start,
                               std::array<int, 2> end, platform::Log& log) {
  bool moveUp = false, moveDown = false, moveLeft = false, moveRight = false;
  auto setFlag = [&](int side) {
    switch (side) {
      case 1: moveUp = true; break;
      case 2: moveRight = true; break;
      case 3: moveDown = true; break;
      case 4: moveLeft = true; break;
      default: break;
    }
  };
  const int s = checkSurrounding(start[0], start[1], map);
  log.line("Starting Point Surrounding: ", s);
  const int t = checkSurrounding(end[0], end[1], map);
  log.line("Ending Point Surrounding: ", t);
  setFlag(s);
  setFlag(t);
  log.line("moveUp :", int(moveUp));
  log.line("moveDown :", int(moveDown));
  log.line("moveleft :", int(moveLeft));
  log.line("moveRight :", int(moveRight));

  const Primary rowPrimary = moveRight ? Primary::Lower : moveLeft ? Primary::Higher : Primary::ByShortestRun;
  const PairSteps row = choosePair(runs.rowArray, rowPrimary, "row");
  log.line("minRow:", row.primary, ";minRowIndex:", row.index, ";minRowDirection:", row.direction,
           ";minRowOpposite:", row.opposite);

  const Primary colPrimary = moveUp ? Primary::Higher : moveDown ? Primary::Lower : Primary::ByShortestRun;
  const PairSteps col = choosePair(runs.colArray, colPrimary, "column");
  log.line("minCol:", col.primary, ";minColIndex:", col.index, ";minColDirection:", col.direction,
           ";minColOpposite:", col.opposite);

  // Each pair is cut in turn, the second against the first as just cut.
  const int left = halveStep(row.lower, row.higher);
  const int right = halveStep(row.higher, left);
  const int up = halveStep(col.lower, col.higher);
  const int down = halveStep(col.higher, up);
  return {up, down, left, right};
}
