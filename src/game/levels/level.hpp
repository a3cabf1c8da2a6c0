#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "game/levels/level_record.hpp"

// A level as the rules read it: made once from its record, with every check of the record
// in one place, and taken as it is by the game's lay-out, the solver, the generator's check
// and the commands.
namespace game {

// The direction buttons, as a set: which of them a level shows.
enum Button : std::uint8_t { kUp = 1, kDown = 2, kLeft = 4, kRight = 8 };
inline constexpr std::uint8_t kAllButtons = kUp | kDown | kLeft | kRight;

// A press of a direction button. The four in the order of a level's "steps" (up, down,
// left, right), which is also the order the solvers try them in.
enum class Press : std::uint8_t { Up, Down, Left, Right };
inline constexpr std::array<Press, 4> kPresses = {Press::Up, Press::Down, Press::Left, Press::Right};

// The one table of the four directions: the letter a press is written with (replays,
// solutions, hints, play events), its button, and the cells one step moves the piece, as
// (column, row): up is a smaller row, and +y on screen.
struct PressWay {
  char letter;
  Button button;
  int column;
  int row;
};
inline constexpr std::array<PressWay, 4> kPressWays = {{{'U', kUp, 0, -1}, {'D', kDown, 0, 1}, {'L', kLeft, -1, 0}, {'R', kRight, 1, 0}}};
constexpr const PressWay& wayOf(Press press) { return kPressWays[std::size_t(press)]; }
constexpr char letterOf(Press press) { return wayOf(press).letter; }
// The letters in press order, as the command line takes them.
inline constexpr std::string_view kPressLetters = "UDLR";
static_assert(kPressLetters[0] == kPressWays[0].letter && kPressLetters[1] == kPressWays[1].letter &&
              kPressLetters[2] == kPressWays[2].letter && kPressLetters[3] == kPressWays[3].letter);
// The press a letter names, or none.
constexpr std::optional<Press> pressOfLetter(char letter) {
  for (Press press : kPresses)
    if (letterOf(press) == letter) return press;
  return std::nullopt;
}

// The most cells one press can move the piece: eight would take it off the board.
inline constexpr int kMaxSteps = 7;

struct Level {
  std::array<int, 64> map{};         // cell codes in cell order (row * 8 + column)
  int start = 0;                     // the piece's cell
  int end = 0;                       // the chest's cell
  std::array<int, 4> steps{};        // cells per press: up, down, left, right
  std::uint8_t shown = kAllButtons;  // the buttons shown when the level is laid out
  bool showArrows = true;            // the direction buttons show their arrows
  bool showChestBox = true;          // the chest is seen before the piece reaches it

  int stepOf(Press press) const { return steps[std::size_t(press)]; }
};

// The level of a record. Throws LevelRecordError for a record that lacks a key or holds a
// value of another type, and std::invalid_argument for a map that is not 64 cells, a cell
// code outside 0 to 31, a start or chest off the board, steps that are not four counts from 1
// to kMaxSteps, or "showAll" false without exactly one of the two pairs; and UnplayableLevel
// (level_check.hpp) for a board the game would play otherwise than its rules.
Level levelOf(const LevelRecord& record);

// A level with all four buttons, arrows shown and the chest hidden: how the generator's
// levels are played.
Level generatedLevel(const std::array<int, 64>& map, int start, int end, const std::array<int, 4>& steps);

}  // namespace game
