#include "game/equation/equation_manager.hpp"

namespace {
// Plain 32-bit arithmetic that wraps instead of overflowing; no level comes near it.
int wrapAdd(int x, int n) { return static_cast<int>(static_cast<std::uint32_t>(x) + static_cast<std::uint32_t>(n)); }
int wrapSub(int x, int n) { return static_cast<int>(static_cast<std::uint32_t>(x) - static_cast<std::uint32_t>(n)); }
}  // namespace

void Equation_Manager::setData(int a_, int b_, int c_, int d_) {
  a = a_;
  b = b_;
  c = c_;
  d = d_;
}

void Equation_Manager::add(int n) {
  b = wrapAdd(b, n);
  d = wrapAdd(d, n);
}

void Equation_Manager::sub(int n) {
  b = wrapSub(b, n);
  d = wrapSub(d, n);
}

void Equation_Manager::addx(int n) {
  a = wrapAdd(a, n);
  c = wrapAdd(c, n);
}

void Equation_Manager::subx(int n) {
  a = wrapSub(a, n);
  c = wrapSub(c, n);
}

std::string equationSide(int k, int m) {
  if (k == 0 && m == 0) return "0";
  std::string side;
  if (k == 1)
    side = "x";
  else if (k == -1)
    side = "-x";
  else if (k != 0)
    side = std::to_string(k) + "x";
  // A negative constant brings its own minus sign; a positive one is joined to an x term
  // by "+" and stands alone without it.
  if (m < 0)
    side += std::to_string(m);
  else if (m > 0)
    side += (k != 0 ? "+" : "") + std::to_string(m);
  return side;
}

std::string Equation_Manager::getEquation() const { return equationSide(a, b) + "=" + equationSide(c, d); }

bool Equation_Manager::isEquationSolved() const { return a == 1 && b == 0 && c == 0; }
