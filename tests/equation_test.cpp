/*
 * Checks how an equation ax+b=cx+d, held as four whole numbers, is written out and when it counts
 * as solved: first in a table of fixed states, then along a chain of moves on one object, where
 * each expected text rests on the moves before it.
 */
#include <gtest/gtest.h>

#include "game/equation/equation_manager.hpp"

namespace {

TEST(Equation, TextAndSolvedTestOfTheWorkedTable) {
  struct Case {
    int a, b, c, d;
    const char* text;
    bool solved;
  };
  // Solved means a=1, b=0 and c=0 with any d, so x=-3 is solved and 3x=-6 is not. Zero terms are
  // dropped from the text, and a side with no terms left reads 0.
  const Case cases[] = {
      {0, 0, 0, 0, "0=0", false},          {1, 0, 0, 7, "x=7", true},      {1, 0, 0, 0, "x=0", true},
      {2, 3, 1, -4, "2x+3=x-4", false},    {-1, -2, -3, 7, "-x-2=-3x+7", false},
      {0, 5, 0, 0, "5=0", false},          {0, -5, 2, 0, "-5=2x", false},  {3, 0, 0, -6, "3x=-6", false},
      {-4, 1, 0, 3, "-4x+1=3", false},     {1, 0, 1, 5, "x=x+5", false},   {1, -2, 0, 4, "x-2=4", false},
      {-2, 0, 2, -1, "-2x=2x-1", false},   {1, 0, 0, -3, "x=-3", true},
  };
  for (const Case& c : cases) {
    Equation_Manager e;
    e.setData(c.a, c.b, c.c, c.d);
    EXPECT_EQ(e.getEquation(), c.text) << c.a << " " << c.b << " " << c.c << " " << c.d;
    EXPECT_EQ(e.isEquationSolved(), c.solved) << c.text;
  }
  EXPECT_EQ(Equation_Manager{}.getEquation(), "0=0") << "a new equation";
}

TEST(Equation, MovesChangeBothSidesAlike) {
  Equation_Manager e;
  e.setData(1, -3, 0, 4);  // x-3=4
  e.add(2);
  EXPECT_EQ(e.getEquation(), "x-1=6");
  e.sub(1);
  EXPECT_EQ(e.getEquation(), "x-2=5");
  e.add(2);
  EXPECT_EQ(e.getEquation(), "x=7");
  EXPECT_TRUE(e.isEquationSolved());
  e.addx(2);
  EXPECT_EQ(e.getEquation(), "3x=2x+7");
  e.subx(-1);  // a negative amount works the other way
  EXPECT_EQ(e.getEquation(), "4x=3x+7");
  e.add(0);
  e.subx(0);
  EXPECT_EQ(e.getEquation(), "4x=3x+7");
  // At the start 1-0=1 and 4-(-3)=7, and the moves above must leave both differences as they were.
  EXPECT_EQ(e.getA() - e.getC(), 1) << "moves keep a - c";
  EXPECT_EQ(e.getD() - e.getB(), 7) << "and d - b";
}

}  // namespace
