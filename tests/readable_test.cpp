// What a screen reader is given of the game's screens: the words on them, said politely or at
// once, and the buttons by what they do, none that a shown panel covers.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "content/home_scene.hpp"
#include "game/levels/builtin_levels.hpp"
#include "game_fixture.hpp"
#include "platform/readable.hpp"

namespace {

namespace names = content::names;
using platform::Speech;

struct Readable : GameFixture {
  platform::ReadableScene read() { return platform::readScene(scene()); }

  std::vector<std::string> said(Speech how) {
    std::vector<std::string> out;
    for (const platform::ReadLine& line : read().lines)
      if (line.speech == how) out.push_back(line.text);
    return out;
  }
  bool says(Speech how, const std::string& words) {
    const std::vector<std::string> all = said(how);
    return std::find(all.begin(), all.end(), words) != all.end();
  }
  // The names of the controls a reader reaches, in the scene's order.
  std::vector<std::string> controls() {
    std::vector<std::string> out;
    for (const platform::ReadControl& c : read().controls)
      if (!c.covered) out.push_back(c.name);
    return out;
  }
  std::string label(const char* button) { return object(button).findChild("Label")->require<platform::Text>().text; }
};

// Level 12 (fewest presses ULLLDUDLDR): the level and the equation are said; each button is
// named by what it does and the step it takes; a press says its step once for both sides,
// the hint says its press in words, and the win its words at once.
TEST_F(Readable, TheGameScreenSaysItsLevelEquationStepsHintAndWin) {
  openGame();
  goToLevel(12);
  EXPECT_TRUE(says(Speech::Polite, "Level 12"));
  EXPECT_TRUE(says(Speech::Polite, message())) << message();
  EXPECT_TRUE(said(Speech::Urgent).empty());
  const std::vector<std::string> expected{"Up, " + label(names::kUp),     "Down, " + label(names::kDown),
                                          "Left, " + label(names::kLeft), "Right, " + label(names::kRight),
                                          "Back",                         "Retry",
                                          "Hint",                         "Help",
                                          "Home"};
  EXPECT_EQ(controls(), expected);

  click(names::kHint);
  runner.frame();
  EXPECT_TRUE(says(Speech::Polite, "Hint: press Up"));
  ASSERT_EQ(label(names::kUp), "+1x");
  press('U');
  EXPECT_TRUE(says(Speech::Polite, "+x on both sides")) << "as the equation writes a coefficient of 1";
  EXPECT_TRUE(says(Speech::Polite, message())) << "the equation as it now reads: " << message();
  EXPECT_FALSE(says(Speech::Polite, "Hint: press Up")) << "a hint taken is not said on";

  for (char letter : std::string("LLLDUDLDR")) press(letter);
  runner.frames(2);
  const std::vector<std::string> urgent = said(Speech::Urgent);
  ASSERT_EQ(urgent.size(), 1u);
  EXPECT_EQ(urgent[0], "x is " + std::to_string(equation().getD()) + "!");
}

// A way that ends is said at once.
TEST_F(Readable, AnEndIsSaidAtOnce) {
  openGame();
  goToLevel(1);
  press('U');  // level 1 has a wall above the start
  const std::vector<std::string> urgent = said(Speech::Urgent);
  ASSERT_EQ(urgent.size(), 1u);
  EXPECT_NE(urgent[0].find("Wall"), std::string::npos) << urgent[0];
}

// With the help shown, only the help is read and only its close button reached; the home
// screen's new version, once there, is a button like the others.
TEST_F(Readable, AShownPanelCoversWhatLiesUnderIt) {
  openGame();
  click(names::kHelp);
  runner.frame();
  EXPECT_EQ(controls(), std::vector<std::string>{"Close"});
  EXPECT_FALSE(says(Speech::Polite, levelLabel())) << "the level label lies under the help";
  EXPECT_TRUE(says(Speech::Polite, "Walls stop you: try again."));

  runner.engine().loadSceneNow("Home_Scene");
  runner.frame();
  const std::vector<std::string> home{"Play", "How to play", "Find us on Facebook"};
  EXPECT_EQ(controls(), home);
  runner.device().updateWaiting = true;
  runner.frame();
  std::vector<std::string> withUpdate = home;
  withUpdate.push_back("A new version is ready");
  EXPECT_EQ(controls(), withUpdate);
  click(content::home_names::kUpdate);
  EXPECT_EQ(runner.device().updatesApplied, 1);
}

}  // namespace
