#pragma once

#include <array>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

// A cell code that names no tile, or a board written in the level alphabet that cannot be
// read. Either way the level cannot be laid out.
class CellCodeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

inline constexpr int kBoardRows = 8;
inline constexpr int kBoardColumns = 8;
inline constexpr int kBoardCells = kBoardRows * kBoardColumns;
inline constexpr int kCellCodeCount = 32;

// The codes with a behaviour of their own. Every other code is a solid obstacle that only
// looks different.
inline constexpr int kEmpty = 0;
inline constexpr int kSquareWood = 1;
inline constexpr int kTriangleWood = 2;
inline constexpr int kBomb = 3;
inline constexpr int kBlackhole = 15;
inline constexpr int kKey = 16;
inline constexpr int kDoor = 17;
inline constexpr int kVariableBlockATrigger = 18;
inline constexpr int kVariableBlockA = 19;
inline constexpr int kVariableBlockBTrigger = 20;
inline constexpr int kVariableBlockB = 21;
inline constexpr int kCampfire = 26;
inline constexpr int kZombieVertical = 27;
inline constexpr int kZombieHorizonal = 28;
inline constexpr int kBlueYSphere = 30;
inline constexpr int kTrap = 31;

// The level alphabet: '0'-'9' are codes 0-9 and 'A'-'V' codes 10-31. Only capitals are
// symbols, so a stray lower-case letter in a board is caught rather than read.
int decodeCellSymbol(char symbol);
char encodeCellCode(int code);

// A board written as eight rows of eight symbols, top row first, separated by single
// spaces ("44444444 44444444 ..."). Entry i of the result is cell i = row * 8 + column.
std::array<int, kBoardCells> decodeMapRows(std::string_view rows);

// The other way round, for comparing boards and printing them; takes exactly 64 codes.
std::string encodeMapRows(std::span<const int> cells);
