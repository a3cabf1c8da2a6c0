#pragma once

#include <array>
#include <cstdint>

#include "game/levels/level_record.hpp"

// What the solver reads of a level, and what each cell code does to the piece.
namespace solver {

// The direction buttons, as a set: which of them the level shows.
enum Button : std::uint8_t { kUp = 1, kDown = 2, kLeft = 4, kRight = 8 };
inline constexpr std::uint8_t kAllButtons = kUp | kDown | kLeft | kRight;

// The four presses in the order the solver tries them, which is also the order of a
// level's "steps": up, down, left, right.
inline constexpr std::array<char, 4> kPressLetters = {'U', 'D', 'L', 'R'};
inline constexpr std::array<Button, 4> kPressButtons = {kUp, kDown, kLeft, kRight};
// Cells moved per step, as (column, row): up is a smaller row.
inline constexpr std::array<std::array<int, 2>, 4> kPressCells = {{{0, -1}, {0, 1}, {-1, 0}, {1, 0}}};

// The buttons a trap shows once the piece has come to rest on it: a level showing up turns
// to left and right, one showing left (and not up) to up and down, any other stays.
std::uint8_t swappedButtons(std::uint8_t shown);

// One level, as the solver needs it.
struct Puzzle {
  std::array<int, 64> map{};   // cell codes in cell order (row * 8 + column)
  int start = 0;               // the piece's cell
  int end = 0;                 // the chest's cell
  std::array<int, 4> steps{};  // cells per press: up, down, left, right
  std::uint8_t shown = kAllButtons;  // the buttons shown when the level is laid out
};

// The puzzle of a level record. Throws LevelRecordError for a record that lacks a key, and
// std::invalid_argument for a map that is not 64 cells, a cell code outside 0 to 31, a start
// or chest off the board, or steps that are not four counts.
Puzzle puzzleOf(const LevelRecord& record);

// What touching a tile does, by its tag in the tile table.
enum class TileRule : std::uint8_t {
  Floor,    // nothing to touch (the empty cell), or a tile the piece ignores (the trap)
  Fails,    // walls, blocks, bombs, black holes and campfires end the attempt
  Key,      // picked up; the piece keeps going
  Door,     // ends the attempt unless a key is held
  SwitchA,  // closes the first switchable block A in cell order
  BlockA,   // ends the attempt once closed
  SwitchB,
  BlockB,
  Zombie,   // walks; ends the attempt when it meets the piece
  Trap,     // swaps the shown buttons when the piece comes to rest on it
};

// The rule of a cell code from 0 to 31.
TileRule tileRule(int code);

// Whether anything on the board moves by itself (a zombie), so that the outcome of a press
// depends on when it is made.
bool hasWalkers(const Puzzle& puzzle);

}  // namespace solver
