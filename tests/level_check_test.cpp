// The one check of what stands where on a level: what the game would play otherwise than
// its rules is refused with a teacher's reason wherever a level comes in; what it plays as
// the rules say is taken, and played so in the game without an error.
#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>
#include <variant>

#include "app/solver_commands.hpp"
#include "game/levels/builtin_levels.hpp"
#include "game/levels/cell_codes.hpp"
#include "game/levels/level.hpp"
#include "game/levels/level_check.hpp"
#include "game/levels/level_file.hpp"
#include "game/rules/tiles.hpp"
#include "game/solver/solver.hpp"
#include "game_fixture.hpp"

namespace {

constexpr const char* kOpen = "00000000 00000000 00000000 00000000 00000000 00000000 00000000 00000000";

LevelRecord recordOf(std::string_view rows, int start, int end) {
  return makeLevelRecord(decodeMapRows(rows), start, end, {1, 1, 1, 1}, true, true, false, false, true);
}

// The level as it stands, made past levelOf so that the check can be asked of any board.
game::Level levelOf(std::string_view rows, int start, int end) {
  return game::generatedLevel(decodeMapRows(rows), start, end, {1, 1, 1, 1});
}

// One level in a level file, as a teacher writes it.
std::string levelFile(std::string_view rows, int start, int end) {
  std::string map;
  for (int code : decodeMapRows(rows)) map += (map.empty() ? "" : ", ") + std::to_string(code);
  return R"({"levels": [{"map": [)" + map + R"(], "startPoint": )" + std::to_string(start) +
         R"(, "endPoint": )" + std::to_string(end) +
         R"(, "steps": [1, 1, 1, 1], "showArrows": true, "buttonDisplay": {"showAll": true, "showUpDown": false,)"
         R"( "showLeftRight": false}, "showChestBox": true}]})";
}

struct Refused {
  const char* name;
  const char* rows;
  int start, end;
  const char* said;
  bool neverWon;  // every attempt lost by the rules too: told as a level that cannot be won
};

// Each board as the game played it before it was refused: the error line, the win before
// any press, the buttons swapped under a piece that had not moved, the win after a failure.
const Refused kRefused[] = {
    {"a switch whose block is not on the board (the game stopped with an error on touching it)",
     "0I000000 00000000 00000000 00000000 00000000 00000000 00000000 00000000", 0, 2,
     "switch A has no block A to close (row 1, column 2)", false},
    {"the other switch, further in (the same error)",
     "00000000 00000000 0000K000 00000000 00000000 00000000 00000000 00000000", 16, 23,
     "switch B has no block B to close (row 3, column 5)", false},
    {"the start on the chest (won at once with no press, and posted)", kOpen, 5, 5,
     "the start and the chest are one cell (row 1, column 6)", false},
    {"the start on a trap (the buttons swapped before the first press)",
     "00000000 0V000000 00000000 00000000 00000000 00000000 00000000 00000000", 9, 12,
     "the start is on a trap (row 2, column 2)", false},
    {"the chest on a door (reached without the key: the failure, then the next level all the same)",
     "0G0H0000 00000000 00000000 00000000 00000000 00000000 00000000 00000000", 0, 3,
     "the chest is on a door (row 1, column 4)", false},
    {"the chest on a block its switch closes (the same)",
     "I0J00000 00000000 00000000 00000000 00000000 00000000 00000000 00000000", 1, 2,
     "the chest is on block A (row 1, column 3)", false},
    {"the chest on a key (\"Got key!\" where the win is said)",
     "00G00000 00000000 00000000 00000000 00000000 00000000 00000000 00000000", 0, 2,
     "the chest is on a key (row 1, column 3)", false},
    {"the start on a wall (bumped into it on every lay-out)",
     "10000000 00000000 00000000 00000000 00000000 00000000 00000000 00000000", 0, 2,
     "the start is on a wall (row 1, column 1)", true},
    {"the start on a bomb", "00000000 00000000 00000000 00000000 00000000 00000000 00000000 00000003", 63, 60,
     "the start is on a bomb (row 8, column 8)", true},
    {"the start on a zombie", "S0000000 00000000 00000000 00000000 00000000 00000000 00000000 00000000", 0, 2,
     "the start is on a zombie (row 1, column 1)", true},
    {"the start on a door", "H0000000 00000000 00000000 00000000 00000000 00000000 00000000 00000000", 0, 2,
     "the start is on a door (row 1, column 1)", true},
    {"the chest on a campfire (the win after the failure)",
     "00Q00000 00000000 00000000 00000000 00000000 00000000 00000000 00000000", 0, 2,
     "the chest is on a campfire (row 1, column 3)", true},
    {"the chest on a door with no key anywhere", "00H00000 00000000 00000000 00000000 00000000 00000000 00000000 00000000",
     0, 2, "the chest is on a door (row 1, column 3)", true},
};

TEST(LevelCheck, RefusesWhatTheGamePlaysOtherwiseThanItsRulesWithTheReasonAndItsPlace) {
  for (const Refused& c : kRefused) {
    SCOPED_TRACE(c.name);
    const std::optional<game::LevelFault> fault = game::levelFault(levelOf(c.rows, c.start, c.end));
    ASSERT_TRUE(fault.has_value());
    EXPECT_EQ(fault->text(), c.said);
    EXPECT_EQ(fault->neverWon, c.neverWon);

    const LevelRecord record = recordOf(c.rows, c.start, c.end);
    const auto entries = game::readLevelFileEntries(levelFile(c.rows, c.start, c.end), "lesson.json");
    ASSERT_EQ(entries.size(), 1u);
    if (c.neverWon) {
      // Read as ever, and the solver agrees that nothing wins it.
      EXPECT_TRUE(std::holds_alternative<LevelRecord>(entries[0]));
      EXPECT_FALSE(solver::solve(game::levelOf(record), app::gameGeometry()).has_value());
      continue;
    }
    try {
      (void)game::levelOf(record);
      ADD_FAILURE() << "levelOf took it";
    } catch (const game::UnplayableLevel& e) {
      EXPECT_EQ(std::string(e.what()), c.said);
    }
    ASSERT_TRUE(std::holds_alternative<std::string>(entries[0]));
    EXPECT_EQ(std::get<std::string>(entries[0]), std::string("lesson.json: level 1: ") + c.said);
  }
  // A level made in code, which levelOf never saw, is told too rather than read past the board.
  const std::array<int, 64> open = decodeMapRows(kOpen);
  std::array<int, 64> badCode = open;
  badCode[9] = 32;
  for (const auto& [level, said] :
       {std::pair{game::generatedLevel(open, 64, 2, {1, 1, 1, 1}), "the start is off the board"},
        {game::generatedLevel(open, 0, -1, {1, 1, 1, 1}), "the chest is off the board"},
        {game::generatedLevel(badCode, 0, 2, {1, 1, 1, 1}), "a cell holds a code that names no tile"}}) {
    const std::optional<game::LevelFault> fault = game::levelFault(level);
    ASSERT_TRUE(fault.has_value()) << said;
    EXPECT_EQ(fault->text(), said);
  }
}

// Near misses of the refused boards, which the game plays as the rules say: each is won
// in the game by the solver's presses, with no error on the way.
TEST(LevelCheck, TakesWhatTheGamePlaysAsItsRulesSayAndTheGameWinsIt) {
  struct Taken {
    const char* name;
    const char* rows;
    int start, end;
  } const cases[] = {
      {"the start on a key", "G0H00000 00000000 00000000 00000000 00000000 00000000 00000000 00000000", 0, 3},
      {"the start on a switch", "I00J0000 00000000 00000000 00000000 00000000 00000000 00000000 00000000", 0, 16},
      {"the start on an open block", "J0I00000 00000000 00000000 00000000 00000000 00000000 00000000 00000000", 0, 16},
      {"the chest on a switch", "00I0J000 00000000 00000000 00000000 00000000 00000000 00000000 00000000", 0, 2},
      {"the chest on a trap", "00V00000 00000000 00000000 00000000 00000000 00000000 00000000 00000000", 0, 2},
      {"the chest on a block no switch closes", "00J00000 00000000 00000000 00000000 00000000 00000000 00000000 00000000",
       0, 2},
      {"the chest where a zombie is laid out", "00S00000 00000000 00000000 00000000 00000000 00000000 00000000 00000000",
       16, 2},
      {"a block without a switch", "0J000000 00000000 00000000 00000000 00000000 00000000 00000000 00000000", 0, 2},
      {"a door without a key", "00H00000 00000000 00000000 00000000 00000000 00000000 00000000 00000000", 0, 16},
      {"a key without a door", "0G000000 00000000 00000000 00000000 00000000 00000000 00000000 00000000", 0, 2},
      {"two keys", "0G0G0H00 00000000 00000000 00000000 00000000 00000000 00000000 00000000", 0, 6},
      {"two blocks of one letter", "0I0J0J00 00000000 00000000 00000000 00000000 00000000 00000000 00000000", 0, 6},
  };
  for (const Taken& c : cases) {
    SCOPED_TRACE(c.name);
    const LevelRecord record = recordOf(c.rows, c.start, c.end);
    const std::optional<game::LevelFault> fault = game::levelFault(game::levelOf(record));
    EXPECT_FALSE(fault.has_value()) << fault->text();
    const auto solution = solver::solve(game::levelOf(record), app::gameGeometry());
    ASSERT_TRUE(solution.has_value());

    struct Game : GameFixture {
      void TestBody() override {}
    } game;
    game.openOn(record);
    const app::PlayResult play = app::playSolution(game.runner, *solution);
    EXPECT_TRUE(play.won) << *solution << ": " << play.why;
    for (const std::string& line : game.runner.logLines()) EXPECT_EQ(line.rfind("error in ", 0), std::string::npos) << line;
  }
}

// The check knows the tiles by their codes; the rules' tile table says what each does. On
// the start and on the chest, every code is refused exactly where its rule ends an attempt
// (or, on the start, is a trap; on the chest, a key), and named by what it is.
TEST(LevelCheck, SaysOfEveryTileKindWhatTheRulesTileTableSays) {
  using game::TileRule;
  const auto nameOf = [](const game::TileKind& kind) -> std::string {
    if (kind.rule == TileRule::Trap) return "a trap";
    if (kind.tag == "Bomb") return "a bomb";
    if (kind.tag == "Blackhole") return "a black hole";
    if (kind.tag == "Campfire") return "a campfire";
    if (kind.tag == "Door") return "a door";
    if (kind.tag == "Key") return "a key";
    if (kind.tag == "Zombie") return "a zombie";
    return "a wall";
  };
  for (const game::TileKind& kind : game::tileKinds()) {
    SCOPED_TRACE(std::string(kind.slot));
    // Both blocks at the foot of the board, so that a switch has its block.
    std::array<int, 64> map{};
    map[60] = kVariableBlockA;
    map[61] = kVariableBlockB;
    map[0] = kind.code;
    const TileRule rule = kind.rule;
    const bool ends = rule == TileRule::Fails || rule == TileRule::Zombie || rule == TileRule::Door;

    const auto onStart = game::levelFault(game::generatedLevel(map, 0, 2, {1, 1, 1, 1}));
    EXPECT_EQ(onStart.has_value(), ends || rule == TileRule::Trap);
    if (onStart) {
      EXPECT_EQ(onStart->text(), "the start is on " + nameOf(kind) + " (row 1, column 1)");
      EXPECT_EQ(onStart->neverWon, ends);
    }
    const auto onChest = game::levelFault(game::generatedLevel(map, 2, 0, {1, 1, 1, 1}));
    EXPECT_EQ(onChest.has_value(), rule == TileRule::Fails || rule == TileRule::Door || rule == TileRule::Key);
    if (onChest) {
      EXPECT_EQ(onChest->text(), "the chest is on " + nameOf(kind) + " (row 1, column 1)");
    }
  }
}

TEST(LevelCheck, PassesEveryBuiltInLevel) {
  const std::vector<LevelRecord> levels = builtinLevels();
  for (std::size_t i = 0; i < levels.size(); ++i) {
    const std::optional<game::LevelFault> fault = game::levelFault(game::levelOf(levels[i]));
    EXPECT_FALSE(fault.has_value()) << "level " << i + 1 << ": " << fault->text();
  }
}

}  // namespace
