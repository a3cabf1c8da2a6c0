/*
 * Searches a grid for a route by repeatedly expanding the cheapest waiting cell and linking each
 * reached cell to the one it came from. findPath validates its input, rebuilds the shared grid and
 * lists, runs the search loop, then follows the parent links from the end cell back to the start.
 * The helpers pass nothing back: they work on the class-wide state, so they depend on findPath
 * having prepared it in that order.
 */
#include "game/generator/shortest_path.hpp"

#include <algorithm>
#include <cstdlib>
#include <stdexcept>

using Cell = ShortestPath::AStar::Cell;

std::string Cell::toString() const {
  std::string text = "[";
  text += std::to_string(i);
  text += ", ";
  text += std::to_string(j);
  text += ']';
  return text;
}

namespace {

void requireInside(const char* what, int i, int j, int rows, int columns) {
  if (i < 0 || i >= rows || j < 0 || j >= columns) {
    std::string message = "route search: ";
    message += what;
    message += " (" + std::to_string(i) + ", " + std::to_string(j) + ") lies outside the ";
    message += std::to_string(rows) + " x " + std::to_string(columns) + " grid";
    throw std::out_of_range(message);
  }
}

}  // namespace

ShortestPath::AStar::Grid ShortestPath::AStar::emptyGrid(int rows, int columns) {
  Grid g(rows);
  for (auto& row : g) row.resize(columns);
  return g;
}

void ShortestPath::AStar::setStartCell(int i, int j) {
  startI = i;
  startJ = j;
}

void ShortestPath::AStar::setEndCell(int i, int j) {
  endI = i;
  endJ = j;
}

// Destroys the cell, so this has to happen before the search: `open` and the parent links hold raw
// pointers into the grid.
void ShortestPath::AStar::setBlocked(int i, int j) { grid[i][j].reset(); }

void ShortestPath::AStar::checkAndUpdateCost(Cell* current, Cell* t, int cost) {
  // An empty slot is a blocked cell, and a closed cell keeps the parent it was closed with.
  if (t == nullptr || closed[t->i][t->j]) return;
  // With a start key of 0, a neighbour of heuristic 5 gets 0 + 1 + 5 = 6, and from there a cell of
  // heuristic 4 gets 6 + 1 + 4 = 11.
  int tFinalCost = t->heuristicCost + cost;
  bool inOpen = std::find(open.begin(), open.end(), t) != open.end();
  if (!inOpen) {
    t->finalCost = tFinalCost;
    t->parent = current;
    open.push_back(t);
  } else if (tFinalCost < t->finalCost) {
    t->finalCost = tFinalCost;
    t->parent = current;
  }
  // A stable sort: cells of equal cost keep the order in which they were offered, so the
  // same board always gives the same route, on every platform.
  std::stable_sort(open.begin(), open.end(), [](const Cell* a, const Cell* b) { return a->CompareTo(*b) < 0; });
}

void ShortestPath::AStar::calMazeCellValue() {
  const int rows = int(grid.size());
  const int columns = rows == 0 ? 0 : int(grid[0].size());
  open.push_back(grid[startI][startJ].get());  // none when the start is blocked
  while (!open.empty()) {
    Cell* current = open.front();
    open.erase(open.begin());
    if (current == nullptr) return;
    // Marked before the end test, because findPath reads the end's closed flag to tell whether the
    // search succeeded.
    closed[current->i][current->j] = true;
    if (current == grid[endI][endJ].get()) return;

    const int i = current->i;
    const int j = current->j;
    // The heuristic travels with the cost: see the class comment.
    const int cost = current->finalCost + V_H_COST;
    // Up, left, right, down: with the stable sort this order settles ties, so changing it can
    // change the route chosen.
    if (i - 1 >= 0) checkAndUpdateCost(current, grid[i - 1][j].get(), cost);
    if (j - 1 >= 0) checkAndUpdateCost(current, grid[i][j - 1].get(), cost);
    if (j + 1 < columns) checkAndUpdateCost(current, grid[i][j + 1].get(), cost);
    if (i + 1 < rows) checkAndUpdateCost(current, grid[i + 1][j].get(), cost);
  }
}

std::optional<Route> ShortestPath::AStar::findPath([[maybe_unused]] int tCase, int x, int y, int si, int sj,
                                                   int ei, int ej, const std::vector<std::vector<int>>& blocked,
                                                   platform::Log& log) {
  if (x <= 0 || y <= 0) {
    throw std::out_of_range("route search: a grid of " + std::to_string(x) + " x " + std::to_string(y) +
                            ", expected at least one row and one column");
  }
  requireInside("start cell", si, sj, x, y);
  requireInside("end cell", ei, ej, x, y);
  // Each coordinate is checked before any shared state changes, so a rejected call leaves the
  // previous search's data as it was. A row {a, b, c} names the cells (a, b) and (b, c); a row
  // with fewer than two numbers names none.
  for (const auto& row : blocked) {
    for (std::size_t k = 1; k < row.size(); ++k) requireInside("blocked cell", row[k - 1], row[k], x, y);
  }

  grid = emptyGrid(x, y);
  closed.assign(x, std::vector<bool>(y, false));
  open.clear();

  setStartCell(si, sj);
  setEndCell(ei, ej);

  for (int i = 0; i < x; ++i) {
    for (int j = 0; j < y; ++j) {
      grid[i][j] = std::make_unique<Cell>(i, j);
      // Needs the end cell set above. For example, (2, 3) with the end at (6, 1) gives 4 + 2 = 6.
      grid[i][j]->heuristicCost = std::abs(i - endI) + std::abs(j - endJ);
    }
  }
  // Has to precede the blocking below, after which the start's slot may be empty.
  grid[startI][startJ]->finalCost = 0;

  // Blocking comes after the cells are made, so a blocked start or end is simply gone.
  for (const auto& row : blocked) {
    for (std::size_t k = 1; k < row.size(); ++k) setBlocked(row[k - 1], row[k]);
  }

  calMazeCellValue();

  if (log.enabled()) {
    for (int i = 0; i < x; ++i) {
      for (int j = 0; j < y; ++j) {
        if (grid[i][j]) {
          log.line("[", i, ",", j, "]", grid[i][j]->finalCost);
        } else {
          log.line("[", i, ",", j, "]block");
        }
      }
    }
  }

  // One test covers a blocked start, a blocked end and an end that is walled off.
  if (!closed[endI][endJ]) {
    log.line("No possible path");
    return std::nullopt;
  }

  const Cell* end = grid[endI][endJ].get();
  std::size_t n = 0;
  // The walk stops at the start, which is closed before its neighbours are offered and so never
  // gains a parent. When start and end coincide, the route is that single cell.
  for (const Cell* c = end; c != nullptr; c = c->parent) {
    if (log.enabled()) log.line(" -> ", c->toString());
    ++n;
  }

  Route route;
  route.reserve(n);
  for (const Cell* c = end; c != nullptr; c = c->parent) route.push_back({c->i, c->j});
  return route;
}
