#include "game/levels/level.hpp"

#include <array>
#include <optional>
#include <stdexcept>
#include <string>

#include "game/levels/cell_codes.hpp"
#include "game/levels/level_check.hpp"

namespace game {

Level levelOf(const LevelRecord& record) {
  Level level;
  const std::vector<int>& cells = record.getIntList("map");
  if (cells.size() != 64)
    throw std::invalid_argument("level record: key \"map\" holds " + std::to_string(cells.size()) +
                                " cells, expected 64");
  for (std::size_t i = 0; i < 64; ++i) {
    if (cells[i] < 0 || cells[i] >= kCellCodeCount)
      throw std::invalid_argument("level map: cell " + std::to_string(i) + " holds code " + std::to_string(cells[i]) +
                                  ", expected 0 to 31");
    level.map[i] = cells[i];
  }
  level.start = record.getInt("startPoint");
  level.end = record.getInt("endPoint");
  for (auto [name, cell] : {std::pair{"startPoint", level.start}, {"endPoint", level.end}})
    if (cell < 0 || cell >= 64)
      throw std::invalid_argument(std::string("level record: key \"") + name + "\" holds " + std::to_string(cell) +
                                  ", expected a cell from 0 to 63");
  const std::vector<int>& steps = record.getIntList("steps");
  if (steps.size() != 4)
    throw std::invalid_argument("level record: key \"steps\" holds " + std::to_string(steps.size()) +
                                " counts, expected 4");
  // A press moves at least one cell, and eight or more would leave the board from anywhere.
  static constexpr std::array<const char*, 4> kDirections{"up", "down", "left", "right"};
  for (std::size_t i = 0; i < 4; ++i) {
    if (steps[i] < 1 || steps[i] > kMaxSteps)
      throw std::invalid_argument("level record: key \"steps\" holds " + std::to_string(steps[i]) + " for " +
                                  kDirections[i] + ", expected 1 to " + std::to_string(kMaxSteps) + " cells");
    level.steps[i] = steps[i];
  }
  // All four, else the up/down pair, else left and right. Which pair is decided by
  // "showUpDown" alone; a record that names both pairs or neither is refused rather than
  // read as one of them.
  const LevelRecord& display = record.getRecord("buttonDisplay");
  const bool all = display.getBool("showAll"), upDown = display.getBool("showUpDown");
  if (!all && upDown == display.getBool("showLeftRight"))
    throw std::invalid_argument(
        "level record: key \"buttonDisplay\" holds \"showAll\" false, expected exactly one of \"showUpDown\" "
        "and \"showLeftRight\" true");
  level.shown = all ? kAllButtons : upDown ? std::uint8_t(kUp | kDown) : std::uint8_t(kLeft | kRight);
  level.showArrows = record.getBool("showArrows");
  level.showChestBox = record.getBool("showChestBox");
  // A level every attempt of which is lost is still a level (the solver tells it as one that
  // cannot be won); one the game would play otherwise than its rules is not.
  if (const std::optional<LevelFault> fault = levelFault(level); fault && !fault->neverWon) throw UnplayableLevel(*fault);
  return level;
}

Level generatedLevel(const std::array<int, 64>& map, int start, int end, const std::array<int, 4>& steps) {
  Level level;
  level.map = map;
  level.start = start;
  level.end = end;
  level.steps = steps;
  level.shown = kAllButtons;
  level.showArrows = true;
  level.showChestBox = false;
  return level;
}

}  // namespace game
