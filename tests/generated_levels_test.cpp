/*
 * Plays past level 50 and checks the generated levels three ways: against what the screen shows,
 * against themselves after going back and forth, and against the levels drawn separately from the
 * same seed. The fixture's tests move on with lextLevel() and let the board come to rest with
 * settle() before they read the tiles and buttons. A level's record sits at its number less one,
 * so level 51 is levels()[50]. The seeded test builds its own runner for each case, so no case
 * sees another's levels or random draws.
 */
#include <gtest/gtest.h>

#include "app/game_setup.hpp"
#include "app/game_view.hpp"
#include "game/generator/level_draw.hpp"
#include "game/generator/shortest_path.hpp"
#include "game/levels/cell_codes.hpp"
#include "game_fixture.hpp"

namespace {

using platform::Vec3;

// The opened game has to stand on level 50, since the first lextLevel() of each test here is
// expected to reach 51.
struct GeneratedLevels : GameFixture {
  void SetUp() override { openGame(); }
};

TEST_F(GeneratedLevels, PastLevel50ALevelIsGeneratedWithAllFourButtonsInTheirPlaces) {
  // Level 50 shows only up and down, so the four buttons expected below prove that the new level
  // switched left and right on.
  ASSERT_EQ(buttons(), "UD");
  controller().lextLevel();
  settle();
  EXPECT_EQ(controller().getCurrentLevel(), 51);
  EXPECT_EQ(levelLabel(), "Level 51");
  // Stops the test here if no record was added, because levels()[50] below would then read past
  // the end.
  ASSERT_EQ(controller().levels().size(), 51u);
  EXPECT_EQ(buttons(), "UDLR");
  EXPECT_EQ(object(content::names::kUp).position(), Vec3(-300, -520, 0));
  EXPECT_EQ(object(content::names::kDown).position(), Vec3(-100, -520, 0));
  EXPECT_EQ(object(content::names::kLeft).position(), Vec3(100, -520, 0));
  EXPECT_EQ(object(content::names::kRight).position(), Vec3(300, -520, 0));

  const LevelRecord& record = controller().levels()[50];
  EXPECT_FALSE(record.getBool("showChestBox"));
  EXPECT_FALSE(object(content::names::kChest).require<platform::Image>().enabled);
  EXPECT_EQ(piece().object().position(), tile(record.getInt("startPoint")).position());
  EXPECT_EQ(object(content::names::kChest).position(), tile(record.getInt("endPoint")).position());
  // The first step belongs to the up button. Its label keeps the digit even for 1: a step of 1
  // reads "+1x".
  const auto& steps = record.getIntList("steps");
  EXPECT_EQ(object(content::names::kUp).findChild("Label")->require<platform::Text>().text,
            "+" + std::to_string(steps[0]) + "x");
}

TEST_F(GeneratedLevels, GoingDownAndUpAgainLaysOutTheSameGeneratedLevel) {
  controller().lextLevel();
  settle();
  // A copy, not a reference: the comparison after the return must be with the record as first
  // generated, whatever happens to the stored one meanwhile.
  const LevelRecord generated = controller().levels()[50];
  std::string board = encodeMapRows(generated.getIntList("map"));

  click(content::names::kPrevious);
  settle();
  EXPECT_EQ(controller().getCurrentLevel(), 50);
  EXPECT_EQ(buttons(), "UD");
  controller().lextLevel();
  settle();
  EXPECT_EQ(controller().getCurrentLevel(), 51);
  ASSERT_EQ(controller().levels().size(), 51u) << "no second record";
  EXPECT_EQ(controller().levels()[50], generated);
  std::vector<int> shown;
  // A tile carries a tag and the map a number, so both are reduced to filled or empty before they
  // are compared: codes 0, 3, 0 become 0, 1, 0.
  for (int i = 0; i < 64; ++i) shown.push_back(tile(i).tag().empty() ? 0 : 1);
  std::vector<int> expected;
  for (int c : generated.getIntList("map")) expected.push_back(c == 0 ? 0 : 1);
  EXPECT_EQ(shown, expected) << board;
  EXPECT_EQ(buttons(), "UDLR") << "a level that offers all four shows all four, whatever level 50 left";
}

TEST_F(GeneratedLevels, LevelsUpTo60AreGeneratedAndThenTheFinishSceneLoads) {
  for (int level = 51; level <= 60; ++level) {
    controller().lextLevel();
    settle();
    ASSERT_EQ(controller().getCurrentLevel(), level);
    ASSERT_EQ(controller().levels().size(), std::size_t(level));
  }
  // Makes the redo count 1, so that the 0 expected after the next lextLevel() shows a real reset.
  click(content::names::kRetry);
  settle();
  EXPECT_EQ(controller().getRedosCount(), 1);
  // No settle() here: the count must be reset within the call itself, while level 60 is still on
  // screen, and the scene changes only with the next frame.
  controller().lextLevel();
  EXPECT_EQ(controller().getRedosCount(), 0) << "reset before the finish";
  EXPECT_EQ(levelLabel(), "Level 60");
  runner.frame();
  EXPECT_EQ(scene().name(), "Finish_Scene");
  for (auto& line : runner.logLines()) EXPECT_EQ(line.rfind("error", 0), std::string::npos) << line;
}

// `xmarks --level N --seed S` for N past 50: the game reaches N as after each win, and its
// levels are those `xmarks generate --seed S` lists, the first being 51, whatever each lay-out
// draws for its equation.
TEST(GeneratedLevelsFromASeed, LevelsFrom51OnAreTheOnesGenerateListsForTheSeed) {
  struct Case {
    int level;
    std::uint32_t seed;
  };
  for (const Case c : {Case{51, 7}, Case{54, 7}, Case{60, 2024}}) {
    platform::headless::Runner runner;
    runner.engine().random().seed(99);  // the game's own draws: another stream than the levels'
    content::registerScenes(runner.engine());
    runner.engine().loadSceneNow("Game_Scene");
    ASSERT_TRUE(app::stepUpToLevel(runner.engine(), c.level, c.seed)) << "level " << c.level;
    app::GameView view(runner);
    EXPECT_EQ(view.level(), c.level);
    EXPECT_EQ(view.levelLabel(), "Level " + std::to_string(c.level));
    const std::vector<LevelRecord>& levels = view.controller()->levels();
    ASSERT_EQ(levels.size(), std::size_t(c.level));
    // One stream serves all the levels of a case, so each level depends on the draws before it.
    // For level 54 the loop must draw 51, 52 and 53 first, even though the game is only shown at
    // 54.
    platform::Random listed(c.seed);
    platform::Log quiet;
    ShortestPath::AStar astar;
    for (int n = 51; n <= c.level; ++n) {
      const LevelRecord expected = makeGeneratedRecord(drawLevel(listed, quiet, astar));
      const LevelRecord& got = levels[std::size_t(n - 1)];
      for (const char* key : {"map", "steps"})
        EXPECT_EQ(got.getIntList(key), expected.getIntList(key)) << "level " << n << " of seed " << c.seed << ": " << key;
      for (const char* key : {"startPoint", "endPoint"})
        EXPECT_EQ(got.getInt(key), expected.getInt(key)) << "level " << n << " of seed " << c.seed << ": " << key;
    }
    EXPECT_TRUE(view.laidOut()) << "level " << c.level << " is ready for its first press";
  }
}

}  // namespace
