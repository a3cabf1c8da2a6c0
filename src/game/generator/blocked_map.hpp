#pragma once

#include <array>
#include <vector>

// The generator's obstacle grid, indexed [row][column]: 0 is free floor, any other value
// is the cell code of the obstacle standing there.
using BlockedMap = std::array<std::array<int, 8>, 8>;

// A route over the board as (row, column) cells, from the end cell back to the start cell;
// neighbouring entries are side neighbours.
using Route = std::vector<std::array<int, 2>>;

// The grid from 64 codes in cell order (row * 8 + column), and back.
inline BlockedMap blockedMapFromCells(const std::array<int, 64>& cells) {
  BlockedMap map{};
  for (int r = 0; r < 8; ++r) {
    for (int c = 0; c < 8; ++c) map[r][c] = cells[r * 8 + c];
  }
  return map;
}

inline std::array<int, 64> cellsOf(const BlockedMap& map) {
  std::array<int, 64> cells{};
  for (int r = 0; r < 8; ++r) {
    for (int c = 0; c < 8; ++c) cells[r * 8 + c] = map[r][c];
  }
  return cells;
}

// The obstacle list the route search takes: one (row, column) pair for every obstacle of the
// map, row by row.
inline std::vector<std::vector<int>> blockedPairs(const BlockedMap& map) {
  std::vector<std::vector<int>> pairs;
  for (int r = 0; r < 8; ++r) {
    for (int c = 0; c < 8; ++c) {
      if (map[r][c] != 0) pairs.push_back({r, c});
    }
  }
  return pairs;
}
