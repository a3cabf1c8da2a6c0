/*
 * Holds the fifty built-in levels to rules that span the whole list, then compares some of them
 * with values written out here. The fixture builds the list once, and the tests fetch records from
 * it by the player's level number and only read them, so they can run in any order. Loops put the
 * level in a trace, because a failed check inside would not otherwise say which level it was
 * about. Cells are numbered row by row, eight to a row and from 0: cell 34 is 4 * 8 + 2, so row 4,
 * column 2.
 */
#include "game/levels/builtin_levels.hpp"

#include <gtest/gtest.h>

#include "game/levels/level.hpp"
#include "game/rules/tiles.hpp"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "game/levels/cell_codes.hpp"
#include "game/levels/level_record.hpp"

namespace {

class BuiltinLevelsTest : public ::testing::Test {
 protected:
  // The local static is filled at the first call and lives until the program ends, so the
  // references that level() hands out stay good from one test to the next.
  static const std::vector<LevelRecord>& levels() {
    static const std::vector<LevelRecord> all = builtinLevels();
    return all;
  }
  // Level n as the player counts it.
  static const LevelRecord& level(int n) { return levels().at(static_cast<std::size_t>(n - 1)); }

  // Compares raw cell codes over the whole map; a code that does not occur gives 0, which the
  // tests for absent pieces rely on.
  static int count(const LevelRecord& r, int code) {
    const std::vector<int>& map = r.getIntList("map");
    return static_cast<int>(std::count(map.begin(), map.end(), code));
  }
};

TEST_F(BuiltinLevelsTest, FiftyWellFormedRecords) {
  // An assertion rather than an expectation: with a shorter list, level(n) below would throw from
  // at() instead of reporting the wrong size.
  ASSERT_EQ(levels().size(), 50u);
  ASSERT_EQ(kBuiltinLevelCount, 50);
  for (int n = 1; n <= 50; ++n) {
    SCOPED_TRACE("level " + std::to_string(n));
    const LevelRecord& r = level(n);
    // Vectors compare element by element, so the order of the keys is pinned as well as their
    // names, and an extra key fails too.
    EXPECT_EQ(r.keys(), (std::vector<std::string>{"map", "startPoint", "endPoint", "steps",
                                                  "showArrows", "buttonDisplay", "showChestBox"}));
    const std::vector<int>& map = r.getIntList("map");
    // Has to stop the test on failure, since start and end index into this map further down.
    ASSERT_EQ(map.size(), 64u);
    EXPECT_NO_THROW(game::levelOf(r));
    int start = r.getInt("startPoint");
    int end = r.getInt("endPoint");
    // The range is settled before the two lookups below: a negative cell cast to size_t would
    // become a huge index, far outside the map.
    ASSERT_TRUE(start >= 0 && start < 64 && end >= 0 && end < 64) << start << " " << end;
    EXPECT_NE(start, end);
    EXPECT_EQ(map[static_cast<std::size_t>(start)], kEmpty) << "start cell " << start;
    EXPECT_EQ(map[static_cast<std::size_t>(end)], kEmpty) << "end cell " << end;

    const std::vector<int>& steps = r.getIntList("steps");
    ASSERT_EQ(steps.size(), 4u);
    for (int s : steps) EXPECT_TRUE(s >= 1 && s <= 3) << "step count " << s;
  }
}

TEST_F(BuiltinLevelsTest, DisplaySwitchesFollowTheLevelGroups) {
  for (int n = 1; n <= 50; ++n) {
    SCOPED_TRACE("level " + std::to_string(n));
    const LevelRecord& r = level(n);
    const LevelRecord& buttons = r.getRecord("buttonDisplay");
    // With showAll on for 1 to 45, these two lists share out 46 to 50, so exactly one of the three
    // button switches is on in each level.
    bool onlyLeftRight = n == 46 || n == 47 || n == 49;
    bool onlyUpDown = n == 48 || n == 50;
    EXPECT_TRUE(r.getBool("showArrows"));
    EXPECT_EQ(buttons.getBool("showAll"), n <= 45);
    EXPECT_EQ(buttons.getBool("showUpDown"), onlyUpDown);
    EXPECT_EQ(buttons.getBool("showLeftRight"), onlyLeftRight);
    EXPECT_EQ(r.getBool("showChestBox"), n <= 11 || n == 46 || n == 47);
  }
}

TEST_F(BuiltinLevelsTest, BlackHolesAndBlueYSpheresNowhereTrapsOnlyInTheLastFive) {
  for (int n = 1; n <= 50; ++n) {
    SCOPED_TRACE("level " + std::to_string(n));
    EXPECT_EQ(count(level(n), kBlackhole), 0);
    EXPECT_EQ(count(level(n), kBlueYSphere), 0);
    if (n <= 45) {
      EXPECT_EQ(count(level(n), kTrap), 0);
    } else {
      // Asks for at least one trap only; exact numbers for levels 47 and 50 are in
      // CountedPiecesOfNamedLevels.
      EXPECT_GT(count(level(n), kTrap), 0);
    }
  }
}

// Hand-copied rows of the design table, checked against what the game builds.
TEST_F(BuiltinLevelsTest, SampleLevelsFieldByField) {
  // One level as literal values. start and end are cell numbers, and map has one character a cell
  // with a space between rows: level 25 starts at 35, row 4, column 3, which is a 0 in "E0000000".
  struct Row {
    int level, start, end;
    std::vector<int> steps;
    bool all, upDown, leftRight, chest;
    const char* map;
  };
  const std::vector<Row> rows = {
      {1,
       34,
       37,
       {1, 2, 1, 2},
       true,
       false,
       false,
       true,
       "44444444 44444444 44444444 44444444 44000044 44444444 44444444 44444444"},
      {25,
       35,
       14,
       {2, 1, 1, 2},
       true,
       false,
       false,
       false,
       "EEEEEEEE EE0I000E E00JQ00E E0000KL0 E0000000 E0EKL000 EEEQ0E0E EEEEEEEE"},
      {38,
       54,
       22,
       {1, 1, 1, 1},
       true,
       false,
       false,
       false,
       "MMMMMMMM MP00003M MP00QH0M M00QPPMM M0QRPMMM M00000PM MPG0Q00M MMMMMMMM"},
      {50,
       41,
       14,
       {2, 1, 1, 2},
       false,
       true,
       false,
       false,
       "CCCCCCCC C000V00C C0C300QC CV00VC0C C0003C0C C000000C CV0V000C CCCCCCCC"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE("level " + std::to_string(row.level));
    const LevelRecord& r = level(row.level);
    const LevelRecord& buttons = r.getRecord("buttonDisplay");
    EXPECT_EQ(r.getInt("startPoint"), row.start);
    EXPECT_EQ(r.getInt("endPoint"), row.end);
    EXPECT_EQ(r.getIntList("steps"), row.steps);
    EXPECT_TRUE(r.getBool("showArrows"));
    EXPECT_EQ(buttons.getBool("showAll"), row.all);
    EXPECT_EQ(buttons.getBool("showUpDown"), row.upDown);
    EXPECT_EQ(buttons.getBool("showLeftRight"), row.leftRight);
    EXPECT_EQ(r.getBool("showChestBox"), row.chest);
    // The map is turned back into text before comparing, so a mismatch prints as rows that can be
    // held against the table.
    EXPECT_EQ(encodeMapRows(r.getIntList("map")), row.map);
  }
}

TEST_F(BuiltinLevelsTest, FirstLevelIsAFourCellCorridor) {
  const std::vector<int>& map = level(1).getIntList("map");
  for (int i = 0; i < 64; ++i) {
    SCOPED_TRACE("cell " + std::to_string(i));
    // Cells 34 to 37 are columns 2 to 5 of row 4, the four zeros in "44000044"; every other cell
    // holds code 4.
    EXPECT_EQ(map[static_cast<std::size_t>(i)], i >= 34 && i <= 37 ? kEmpty : 4);
  }
}

TEST_F(BuiltinLevelsTest, CountedPiecesOfNamedLevels) {
  struct Case {
    int level, code, expected;
  };
  // Tallies over the whole map. Level 50's five traps, for example, are the five V in its rows in
  // the table above.
  const std::vector<Case> cases = {
      {25, kVariableBlockBTrigger, 2},
      {25, kVariableBlockB, 2},
      {25, kVariableBlockATrigger, 1},
      {31, kKey, 2},
      {31, kDoor, 2},
      {50, kTrap, 5},
      {47, kTrap, 7},
      {38, kZombieVertical, 1},
      {45, kZombieHorizonal, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("level " + std::to_string(c.level) + ", " + std::string(game::tileKind(c.code).slot));
    EXPECT_EQ(count(level(c.level), c.code), c.expected);
  }
}

TEST_F(BuiltinLevelsTest, LevelsSharingStartAndEndAreStillDifferentLevels) {
  for (auto [a, b] : {std::pair{26, 27}, std::pair{46, 47}}) {
    SCOPED_TRACE("levels " + std::to_string(a) + " and " + std::to_string(b));
    EXPECT_EQ(level(a).getInt("startPoint"), level(b).getInt("startPoint"));
    EXPECT_EQ(level(a).getInt("endPoint"), level(b).getInt("endPoint"));
    EXPECT_NE(level(a).getIntList("map"), level(b).getIntList("map"));
  }
  // Step counts are compared for this pair alone; for 46 and 47 the test demands only that the
  // maps differ.
  EXPECT_NE(level(26).getIntList("steps"), level(27).getIntList("steps"));
}

}  // namespace
