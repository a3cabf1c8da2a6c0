// The hint and the step caption on the game screen, as a child meets them.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <numbers>
#include <optional>
#include <string>
#include <string_view>

#include "content/layout.hpp"
#include "game/play/failure_banner.hpp"
#include "game/board/hint_pointer.hpp"
#include "game/equation/step_caption.hpp"
#include "game/solver/patient_call.hpp"
#include "game_fixture.hpp"
#include "platform/readable.hpp"

namespace {

namespace names = content::names;

struct HintScreen : GameFixture {
  HintPointer& pointer() { return object(names::kHintArrow).require<HintPointer>(); }
  platform::Image& arrow() { return object(names::kHintArrow).require<platform::Image>(); }
  std::string caption(const char* side) {
    return object(names::kStepCaption).findChild(side)->require<platform::Text>().text;
  }
  std::string banner() { return object(names::kFailureBanner).require<FailureBanner>().reason(); }
};

// Level 12's fewest presses begin with up: Hint pulses the up button and lays the arrow from
// the piece one step up; both stay for as long as the child takes, and go with the press.
TEST_F(HintScreen, PulsesTheNextButtonAndPointsFromThePieceToWhereItGoes) {
  openGame();
  goToLevel(12);
  const platform::Vec3 piece = object(names::kPlayer).position();
  click(names::kHint);
  runner.frame();
  ASSERT_TRUE(pointer().isShown());
  EXPECT_EQ(pointer().pulsed(), &object(names::kUp));
  EXPECT_TRUE(arrow().enabled);
  const platform::Vec3 at = object(names::kHintArrow).position();
  EXPECT_NEAR(at.x, piece.x, 0.5f);
  EXPECT_NEAR(at.y, piece.y + 50, 0.5f) << "half way along one step up";
  EXPECT_NEAR(object(names::kHintArrow).rotation, 90, 0.01f);
  runner.frames(20);
  EXPECT_NE(object(names::kUp).localScale.x, 1.0f) << "the button pulses";
  runner.frames(600);
  EXPECT_TRUE(pointer().isShown()) << "still there ten seconds on";
  EXPECT_TRUE(arrow().enabled);

  // Taken, it goes at once: the piece moves off where the arrow starts.
  click(names::kUp);
  runner.frames(2);
  EXPECT_FALSE(pointer().isShown());
  EXPECT_EQ(object(names::kUp).localScale.x, 1.0f);
}

// Level 22's way begins with Left off the board's edge: its picture stays at the edge, and
// the hint's arrow starts there, where the child sees the piece, and keeps within the board's
// frame.
TEST_F(HintScreen, TheArrowStartsWhereThePieceIsDrawnWhenItStandsOffTheBoard) {
  openGame();
  goToLevel(22);
  press('L');
  settle();
  const platform::Image& piece = object(names::kPlayer).require<platform::Image>();
  ASSERT_NE(piece.drawnCentre(), object(names::kPlayer).position()) << "the piece is not off the board";
  click(names::kHint);
  runner.frame();
  ASSERT_TRUE(pointer().isShown());
  const platform::Object& a = object(names::kHintArrow);
  const float turn = a.rotation * std::numbers::pi_v<float> / 180;
  const platform::Vec3 half{std::cos(turn) * arrow().size.x / 2, std::sin(turn) * arrow().size.x / 2, 0};
  const platform::Vec3 from = a.position() - half, to = a.position() + half;
  EXPECT_NEAR(from.x, piece.drawnCentre().x, 0.5f);
  EXPECT_NEAR(from.y, piece.drawnCentre().y, 0.5f);
  const platform::Bounds within = *piece.keptWithin;
  EXPECT_EQ(within.nearest(to), to) << "the arrow's head is outside the board's frame";
}

// Asked while the piece glides, the hint comes at its rest, for where it rests; the T key
// asks as the button does.
TEST_F(HintScreen, AskedWhileThePieceMovesItAnswersForWhereThePieceComesToRest) {
  openGame();
  goToLevel(12);
  click(names::kUp);
  runner.frame();
  ASSERT_FALSE(piece().isAtRest());
  click(names::kHint);
  runner.frame();
  EXPECT_FALSE(pointer().isShown()) << "no hint while the piece is moving";
  settle();
  ASSERT_TRUE(pointer().isShown());
  EXPECT_EQ(pointer().pulsed(), &object(names::kLeft)) << "ULLLDUDLDR goes on with left";
}

// Where zombies walk, a child who makes the press shown is shown the next one at the next
// rest without asking again (planned while the piece glides, for the child's time from that
// rest); a child who makes another press is not.
TEST_F(HintScreen, WhereZombiesWalkTheNextHintComesByItselfAfterThePressShown) {
  const std::array<const char*, 4> directions{names::kUp, names::kDown, names::kLeft, names::kRight};
  auto pulsing = [&]() -> const char* {
    for (const char* name : directions)
      if (pointer().isShown() && !pointer().isWaiting() && pointer().pulsed() == &object(name)) return name;
    return nullptr;
  };
  auto untilPulsing = [&] {
    for (int frame = 0; frame < 900 && !pulsing(); ++frame) runner.frame();
    return pulsing();
  };
  openGame();
  goToLevel(32);
  click(names::kHint);
  const char* first = untilPulsing();
  ASSERT_NE(first, nullptr) << "no hint on level 32";
  runner.frames(30);  // a child's moment
  click(first);
  runner.frame();
  ASSERT_FALSE(piece().isAtRest());
  const char* next = untilPulsing();
  ASSERT_NE(next, nullptr) << "no hint came by itself after the press shown";
  EXPECT_TRUE(piece().isAtRest()) << "shown before the piece came to rest";

  const char* other = *std::find_if(directions.begin(), directions.end(),
                                    [&](const char* name) { return name != next && object(name).activeSelf(); });
  runner.frames(30);
  click(other);
  settle();
  runner.frames(300);
  EXPECT_FALSE(pointer().isShown()) << "a hint came by itself after a press the child chose";
}

// The page's worker, as the hint meets it: each call answered by the worker's own answer,
// some frames later, in the engine's frame order; or, where it has stopped, failed.
struct FrameWorker final : platform::Worker {
  struct Call final : platform::WorkerCall {
    std::string argument;
    int framesLeft = 0;
    bool fails = false;
    bool done() override { return fails || --framesLeft <= 0; }
    std::optional<std::string> answer() override {
      if (fails) return std::nullopt;
      return solver::answerPatientCall(argument);
    }
  };
  std::shared_ptr<platform::WorkerCall> ask(std::string_view name, std::string_view argument) override {
    EXPECT_EQ(name, solver::kPatientCall);
    auto call = std::make_shared<Call>();
    call->argument = argument;
    call->framesLeft = frames;
    call->fails = fails;
    ++asked;
    return call;
  }
  void wake() override { ++woken; }
  int frames = 20;
  bool fails = false;
  int asked = 0;
  int woken = 0;
};

// Where the page hands the search to its worker, the hint is the one the game finds itself;
// a worker that has stopped leaves the search to the game, and the hint still comes.
TEST_F(HintScreen, WhereAWorkerSearchesTheHintIsTheOneTheGameFindsAndOneThatStopsLeavesItToTheGame) {
  auto firstHint = [&](FrameWorker* worker) -> const platform::Object* {
    runner.engine().setWorker(worker);
    openGame();
    goToLevel(32);
    click(names::kHint);
    for (int frame = 0; frame < 900 && !(pointer().isShown() && !pointer().isWaiting()); ++frame) runner.frame();
    runner.engine().setWorker(nullptr);
    return pointer().isShown() ? pointer().pulsed() : nullptr;
  };
  const platform::Object* own = firstHint(nullptr);
  ASSERT_NE(own, nullptr) << "no hint on level 32";
  const std::string ownName = own->name();

  FrameWorker worker;
  const platform::Object* workers = firstHint(&worker);
  EXPECT_GT(worker.woken, 0) << "the worker was not started with the zombies' level";
  EXPECT_GT(worker.asked, 0);
  ASSERT_NE(workers, nullptr) << "no hint from the worker";
  EXPECT_EQ(workers->name(), ownName);

  FrameWorker stopped;
  stopped.fails = true;
  const platform::Object* after = firstHint(&stopped);
  EXPECT_GT(stopped.asked, 0);
  ASSERT_NE(after, nullptr) << "no hint once the worker had stopped";
  EXPECT_EQ(after->name(), ownName);
}

// Level 17 after right has no win left: the banner says so and retry pulses; a screen reader
// hears the banner at once and the hint's press in words.
TEST_F(HintScreen, WithNoWinLeftItSaysSoAndPulsesRetry) {
  openGame();
  goToLevel(17);
  press('R');
  settle();
  click(names::kHint);
  runner.frame();
  EXPECT_EQ(banner(), "No way on from here \u2014 try again");
  EXPECT_EQ(pointer().pulsed(), &object(names::kRetry));
  EXPECT_FALSE(arrow().enabled);
  const platform::ReadableScene read = platform::readScene(scene());
  const auto said = [&](const std::string& words, platform::Speech how) {
    return std::any_of(read.lines.begin(), read.lines.end(),
                       [&](const platform::ReadLine& l) { return l.text == words && l.speech == how; });
  };
  EXPECT_TRUE(said("No way on from here \u2014 try again", platform::Speech::Urgent));
  EXPECT_TRUE(said("Hint: press Retry", platform::Speech::Polite));
}

// A step is written as the equation writes its terms: a coefficient of 1 without its digit.
TEST(StepCaption, WritesEachPressAsTheEquationWritesItsTerms) {
  const struct {
    char press;
    int step;
    const char* words;
  } cases[] = {{'U', 1, "+x"}, {'U', 2, "+2x"}, {'D', 1, "-x"}, {'D', 3, "-3x"},
               {'L', 1, "-1"}, {'L', 2, "-2"},  {'R', 1, "+1"}, {'R', 4, "+4"}};
  for (const auto& c : cases) EXPECT_EQ(stepWords(*game::pressOfLetter(c.press), c.step), c.words) << c.press << c.step;
}

// Each side's step stands centred under the term the press changed, from the middle of the
// equation's line; here every character is one unit wide, so that the places read off the
// text ("6x+5=5x+6": "+5" spans 2 to 4 of 9, and stands at 3 - 4.5).
TEST(StepCaption, StandsUnderTheTermsThePressChanged) {
  const struct {
    game::Equation now;
    char press;
    float left, right;
    const char* what;
  } cases[] = {
      {{6, 5, 5, 6}, 'R', -1.5f, 3.5f, "6x+5=5x+6: under +5 and +6"},
      {{6, 5, 5, 6}, 'U', -3.5f, 1.5f, "6x+5=5x+6: under 6x and 5x"},
      {{-1, -5, -2, 3}, 'D', -4, 1.5f, "-x-5=-2x+3: under -x and -2x"},
      {{-1, -5, -2, 3}, 'L', -2, 4, "-x-5=-2x+3: under -5 and +3"},
      {{12, -123, 11, 100}, 'L', -2.5f, 5.5f, "12x-123=11x+100: under -123 and +100"},
      {{12, -123, 11, 100}, 'U', -6, 2, "12x-123=11x+100: under 12x and 11x"},
      {{6, 0, 5, 6}, 'L', -1.5f, 2.5f, "6x=5x+6: where the left number was, after 6x"},
      {{1, 3, 0, 5}, 'D', -2, 1.5f, "x+3=5: where the right x term was, before 5"},
      {{1, -3, 0, 0}, 'U', -2, 2, "x-3=0: under x and the 0"},
      {{1, -3, 0, 0}, 'R', -0.5f, 2, "x-3=0: under -3 and the 0"},
  };
  const auto width = [](std::string_view words) { return float(words.size()); };
  for (const auto& c : cases) {
    const StepPlaces at = stepPlaces(c.now, *game::pressOfLetter(c.press), width);
    EXPECT_FLOAT_EQ(at.left, c.left) << c.what;
    EXPECT_FLOAT_EQ(at.right, c.right) << c.what;
  }
}

// Each press shows its step under the sides, fading out within about a second; the
// equation's own line does not move, and the caption's boxes never reach into it, however
// long the equation. The win says what x is.
TEST_F(HintScreen, ThePressesStepShowsUnderBothSidesFadesAndNeverCoversTheEquation) {
  openGame();
  goToLevel(1);
  const platform::Object& line = object(names::kMessage);
  const platform::Vec3 equationAt = line.position();
  click(names::kRight);
  runner.frame();
  EXPECT_EQ(caption("Left"), "+2");
  EXPECT_EQ(caption("Right"), "+2");
  EXPECT_EQ(line.position(), equationAt);
  const platform::Object& left = *object(names::kStepCaption).findChild("Left");
  const platform::Object& right = *object(names::kStepCaption).findChild("Right");
  EXPECT_LT(left.position().x, line.position().x);
  EXPECT_GT(right.position().x, line.position().x);

  // The equation's line is as tall as its font; the caption's labels stay below it.
  const float equationBottom = line.position().y - content::layout::kMessageFont / 2;
  for (const platform::Object* label : {&left, &right}) {
    const platform::Text& t = label->require<platform::Text>();
    EXPECT_LE(label->position().y + t.size.y / 2, equationBottom) << "the caption reaches into the equation";
  }
  const std::uint32_t shown = left.require<platform::Text>().colour & 0xff;
  runner.frames(45);
  EXPECT_LT(left.require<platform::Text>().colour & 0xff, shown) << "fading";
  runner.frames(30);
  EXPECT_EQ(caption("Left"), "") << "gone after about a second";

  // Level 1 is won by RLR; the win says what x is.
  settle();
  press('L');
  press('R');
  EXPECT_EQ(caption("Left").rfind("x is ", 0), 0u) << caption("Left");
  EXPECT_EQ(caption("Left"), "x is " + std::to_string(equation().getD()) + "!");
}

}  // namespace
