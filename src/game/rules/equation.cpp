/*
 * Builds a level's equation, steps it with each press, tests it for the solved form and writes it
 * as text. The text path runs from equationText through equationSide and sideTerms to xTerm.
 * Nothing here keeps state, so a result depends on its arguments alone.
 */
#include "game/rules/equation.hpp"

#include <cstdint>

namespace game {

namespace {
// Unsigned arithmetic wraps modulo 2^32, where a signed overflow would be undefined.
int wrapAdd(int x, int n) { return static_cast<int>(static_cast<std::uint32_t>(x) + static_cast<std::uint32_t>(n)); }
int wrapSub(int x, int n) { return static_cast<int>(static_cast<std::uint32_t>(x) - static_cast<std::uint32_t>(n)); }
}  // namespace

// Cells count along rows of 8. From start 10 (row 1, column 2) to end 28 (row 3, column 4) with x
// = 5 this gives 3x-2=2x+3; two downs and two rights of step 1 leave x=5.
Equation equationFor(const Level& level, int x) {
  const int deltaNumber = level.start % 8 - level.end % 8;
  const int deltaX = level.end / 8 - level.start / 8;
  return {deltaX + 1, deltaNumber, deltaX, deltaNumber + x};
}

Equation afterPress(Equation e, Press press, int step) {
  switch (press) {
    case Press::Up: e.a = wrapAdd(e.a, step), e.c = wrapAdd(e.c, step); break;
    case Press::Down: e.a = wrapSub(e.a, step), e.c = wrapSub(e.c, step); break;
    case Press::Left: e.b = wrapSub(e.b, step), e.d = wrapSub(e.d, step); break;
    case Press::Right: e.b = wrapAdd(e.b, step), e.d = wrapAdd(e.d, step); break;
  }
  return e;
}

bool isSolved(const Equation& e) { return e.a == 1 && e.b == 0 && e.c == 0; }

std::string xTerm(int k) {
  if (k == 0) return "";
  if (k == 1) return "x";
  if (k == -1) return "-x";
  return std::to_string(k) + "x";
}

SideTerms sideTerms(int k, int m) {
  if (k == 0 && m == 0) return {"", "0"};
  // A negative constant brings its own minus sign; a positive one is joined to an x term
  // by "+" and stands alone without it.
  std::string number;
  if (m < 0)
    number = std::to_string(m);
  else if (m > 0)
    number = (k != 0 ? "+" : "") + std::to_string(m);
  return {xTerm(k), number};
}

std::string equationSide(int k, int m) {
  const SideTerms terms = sideTerms(k, m);
  return terms.x + terms.number;
}

std::string equationText(const Equation& e) { return equationSide(e.a, e.b) + "=" + equationSide(e.c, e.d); }

}  // namespace game
