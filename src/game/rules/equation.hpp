#pragma once

#include <string>

#include "game/levels/level.hpp"

// The game's arithmetic: the equation a·x + b = c·x + d of a level, and what a press does
// to it. Every press adds the same amount to both sides, so no press changes the solution;
// the equation reads x = d exactly when the piece has been moved from the start cell to the
// chest's cell, whatever the way.
namespace game {

struct Equation {
  int a = 0, b = 0, c = 0, d = 0;
  friend bool operator==(const Equation&, const Equation&) = default;
};

// The equation a level is laid out with, for its solution `x`: the x terms differ by the
// rows from the start down to the chest, the constants by the columns from the chest left
// to the start, so that the presses that carry the piece there are the ones that solve it.
Equation equationFor(const Level& level, int x);

// After a press of `press` with that step: up and down add
// and take x terms, right and left add and take from the constants, on both sides. The
// arithmetic wraps rather than overflowing; no level comes near it.
Equation afterPress(Equation e, Press press, int step);

// x = d, whatever d is: a = 1, b = 0 and c = 0.
bool isSolved(const Equation& e);

// As the screen shows it: "5x+2=4x+8". The screen draws each hyphen as a minus sign; the
// text keeps the hyphen, which the commands print and outside tools read.
std::string equationText(const Equation& e);
// One side, x part then constant part: "2x+3", "-x", "5", "0".
std::string equationSide(int k, int m);

// A side's two terms as it writes them: the x term ("2x", "x", "-x") and the number after
// it, with the sign that joins it ("+3", "-3"; "5" with no x term before it). A term of 0 is
// not written (""), but for a side of nothing but 0, whose number is "0".
struct SideTerms {
  std::string x, number;
};
SideTerms sideTerms(int k, int m);
// An x term of coefficient k as a side writes it: "2x", "x", "-x", "-2x"; "" for 0.
std::string xTerm(int k);

}  // namespace game
