#include "game/generator/run_analysis.hpp"

#include <algorithm>
#include <array>
#include <stdexcept>
#include <string>

namespace {

// What one line (a row or a column) holds so far while its runs are found.
struct LineReach {
  int nearEnd = -1;
  int farEnd = -1;
  int length = 99;
};

using MinList = std::array<LineReach, 8>;

// Position of a cell in the route as the search returned it (0 is the end cell).
int routeIndex(const Route& route, int row, int column) {
  auto it = std::find(route.begin(), route.end(), std::array<int, 2>{row, column});
  return int(it - route.begin());
}

void logMinList(const MinList& minList, platform::Log& log) {
  for (const LineReach& e : minList) log.line("minList:", e.nearEnd, ";", e.farEnd, ";", e.length);
}

// One pass over the sorted route: along rows (the line is a cell's row, the run goes along
// its columns) or along columns (the other way round).
template <bool Rows>
std::vector<RunEntry> findRuns(const Route& sorted, const BlockedMap& map, MinList& minList, platform::Log& log) {
  constexpr int kLine = Rows ? 0 : 1;
  constexpr int kAlong = Rows ? 1 : 0;
  std::vector<RunEntry> runs;
  for (const auto& cell : sorted) {
    const int line = cell[kLine];
    const int from = cell[kAlong];
    LineReach& e = minList[line];
    int far = e.farEnd;
    int best = 0;
    int hi = from;
    for (const auto& other : sorted) {
      if (other[kLine] != line || other[kAlong] <= from) continue;
      const int to = other[kAlong];
      if constexpr (Rows) {
        if (checkBlockWithinInterval("row", line, from, to, map, log)) {
          log.line("true: Colum1: ", line, ";Colum2:", to);
          continue;
        }
        log.line("false: Colum1: ", line, ";Colum2:", to);
      } else {
        if (checkBlockWithinInterval("col", from, line, to, map, log)) {
          log.line("true: RowNum1: ", from, ";RowNum2:", to);
          continue;
        }
        log.line("false: RowNum1: ", from, ";RowNum2:", to);
      }
      hi = std::max(hi, to);
      if (best < hi - from) far = to;
      best = std::max(best, hi - from);
      if constexpr (Rows) {
        log.line("min: ", from, ";max:", hi);
      } else {
        log.line("min: ", from, ";max", hi);
      }
    }
    if (e.farEnd == far) {
      // A cell inside a run already entered, or one that reaches nothing.
      e.length = std::max(e.length, best);
    } else {
      e.farEnd = far;
      e.length = std::min(e.length, best);
      e.nearEnd = from;
      runs.push_back({line, e.nearEnd, e.farEnd, e.length, -1});
    }
  }
  return runs;
}

}  // namespace

bool checkBlockWithinInterval(std::string_view type, int x, int y1, int y2, const BlockedMap& map,
                              platform::Log& log) {
  if (type == "row") {
    log.line("Row, x:", x, ";y1:", y1, ";y2:", y2);
    for (int column = y1 + 1; column <= y2; ++column) {
      if (map[x][column] != 0) return true;
    }
  } else {
    log.line("Col, x:", x, ";y1:", y1, ";y2:", y2);
    for (int row = x + 1; row <= y2; ++row) {
      if (map[row][y1] != 0) return true;
    }
  }
  return false;
}

Runs analyseRoute(const Route& route, const BlockedMap& map, platform::Log& log) {
  for (const auto& cell : route) {
    if (cell[0] < 0 || cell[0] > 7 || cell[1] < 0 || cell[1] > 7) {
      throw std::out_of_range("run analysis: route cell (" + std::to_string(cell[0]) + ", " +
                              std::to_string(cell[1]) + ") lies off the 8 x 8 board");
    }
  }

  Route sorted = route;
  std::sort(sorted.begin(), sorted.end());  // by row, then by column
  for (const auto& cell : sorted) log.line(cell[0], ";", cell[1]);

  Runs runs;

  MinList rowMin;
  runs.rowArray = findRuns<true>(sorted, map, rowMin, log);
  logMinList(rowMin, log);
  // The route is listed from the end back to the start, so a near end listed before its far
  // end was reached last: the run is travelled toward lower columns.
  for (std::size_t k = 0; k < runs.rowArray.size(); ++k) {
    RunEntry& run = runs.rowArray[k];
    int a = routeIndex(route, run.line, run.nearEnd);
    int b = routeIndex(route, run.line, run.farEnd);
    run.direction = a < b ? 2 : 1;
    log.line("rowArrayDirection:[", k + 1, "]", a, ";", b);
  }
  for (std::size_t k = 0; k < runs.rowArray.size(); ++k) {
    const RunEntry& run = runs.rowArray[k];
    log.line("rowArray:[", k + 1, "]", run.line, ";", run.nearEnd, ";", run.farEnd, ";", run.length, ";",
             run.direction);
  }

  MinList colMin;
  runs.colArray = findRuns<false>(sorted, map, colMin, log);
  logMinList(colMin, log);
  for (std::size_t k = 0; k < runs.colArray.size(); ++k) {
    RunEntry& run = runs.colArray[k];
    int a = routeIndex(route, run.nearEnd, run.line);
    int b = routeIndex(route, run.farEnd, run.line);
    run.direction = a < b ? 2 : 1;
    log.line("colArrayDirection:[", k + 1, "]", a, ";", b);
  }
  for (std::size_t k = 0; k < runs.colArray.size(); ++k) {
    const RunEntry& run = runs.colArray[k];
    log.line("colArray:[", k + 1, "]", run.line, ";", run.nearEnd, ";", run.farEnd, ";", run.length, ";",
             run.direction);
  }
  return runs;
}
