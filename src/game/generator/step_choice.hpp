#pragma once

#include <array>

#include "game/generator/blocked_map.hpp"
#include "game/generator/run_analysis.hpp"
#include "platform/log.hpp"

// Which one side of cell (x, y) is open, a side being closed when it lies off the board or
// its neighbour holds an obstacle: 1 up, 2 right, 3 down, 4 left; 0 when two or more sides
// are open. Tested as "up, right and down closed" first, then "up, right, left", "up, down,
// left", "right, down, left", so a cell closed on all four sides gives 4.
int checkSurrounding(int x, int y, const BlockedMap& map);

// A step of 4 or more cut to about half: v / 2, or v / 2 + 1 when v / 2 is even and that
// stays apart from the partner step it is compared with. Below 4 a step stays.
int halveStep(int value, int partner);

// The step sizes {up, down, left, right} of a generated level, each from 1 to 3. Left and
// right come from the row runs, up and down from the column runs. A start or end cell with
// only one open side decides which side of a pair takes its shortest run exactly; otherwise
// the shortest run of the list decides. The other side takes its own shortest run, one less
// when the two would be equal, and steps of 4 or more are then cut to 2 or 3. Throws
// std::invalid_argument for a run whose direction is not 1 or 2.
std::array<int, 4> chooseSteps(const Runs& runs, const BlockedMap& map, std::array<int, 2> start,
                               std::array<int, 2> end, platform::Log& log);
