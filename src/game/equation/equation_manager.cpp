/*
 * Holds the four numbers of the equation on screen and leaves stepping, wording and the win test
 * to the shared rules.
 */
#include "game/equation/equation_manager.hpp"

void Equation_Manager::setData(int a_, int b_, int c_, int d_) {
  a = a_;
  b = b_;
  c = c_;
  d = d_;
}

// Each press is the rules' own step (game/rules/equation.hpp), on both sides at once.
void Equation_Manager::press(game::Press which, int n) {
  const game::Equation e = game::afterPress({a, b, c, d}, which, n);
  setData(e.a, e.b, e.c, e.d);
}

// The step is handed on as given, without a minus for left or down: the press alone tells the
// direction.
void Equation_Manager::add(int n) { press(game::Press::Right, n); }
void Equation_Manager::sub(int n) { press(game::Press::Left, n); }
void Equation_Manager::addx(int n) { press(game::Press::Up, n); }
void Equation_Manager::subx(int n) { press(game::Press::Down, n); }

std::string Equation_Manager::getEquation() const { return game::equationText({a, b, c, d}); }

bool Equation_Manager::isEquationSolved() const { return game::isSolved({a, b, c, d}); }
