#pragma once

#include <array>
#include <functional>

#include "game/generator/blocked_map.hpp"
#include "game/generator/shortest_path.hpp"
#include "platform/log.hpp"
#include "platform/random.hpp"

// One generated level, before the level controller turns it into a record.
struct GeneratedLevel {
  std::array<int, 64> map;  // cell codes in cell order (row * 8 + column)
  int startPoint;           // cell index of the piece's start
  int endPoint;             // cell index of the chest
  std::array<int, 4> steps; // up, down, left, right, each 1 to 3
};

// Whether blockedMap holds no obstacle at row xCo, column yCo.
bool isEmpty(const BlockedMap& blockedMap, int xCo, int yCo);

// The integer part of the straight-line distance from (sx, sy) to (ex, ey), worked out in
// single precision as the game always has: each squared difference is truncated to an
// integer before the two are added and the root is taken.
int distance(int sx, int sy, int ex, int ey);

// Whether a drawn level can be won with its step sizes and all four buttons shown.
using WinCheck = std::function<bool(const GeneratedLevel&)>;

// Lays out a random level: one obstacle code for the level, then attempts of 20 obstacles of
// that code, a start and an end cell, until start and end lie 6 or more apart and a route
// joins them; the route's runs give the four step sizes. Obstacles, start and end never lie
// in row 7 or column 7. Draws come in a fixed order (the code, then each obstacle, the start
// and the end, each a row before a column), so one seed gives one level.
//
// The steps come from the route's runs, not from play, and now and then no presses with them
// reach the chest: `canWin` is asked after the step choice, and an attempt it turns down is
// thrown away like one without a route (the log says so) and a fresh layout is drawn with
// the same code. Without `canWin` the solver decides.
GeneratedLevel drawLevel(platform::Random& random, platform::Log& log, ShortestPath::AStar& astar);
GeneratedLevel drawLevel(platform::Random& random, platform::Log& log, ShortestPath::AStar& astar,
                         const WinCheck& canWin);
