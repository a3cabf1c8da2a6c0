/*
 * Checks how the runs found round a start and an end cell become four step lengths, given in the
 * order up, down, left, right. Boards are written as eight rows of eight characters, where 0 is a
 * free cell and another character an obstacle. The tests go from the parts to the whole: the code
 * for a cell's single open side, the choice of steps that such cells can turn the other way, and
 * the cutting of long steps. The log tests then compare the text of that choice line by line, so
 * wording and order there are part of what must hold.
 */
#include "game/generator/step_choice.hpp"

#include <gtest/gtest.h>

#include "boards.hpp"

#include <array>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "game/generator/blocked_map.hpp"
#include "game/levels/cell_codes.hpp"
#include "platform/log.hpp"

namespace {


// (0, 0) open only to the right, (0, 7) only to the left.
constexpr std::string_view kTopCornersShut =
    "00000000 "
    "10000001 "
    "00000000 "
    "00000000 "
    "00000000 "
    "00000000 "
    "00000000 "
    "00000000";

// (0, 0) open only downward, (7, 0) only upward.
constexpr std::string_view kLeftCornersShut =
    "01000000 "
    "00000000 "
    "00000000 "
    "00000000 "
    "00000000 "
    "00000000 "
    "00000000 "
    "01000000";

// Both cells are free on four sides on the boards used here, so they raise no flag. A case that
// wants a flag puts a shut corner in place of one of them.
constexpr std::array<int, 2> kMiddle = {3, 3};
constexpr std::array<int, 2> kOtherMiddle = {4, 4};

// Writes the steps in their own order, so a failure reading [1, 1, 2, 3] means up 1, down 1, left
// 2, right 3.
std::string show(const std::array<int, 4>& steps) {
  std::string out = "[";
  for (int k = 0; k < 4; ++k) {
    if (k > 0) out += ", ";
    out += std::to_string(steps[k]);
  }
  return out + "]";
}

// The result names the one open side: 1 up, 2 right, 3 down, 4 left, and 0 when two or more are
// open. The edge of the board counts as closed. A cell walled in on four sides also gives 4, so
// this number does not tell it from a cell open only to the left.
TEST(StepChoiceTest, CheckSurrounding) {
  struct Case {
    const char* name;
    std::string_view rows;
    // x is the row and y the column: (0, 7) is the top right corner and (7, 0) the bottom left
    // one.
    int x, y;
    int expected;
  };
  const Case cases[] = {
      {"corner with its right neighbour taken: only down open", kLeftCornersShut, 0, 0, 3},
      {"bottom corner with its right neighbour taken: only up open", kLeftCornersShut, 7, 0, 1},
      {"corner with the cell below taken: only right open", kTopCornersShut, 0, 0, 2},
      {"right corner with the cell below taken: only left open", kTopCornersShut, 0, 7, 4},
      {"free corner: two sides open", kOpenBoard, 0, 0, 0},
      {"free middle cell", kOpenBoard, 3, 3, 0},
      {"walled in on four sides",
       "00000000 00000000 00010000 00101000 00010000 00000000 00000000 00000000", 3, 3, 4},
      {"open only to the left",
       "00000000 00000000 00010000 00001000 00010000 00000000 00000000 00000000", 3, 3, 4},
      {"open only upward",
       "00000000 00000000 00000000 00101000 00010000 00000000 00000000 00000000", 3, 3, 1},
      {"open only to the right",
       "00000000 00000000 00010000 00100000 00010000 00000000 00000000 00000000", 3, 3, 2},
      {"open only downward",
       "00000000 00000000 00010000 00101000 00000000 00000000 00000000 00000000", 3, 3, 3},
      {"open up and down", "00000000 00000000 00000000 00101000 00000000 00000000 00000000 00000000", 3, 3, 0},
      {"any code counts as an obstacle",
       "00000000 00000000 000V0000 00T0P000 00000000 00000000 00000000 00000000", 3, 3, 3},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(checkSurrounding(c.x, c.y, board(c.rows)), c.expected) << c.name;
  }
}

// Rows and columns are settled apart from each other, by the shortest run on each axis. When both
// directions tie at 2, one side keeps 2 and the other comes out as 1. A side without a run gets 1,
// and no expected step is ever 0.
TEST(StepChoiceTest, ChooseSteps) {
  struct Case {
    const char* name;
    std::string_view rows;
    std::array<int, 2> start, end;
    // The last two numbers of an entry are the ones these cases turn on: the run's length, then
    // its direction. In rowArray 1 is right and 2 is left; in colArray 1 is down and 2 is up.
    std::vector<RunEntry> rowArray, colArray;
    std::array<int, 4> expected;  // up, down, left, right
  };
  // The tie cases use the same two runs, right 2 and left 2. Without a flag the first entry wins
  // and gives left 1, right 2; with moveRight set by either the start or the end cell the result
  // turns round to left 2, right 1.
  const Case cases[] = {
      {"one row run of 6 to the right, halved to 3", kOpenBoard, kMiddle, kOtherMiddle, {{0, 0, 6, 6, 1}}, {},
       {1, 1, 1, 3}},
      {"detour round the wall: up lowered to 0 and raised to 1",
       kOpenBoard, kMiddle, kOtherMiddle,
       {{1, 3, 4, 1, 1}, {3, 4, 5, 1, 1}, {5, 3, 5, 2, 2}},
       {{3, 0, 1, 1, 1}, {4, 1, 3, 2, 1}, {5, 3, 5, 2, 1}, {3, 4, 5, 1, 2}},
       {1, 1, 2, 1}},
      {"equal runs both ways, no flags: the first decides", kOpenBoard, kMiddle, kOtherMiddle,
       {{0, 0, 2, 2, 1}, {2, 3, 5, 2, 2}}, {}, {1, 1, 1, 2}},
      {"equal runs both ways, moveRight: left takes its run", kTopCornersShut, {0, 0}, kOtherMiddle,
       {{0, 0, 2, 2, 1}, {2, 3, 5, 2, 2}}, {}, {1, 1, 2, 1}},
      {"equal runs both ways, moveLeft: right takes its run", kTopCornersShut, {0, 7}, kOtherMiddle,
       {{0, 0, 2, 2, 1}, {2, 3, 5, 2, 2}}, {}, {1, 1, 1, 2}},
      {"moveRight set at the end cell", kTopCornersShut, kOtherMiddle, {0, 0},
       {{0, 0, 2, 2, 1}, {2, 3, 5, 2, 2}}, {}, {1, 1, 2, 1}},
      {"moveRight and moveLeft: moveRight decides", kTopCornersShut, {0, 7}, {0, 0},
       {{0, 0, 2, 2, 1}, {2, 3, 5, 2, 2}}, {}, {1, 1, 2, 1}},
      {"moveRight, no run to the left: left 1", kTopCornersShut, {0, 0}, kOtherMiddle, {{0, 0, 3, 3, 1}}, {},
       {1, 1, 1, 3}},
      {"moveRight, no run to the left, right run 1: lowered to 0 and raised to 1", kTopCornersShut, {0, 0},
       kOtherMiddle, {{0, 0, 1, 1, 1}}, {}, {1, 1, 1, 1}},
      {"equal column runs, no flags: the first (down) decides", kOpenBoard, kMiddle, kOtherMiddle, {},
       {{2, 0, 2, 2, 1}, {4, 3, 5, 2, 2}}, {1, 2, 1, 1}},
      {"equal column runs, moveUp: down takes its run", kLeftCornersShut, {7, 0}, kOtherMiddle, {},
       {{4, 3, 5, 2, 2}, {2, 0, 2, 2, 1}}, {1, 2, 1, 1}},
      {"equal column runs, moveDown: up takes its run", kLeftCornersShut, {0, 0}, kOtherMiddle, {},
       {{2, 0, 2, 2, 1}, {4, 3, 5, 2, 2}}, {2, 1, 1, 1}},
      {"left 4 against right 3: left 2", kOpenBoard, kMiddle, kOtherMiddle, {{0, 0, 3, 3, 1}, {2, 0, 4, 4, 2}}, {},
       {1, 1, 2, 3}},
      {"left 5 against right 1: left 3", kOpenBoard, kMiddle, kOtherMiddle, {{0, 0, 1, 1, 1}, {2, 0, 5, 5, 2}}, {},
       {1, 1, 3, 1}},
      {"6 and 7 both give 3", kOpenBoard, kMiddle, kOtherMiddle, {{0, 0, 6, 6, 2}, {1, 0, 7, 7, 1}}, {},
       {1, 1, 3, 3}},
      {"up 7 against down 4: up 3, then down 2 against it", kOpenBoard, kMiddle, kOtherMiddle, {},
       {{0, 0, 7, 7, 2}, {1, 1, 5, 4, 1}}, {3, 2, 1, 1}},
      {"the shortest run decides, not the first", kOpenBoard, kMiddle, kOtherMiddle,
       {{0, 0, 3, 3, 1}, {1, 0, 2, 2, 2}, {2, 0, 2, 2, 1}}, {}, {1, 1, 2, 1}},
      {"the smallest run of each side counts", kOpenBoard, kMiddle, kOtherMiddle,
       {{0, 0, 3, 3, 1}, {1, 0, 2, 2, 2}, {2, 0, 3, 3, 2}, {3, 0, 5, 5, 1}}, {}, {1, 1, 2, 3}},
      {"no runs at all", kOpenBoard, kMiddle, kOtherMiddle, {}, {}, {1, 1, 1, 1}},
  };
  for (const Case& c : cases) {
    platform::Log quiet;
    auto steps = chooseSteps(Runs{c.rowArray, c.colArray}, board(c.rows), c.start, c.end, quiet);
    EXPECT_EQ(steps, c.expected) << c.name << ": got " << show(steps);
  }
}

// A step is cut with an eye to the step opposite it, its partner. The partner matters for 4 and 5,
// which give 2 beside a 3 and otherwise 3, as in 5 against 1 giving 3 and 5 against 3 giving 2; 6
// and 7 give 3 with each partner tried.
TEST(StepChoiceTest, HalveStep) {
  struct Case {
    int value, partner, expected;
  };
  const Case cases[] = {
      {1, 1, 1}, {2, 3, 2}, {3, 3, 3},  // below 4 a step stays
      {4, 3, 2}, {4, 4, 3}, {4, 2, 3},  // 4 gives 3, or 2 next to a 3
      {5, 1, 3}, {5, 3, 2},             //
      {6, 3, 3}, {6, 1, 3}, {7, 3, 3}, {7, 2, 3},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(halveStep(c.value, c.partner), c.expected) << c.value << " against " << c.partner;
  }
  // Left 4 and right 4: left becomes 3, and right, compared with that 3, becomes 2.
  const int left = halveStep(4, 4);
  EXPECT_EQ(left, 3);
  // The second cut must see the first one's result. Cut against the untouched 4, right would be 3
  // as well.
  EXPECT_EQ(halveStep(4, left), 2);
}

// The start corner is open only to the right, which sets moveRight. The row line then has -1 for
// index and direction, since the flag and not a single entry decided, and the column line keeps 99
// because there are no column runs.
TEST(StepChoiceTest, LogWithAFlag) {
  auto sink = std::make_shared<platform::MemorySink>();
  platform::Log log(sink);
  chooseSteps(Runs{{{0, 0, 2, 2, 1}, {2, 3, 5, 2, 2}}, {}}, board(kTopCornersShut), {0, 0}, kOtherMiddle, log);
  const std::vector<std::string> expected = {
      "Starting Point Surrounding: 2",
      "Ending Point Surrounding: 0",
      "moveUp :0",
      "moveDown :0",
      "moveleft :0",
      "moveRight :1",
      "minRow:2;minRowIndex:-1;minRowDirection:-1;minRowOpposite:1",
      "minCol:99;minColIndex:-1;minColDirection:-1;minColOpposite:99",
  };
  EXPECT_EQ(sink->lines(), expected);
}

// Flags on the column axis leave the row axis alone: the row line still names entry 0 and its
// direction, while the column line has -1 for both.
TEST(StepChoiceTest, LogWithColumnFlagsOnly) {
  auto sink = std::make_shared<platform::MemorySink>();
  platform::Log log(sink);
  chooseSteps(Runs{{{0, 0, 6, 6, 1}}, {{3, 0, 1, 1, 1}, {4, 1, 3, 2, 1}, {5, 3, 5, 2, 1}, {3, 4, 5, 1, 2}}},
              board(kLeftCornersShut), {7, 0}, {0, 0}, log);
  const std::vector<std::string> expected = {
      "Starting Point Surrounding: 1",
      "Ending Point Surrounding: 3",
      "moveUp :1",
      "moveDown :1",
      "moveleft :0",
      "moveRight :0",
      // The steps before they are cut: right 6 is logged as it was chosen.
      "minRow:6;minRowIndex:0;minRowDirection:1;minRowOpposite:1",
      "minCol:1;minColIndex:-1;minColDirection:-1;minColOpposite:1",
  };
  EXPECT_EQ(sink->lines(), expected);
}

// A direction of -1 is neither of the two that an entry may have, so the call must throw instead
// of picking a side.
TEST(StepChoiceTest, RunsWithoutADirectionAreRefused) {
  platform::Log quiet;
  EXPECT_THROW(chooseSteps(Runs{{{0, 0, 2, 2, -1}}, {}}, board(kOpenBoard), kMiddle, kOtherMiddle, quiet),
               std::invalid_argument);
}

}  // namespace
