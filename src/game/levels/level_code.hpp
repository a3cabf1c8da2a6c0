#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>

#include "game/levels/level_record.hpp"

// A level as a short text that survives being typed, pasted into a chat or put in a link:
// the record's bits written in the 64 characters A-Z a-z 0-9 - _ (the URL-safe base 64),
// then two check characters that catch any one character mistyped and any two neighbours
// swapped. (Codes of form 1, made before, end in one check character, which misses 'A' and '_'
// swapped; they still read.)
//
// The bits, first to last: the form's number (3 bits, 2), how the board is written (1 bit),
// the start and chest cells (6 bits each), the four steps (3 bits each), the five display
// switches (showArrows, showAll, showUpDown, showLeftRight, showChestBox), then the board:
// either all 64 cell codes (5 bits each), or one code for the floor of the board and a
// 64-bit mask of the cells that hold another, with their codes. Zero bits fill the last
// character. The shorter board is written, so a board of one kind of wall with a few paths
// gives a code of about 25 characters, and no record more than 61.
namespace game {

inline constexpr std::size_t kMaxLevelCodeLength = 61;

class LevelCodeError : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

// The code of a record. The record is read with all its checks first (levelOf), so only a
// level that can be played gets a code.
std::string levelCode(const LevelRecord& record);

// The record of a code, holding the seven keys as the built-in table writes them. Throws
// LevelCodeError with one line saying what is wrong: a character outside the alphabet, a
// check character that does not match, a code that ends early or runs on, or a record
// that levelOf refuses. The code itself is never quoted back: it is outside input.
LevelRecord recordOfCode(std::string_view code);

// A code of `data` (all of it in the alphabet): the data and its check characters, one for a
// code of form 1, two for one of form 2, as the first character says.
std::string sealedLevelCode(std::string_view data);

}  // namespace game
