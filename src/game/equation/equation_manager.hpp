#pragma once

#include <cstdint>
#include <string>

#include "game/rules/equation.hpp"
#include "platform/behaviour.hpp"

// The equation a·x + b = c·x + d on screen. Every move adds the same amount to both sides,
// so a move never changes the solution; the level is won by steering it into x = d.
class Equation_Manager : public platform::Behaviour {
 public:
  void setData(int a, int b, int c, int d);
  void add(int n);   // right: both constants grow
  void sub(int n);   // left: both constants shrink
  void addx(int n);  // up: both x terms grow
  void subx(int n);  // down: both x terms shrink

  std::string getEquation() const;
  // x = d, whatever d is: a = 1, b = 0 and c = 0.
  bool isEquationSolved() const;

  int getA() const { return a; }
  int getB() const { return b; }
  int getC() const { return c; }
  int getD() const { return d; }

 private:
  void press(game::Press which, int n);

  int a = 0;
  int b = 0;
  int c = 0;
  int d = 0;
};

