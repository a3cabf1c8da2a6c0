#pragma once

#include <string_view>
#include <vector>

#include "game/generator/blocked_map.hpp"
#include "platform/log.hpp"

// A straight stretch of a route along one row or column, between two route cells with no
// obstacle between them.
struct RunEntry {
  int line;       // the row of a row run, the column of a column run
  int nearEnd;    // the lower column (row run) or row (column run)
  int farEnd;     // the higher one
  int length;     // 1 to 7; see analyseRoute for why it can be less than farEnd - nearEnd
  int direction;  // followed from start to end: 1 toward higher columns/rows, 2 toward lower
  bool operator==(const RunEntry&) const = default;
};

// The runs of a route, in the order they were found; the step choice breaks ties by it.
struct Runs {
  std::vector<RunEntry> rowArray, colArray;
};

// Whether an obstacle stands in map between two cells of one line. For type "row": any of
// the cells of row x right of column y1 up to and including column y2. For any other type:
// any of the cells of column y1 below row x up to and including row y2. False when the range
// is empty. Logs the interval first.
bool checkBlockWithinInterval(std::string_view type, int x, int y1, int y2, const BlockedMap& map,
                              platform::Log& log);

// The row runs and column runs of a route given from the end cell back to the start cell.
// For every route cell, in row-then-column order, the run reaches to the farthest route cell
// to its right (below it) that no obstacle cuts off. A line's first run carries its own reach
// as its length; a later run of the same line, beyond an obstacle, carries the smaller of its
// reach and what the line holds so far, which is how the game has always sized its steps.
// Throws std::out_of_range for a route cell off the 8 x 8 board.
Runs analyseRoute(const Route& route, const BlockedMap& map, platform::Log& log);
