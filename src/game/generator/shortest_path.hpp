#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "game/generator/blocked_map.hpp"
#include "platform/log.hpp"

// Holds the route search that the level generator asks whether a chest can be reached from
// the piece's start, and by which route. The game scene keeps one on its
// "ShortestPathController" object (board/shortest_path_holder.hpp).
class ShortestPath {
 public:
  // Best-first search over a grid, stepping to the four side neighbours only. Not a
  // textbook A*: a cell hands its whole finalCost, heuristic included, on to its
  // neighbours, so heuristic values pile up along a route and the route found keeps close
  // to the end cell rather than being always a shortest one. That is how the game has
  // always chosen the routes its generated levels and their step sizes come from, so it
  // is kept.
  //
  // All search state is class-wide: every instance shares it, each search replaces it,
  // and only one search runs at a time.
  class AStar {
   public:
    class Cell {
     public:
      Cell(int row, int column) : i(row), j(column) {}

      int heuristicCost = 0;  // Manhattan distance to the end cell
      int finalCost = 0;      // the cell's key in `open`
      int i;                  // row
      int j;                  // column
      Cell* parent = nullptr; // where the cheapest offer so far came from; none for the start

      // Negative, zero or positive as this cell's finalCost is below, equal to or above
      // the other's: the order of `open`.
      int CompareTo(const Cell& other) const { return finalCost - other.finalCost; }
      // "[row, column]", as the route log writes a cell.
      std::string toString() const;
    };

    using Grid = std::vector<std::vector<std::unique_ptr<Cell>>>;

    // A grid of the given size with every slot empty.
    static Grid emptyGrid(int rows, int columns);

    static constexpr int V_H_COST = 1;  // one step to a vertical or horizontal neighbour

    // The cells of the current search, owned for that search; an empty slot is blocked.
    inline static Grid grid = emptyGrid(8, 8);
    inline static std::vector<Cell*> open;  // waiting cells, ascending finalCost
    inline static std::vector<std::vector<bool>> closed;
    inline static int startI = 0;
    inline static int startJ = 0;
    inline static int endI = 0;
    inline static int endJ = 0;

    // The route from (si, sj) to (ei, ej) on an x-row, y-column grid, from the end cell back
    // to the start cell, or none when the end can't be reached. Every row of `blocked` lists
    // coordinates: for each k >= 1 the cell (row[k - 1], row[k]) is blocked. tCase is
    // accepted and has no effect. Writes a dump of the searched grid and the route to the
    // log. Throws std::out_of_range for a cell outside the grid.
    static std::optional<Route> findPath(int tCase, int x, int y, int si, int sj, int ei, int ej,
                                         const std::vector<std::vector<int>>& blocked,
                                         platform::Log& log);

    static void setStartCell(int i, int j);
    static void setEndCell(int i, int j);
    static void setBlocked(int i, int j);
    // Offers the cell t a route through `current` at `cost` (current's finalCost plus one
    // step), then sorts `open`.
    static void checkAndUpdateCost(Cell* current, Cell* t, int cost);
    // Runs the search over the current grid, from the start until the end is closed or
    // `open` runs dry.
    static void calMazeCellValue();
  };

  AStar astar;
};
