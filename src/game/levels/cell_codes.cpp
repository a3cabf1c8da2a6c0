/*
 * Converts between numeric cell codes and their one-character symbols, singly or for a whole board
 * written as rows of text. Decoding and encoding share one symbol order and one layout, so text
 * produced by the encoder reads back to the same cells. Input that doesn't fit raises
 * CellCodeError with the offending value or position in its message, and no partial board is
 * returned.
 */
#include "game/levels/cell_codes.hpp"

#include <cstdio>

namespace {

constexpr std::string_view kAlphabet = "0123456789ABCDEFGHIJKLMNOPQRSTUV";
static_assert(kAlphabet.size() == kCellCodeCount);

bool validCode(int code) { return code >= 0 && code < kCellCodeCount; }

// -1 for a character that is no symbol.
int symbolValue(char c) {
  // Has to agree with the order of kAlphabet: 'A' gives 10 and 'V' gives 31. Lowercase letters are
  // rejected.
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'V') return c - 'A' + 10;
  return -1;
}

// Quotes a character for an error line; control characters are written as hex so that a
// stray newline cannot split the line.
std::string quoted(char c) {
  // Plain char may be signed; without the cast a byte such as 0xe9 could turn negative and print
  // as more than two hex digits.
  auto u = static_cast<unsigned char>(c);
  if (u >= 0x20 && u < 0x7f) return std::string("'") + c + "'";
  char buf[8];
  std::snprintf(buf, sizeof buf, "'\\x%02x'", u);
  return buf;
}

}  // namespace

int decodeCellSymbol(char symbol) {
  int code = symbolValue(symbol);
  if (code < 0) {
    throw CellCodeError("level map: symbol " + quoted(symbol) +
                        " is no cell code, expected 0 to 9 or A to V");
  }
  return code;
}

char encodeCellCode(int code) {
  if (!validCode(code)) {
    throw CellCodeError("cell code: " + std::to_string(code) + " has no symbol, expected 0 to 31");
  }
  return kAlphabet[static_cast<std::size_t>(code)];
}

std::array<int, kBoardCells> decodeMapRows(std::string_view rows) {
  constexpr std::size_t kWritten = kBoardCells + kBoardRows - 1;  // 64 symbols, 7 spaces
  // Checking the length first, 64 + 7 = 71, keeps each index below within the text.
  if (rows.size() != kWritten) {
    throw CellCodeError("level map: " + std::to_string(rows.size()) +
                        " characters, expected 8 rows of 8 symbols separated by single spaces");
  }
  std::array<int, kBoardCells> cells{};
  for (int row = 0; row < kBoardRows; ++row) {
    // Each row takes nine characters with its separator, so row 2 starts at 18 and its space sits
    // at 17.
    std::size_t at = static_cast<std::size_t>(row) * (kBoardColumns + 1);
    if (row > 0 && rows[at - 1] != ' ') {
      throw CellCodeError("level map: " + quoted(rows[at - 1]) + " before row " +
                          std::to_string(row) + ", expected a single space between rows");
    }
    for (int column = 0; column < kBoardColumns; ++column) {
      char c = rows[at + static_cast<std::size_t>(column)];
      int code = symbolValue(c);
      int cell = row * kBoardColumns + column;
      if (code < 0) {
        throw CellCodeError("level map: cell " + std::to_string(cell) + " (row " +
                            std::to_string(row) + ", column " + std::to_string(column) +
                            ") holds " + quoted(c) + ", expected 0 to 9 or A to V");
      }
      cells[static_cast<std::size_t>(cell)] = code;
    }
  }
  return cells;
}

std::string encodeMapRows(std::span<const int> cells) {
  if (cells.size() != static_cast<std::size_t>(kBoardCells)) {
    throw CellCodeError("level map: " + std::to_string(cells.size()) + " cells, expected 64");
  }
  std::string out;
  out.reserve(kBoardCells + kBoardRows - 1);
  for (std::size_t i = 0; i < cells.size(); ++i) {
    // A space goes before cells 8, 16 and so on up to 56, with none at either end, which is the
    // layout decodeMapRows requires.
    if (i > 0 && i % kBoardColumns == 0) out += ' ';
    int code = cells[i];
    if (!validCode(code)) {
      throw CellCodeError("level map: cell " + std::to_string(i) + " holds code " +
                          std::to_string(code) + ", expected 0 to 31");
    }
    out += kAlphabet[static_cast<std::size_t>(code)];
  }
  return out;
}
