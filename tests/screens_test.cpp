/*
 * Plays the name, home, finish and game screens in the headless backend by clicks and typed text,
 * then checks which scene is open, the name held, the sounds, the pages opened and the scores
 * sent. Scenes must be registered before the first one loads, and input takes effect on a frame,
 * so the helpers run one after loading or clicking. The name lives in GlobalData::user_name, a
 * static that outlasts scenes and tests, so it is cleared around each test of the fixture and
 * after each replay. The last tests run the replay command in the same process and compare its
 * output with and without a name.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "app/replay.hpp"
#include "content/finish_scene.hpp"
#include "content/game_scene.hpp"
#include "content/home_scene.hpp"
#include "content/name_scene.hpp"
#include "content/scenes.hpp"
#include "game/board/game_controller2.hpp"
#include "game/player/player_controller.hpp"
#include "game/screens/global_data.hpp"
#include "game/screens/home_controller.hpp"
#include "game/screens/white_space.hpp"
#include "platform/engine.hpp"
#include "platform/headless/headless.hpp"

namespace {

namespace home = content::home_names;
namespace entry = content::name_names;

// White space between words stays as typed, even the wide kind, and a text of nothing but white
// space becomes empty, which is what the name screen refuses.
TEST(WhiteSpace, TrimsUnicodeWhiteSpaceAtBothEndsAndNothingElse) {
  const std::pair<std::string, std::string> cases[] = {
      {"  Ann  ", "Ann"},
      {"\t\r\nAnn Lee\v\f", "Ann Lee"},
      {"\u3000名前\u3000", "名前"},
      {"\u00a0Zoë\u00a0", "Zoë"},
      {"\u0085\u1680\u2000\u200a\u2028\u2029\u202f\u205f Jo", "Jo"},
      {"Ann \u3000 Lee", "Ann \u3000 Lee"},
      {"\u200bAnn\ufeff", "\u200bAnn\ufeff"},  // zero-width space and BOM are not white space
      {" \u3000\u00a0\t", ""},
      {"", ""},
      {"a\xff ", "a\xff"},             // a stray byte is text
      {"\xc2 x \xa0", "\xc2 x \xa0"},  // so are the halves of a broken no-break space
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(trimWhiteSpace(in), out) << '"' << in << '"';
}

// The screens in the headless backend, as the app has them.
struct Screens : ::testing::Test {
  platform::headless::Runner runner;
  content::Settings settings;

  // The settings are filled in before registerScenes, which receives them here once for the whole
  // test.
  void SetUp() override {
    GlobalData::user_name.clear();
    settings.facebookUrl = "https://www.facebook.com/xmarks.test";
    content::registerScenes(runner.engine(), settings);
  }
  void TearDown() override { GlobalData::user_name.clear(); }

  std::string sceneName() { return runner.scene().name(); }
  void open(const std::string& name) {
    runner.engine().loadSceneNow(name);
    runner.frame();
  }
  // The click is followed by one frame so the scene has answered it when the caller looks.
  void click(const std::string& name) {
    runner.click(name);
    runner.frame();
  }
  platform::InputField& field() { return runner.scene().require(entry::kNameField).require<platform::InputField>(); }
  // Reads the layer's own active flag through the controller, so a hidden help still has to exist
  // in the scene.
  bool helpShown() {
    return runner.scene().require(home::kController).require<Home_Controller>().helpLayer->activeSelf();
  }
};

TEST_F(Screens, TheAppOpensOnTheNameEntryScreen) {
  open(content::kFirstScene);
  EXPECT_EQ(sceneName(), content::kNameSceneName);
  EXPECT_EQ(field().text, "");
}

TEST_F(Screens, ConfirmStoresTheTrimmedNameAndOpensTheGame) {
  open(content::kFirstScene);
  runner.type(entry::kNameField, "\u3000 Ann Lee\u00a0 ");
  runner.frame();
  click(entry::kConfirm);
  EXPECT_EQ(GlobalData::user_name, "Ann Lee");
  EXPECT_EQ(sceneName(), "Game_Scene");
}

// The limit applies to the text as typed and trimming comes later, at Confirm. Three spaces and 40
// letters are cut to 32 characters, 3 spaces and 29 letters, so 29 letters are held. Characters
// are counted, not bytes: "名" is 3 bytes in UTF-8, so 32 of them are the first 96 bytes. A dropped
// control character leaves no gap, and the printable "[0m" after the escape stays.
TEST_F(Screens, TheNameFieldTakes32CharactersAndNoControlCharacters) {
  std::string names;
  for (int i = 0; i < 40; ++i) names += "名";
  const std::pair<std::string, std::string> cases[] = {
      {std::string(1 << 20, 'x'), std::string(32, 'x')},  // a pasted page of text
      {names, names.substr(0, 32 * 3)},
      {"   " + std::string(40, 'a'), std::string(29, 'a')},  // the spaces took room, then were trimmed
      {" ‮Ann‬\tLee\x1b[0m\x7f\u009b ", "AnnLee[0m"},
  };
  for (const auto& [typed, held] : cases) {
    GlobalData::user_name.clear();
    open(content::kFirstScene);
    runner.type(entry::kNameField, typed);
    runner.frame();
    // At most, not exactly, since the last case holds fewer than 32.
    EXPECT_LE(field().characterCount(), 32u);
    click(entry::kConfirm);
    EXPECT_EQ(GlobalData::user_name, held) << typed.substr(0, 40);
  }
}

TEST_F(Screens, ABlankNameIsRefusedWithoutAWord) {
  GlobalData::user_name = "Bob";
  for (const char* blank : {"", "   ", "\u3000\u00a0\t"}) {
    open(content::kFirstScene);
    // The field opens showing the held name, "Bob", so the blank text is put in its place
    // directly.
    field().text = blank;
    click(entry::kConfirm);
    // The extra frames give a late scene change, sound or log line time to show itself.
    runner.frames(30);
    EXPECT_EQ(sceneName(), content::kNameSceneName) << '"' << blank << '"';
    EXPECT_EQ(GlobalData::user_name, "Bob");
  }
  EXPECT_TRUE(runner.logLines().empty());
  EXPECT_TRUE(runner.audio().played.empty());
}

TEST_F(Screens, ClickingPlayWithABlankNameKeepsTheKeyboardInTheField) {
  // Where the player clicks first, and whether letters typed after it reach the name.
  struct Case {
    const char* what;
    platform::Vec3 at;
    bool keepsTyping;
  };
  const Case cases[] = {
      {"Play, refused for the blank name", {0, -100, 0}, true},
      {"the field itself", {0, 100, 0}, true},
      {"the empty background", {0, 600, 0}, false},
  };
  for (const Case& c : cases) {
    open(content::kFirstScene);
    // No name is held here, so the field opens blank and a click on Play is refused rather than
    // leaving the screen.
    runner.clickAt(c.at);
    runner.frame();
    EXPECT_EQ(field().focused, c.keepsTyping) << c.what;
    // TypeFocused names no object: the letters go to the field that has the focus, and are lost
    // when none has.
    runner.engine().queueInput({platform::InputEvent::Kind::TypeFocused, {}, {}, "Zoë"});
    runner.frame();
    EXPECT_EQ(field().text, c.keepsTyping ? "Zoë" : "") << c.what;
    EXPECT_EQ(sceneName(), content::kNameSceneName) << c.what;
  }
}

TEST_F(Screens, TheFinishScreenSaysByNameWhereTheEndWasReached) {
  struct Case {
    const char* name;
    const char* title;
  };
  const Case cases[] = {{"", "Well done!"}, {"Zoë 名前", "Well done, Zoë 名前!"}};
  for (const Case& c : cases) {
    GlobalData::user_name = c.name;
    open("Finish_Scene");
    // Looks the object up in the scene now open at each call, so it holds nothing from a scene
    // already replaced.
    auto text = [&](const char* object) { return runner.scene().require(object).require<platform::Text>().text; };
    EXPECT_EQ(text(content::finish_names::kTitle), c.title);
    EXPECT_EQ(text(content::finish_names::kMessage), "You reached the end at level 60.") << c.name;
    EXPECT_EQ(runner.scene().require(content::finish_names::kChest).require<platform::Image>().picture.id,
              "chest_open");
    // The stars twinkle: a star's size changes from one moment to the next.
    platform::Object& star = runner.scene().require(content::finish_names::kStar);
    float before = star.localScale.x;
    runner.frames(15);
    EXPECT_NE(star.localScale.x, before) << "the stars twinkle";
  }
  // Asked for less motion, they shine still.
  runner.device().lessMotion = true;
  platform::Object& star = runner.scene().require(content::finish_names::kStar);
  // The setting changes while the screen is already open, so one frame passes before the resting
  // size is taken; otherwise a size from the twinkling could be compared with it.
  runner.frame();
  const platform::Vec3 still = star.localScale;
  runner.frames(15);
  EXPECT_EQ(star.localScale.x, still.x);
  EXPECT_EQ(star.rotation, 0);
  click(content::finish_names::kPlayAgain);
  EXPECT_EQ(sceneName(), "Game_Scene");
  EXPECT_EQ(GlobalData::user_name, "Zoë 名前") << "the name plays on";
}

TEST_F(Screens, TheHeldNameIsShownAndHomeKeepsIt) {
  GlobalData::user_name = "Zoë";
  open(content::kFirstScene);
  EXPECT_EQ(field().text, "Zoë");
  runner.type(entry::kNameField, " Jo");
  // Home is pressed without Confirm, the step that stores a name.
  click(entry::kHome);
  EXPECT_EQ(sceneName(), "Home_Scene");
  EXPECT_EQ(GlobalData::user_name, "Zoë") << "the typed text is dropped";
}

TEST_F(Screens, PlayClicksAtOnceAndOpensTheGame0Point2SecondsLater) {
  open("Home_Scene");
  // The click is handled in the next frame, whose time is one step ahead of the clock now.
  double clicked = runner.engine().clock().time() + runner.step();
  click(home::kPlay);
  ASSERT_EQ(runner.audio().played.size(), 1u);
  EXPECT_EQ(runner.audio().played[0].clip, "click");
  EXPECT_DOUBLE_EQ(runner.audio().played[0].time, clicked);
  EXPECT_EQ(runner.audio().played[0].position, runner.scene().mainCameraPosition);
  EXPECT_FLOAT_EQ(runner.audio().played[0].volume, 1.0f);

  // The home screen keeps taking clicks meanwhile.
  click(home::kHelp);
  EXPECT_TRUE(helpShown());
  ASSERT_TRUE(runner.runUntil([&] { return sceneName() == "Game_Scene"; }, 1));
  // A scene can change only on a frame, so the opening may fall a little after 0.2 seconds; a step
  // and a half allows for that.
  EXPECT_NEAR(runner.engine().clock().time() - clicked, 0.2, 1.5 * runner.step());
}

TEST_F(Screens, HelpOpensWithAClickAndClosesSilently) {
  open("Home_Scene");
  EXPECT_FALSE(helpShown());
  click(home::kHelp);
  EXPECT_TRUE(helpShown());
  EXPECT_EQ(runner.audio().played.size(), 1u);
  click(home::kHelpClose);
  EXPECT_FALSE(helpShown());
  EXPECT_EQ(runner.audio().played.size(), 1u) << "closing makes no sound";
}

TEST_F(Screens, TheFacebookButtonOpensTheSettingInTheBrowserSilently) {
  open("Home_Scene");
  click(home::kFacebook);
  runner.frames(30);
  // Comparing the whole list also proves that the page was opened only once.
  EXPECT_EQ(runner.device().opened, std::vector<std::string>{"https://www.facebook.com/xmarks.test"});
  EXPECT_TRUE(runner.audio().played.empty());
  EXPECT_EQ(sceneName(), "Home_Scene");
}

TEST_F(Screens, WithoutAConfirmedNameTheScoreCarriesAnEmptyName) {
  open(content::kFirstScene);
  runner.type(entry::kNameField, "Typed but never confirmed");
  click(entry::kHome);
  click(home::kPlay);
  ASSERT_TRUE(runner.runUntil([&] { return sceneName() == "Game_Scene"; }, 1));
  // Down to level 1 and its win, R, L, R.
  auto level = [&]() -> Game_Controller2& {
    return runner.scene().require(content::names::kController).require<Game_Controller2>();
  };
  runner.runUntilIdle(10);
  // Works from whichever level the game opens on, waiting for each one to settle before going
  // further down.
  while (level().getCurrentLevel() > 1) {
    click(content::names::kPrevious);
    runner.runUntilIdle(10);
  }
  for (const char* press : {content::names::kRight, content::names::kLeft, content::names::kRight}) {
    click(press);
    auto& piece = runner.scene().require(content::names::kPlayer).require<Player_Controller>();
    // Each move comes to rest before the next press, so the three presses are played as three
    // separate moves.
    runner.runUntil([&] { return piece.isAtRest(); }, 10);
  }
  // Exactly one post: the win is reported once, and the levels passed on the way down send
  // nothing.
  ASSERT_EQ(runner.http().formPosts().size(), 1u);
  EXPECT_EQ(runner.http().formPosts()[0]->form().at(0), (platform::FormField{"name", ""}));
  EXPECT_EQ(runner.http().formPosts()[0]->url(), "http://localhost:8080/api/v2//kelvark/scores")
      << "the game scene takes the default base address";
}

// ---- the replay command through the screens ----

struct ReplayRun {
  int status;
  std::string out, err;
  std::string heldName;
};

// Plays R, L, R on level 1, the same win as above. Without a name the run starts from home; with
// one, even a blank one, it goes through the name screen.
ReplayRun replay(std::optional<std::string> name) {
  std::ostringstream out, err;
  app::ReplayOptions options{1, "RLR", 11};
  options.name = std::move(name);
  int status = app::runReplay(options, out, err);
  // Takes the name the run left behind and clears it in one step, so the next run starts with
  // none; these tests have no fixture to do it.
  std::string held = std::exchange(GlobalData::user_name, "");
  return {status, out.str(), err.str(), held};
}

TEST(ReplayName, ANameIsConfirmedOnTheScreenAndPlayGoesOnAsFromHome) {
  ReplayRun fromHome = replay(std::nullopt);
  ASSERT_EQ(fromHome.status, 0) << fromHome.err;
  ReplayRun named = replay("  Zoë & Jo ");
  ASSERT_EQ(named.status, 0) << named.err;
  EXPECT_EQ(named.heldName, "Zoë & Jo");
  EXPECT_EQ(fromHome.heldName, "");
  EXPECT_EQ(named.out, fromHome.out);
  // rfind with position 0 can match only at the very start, so nothing may be printed before the
  // level's first line.
  EXPECT_EQ(named.out.rfind("level 1\n", 0), 0u) << "the screens print nothing";
}

TEST(ReplayName, ABlankNameIsRefusedInOneLineWithStatus2) {
  for (const char* blank : {"", " \u3000 "}) {
    ReplayRun run = replay(blank);
    EXPECT_EQ(run.status, 2);
    // One newline in the whole error text means one line, properly ended.
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_NE(run.err.find("blank"), std::string::npos) << run.err;
    EXPECT_TRUE(run.out.empty());
  }
}

}  // namespace
