// The browser's worker searches a child's hint from a text the game writes: it must find the
// very press the game would have found itself, and take nothing but an ask.
#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

#include "app/solver_commands.hpp"
#include "game/levels/builtin_levels.hpp"
#include "game/solver/patient_call.hpp"
#include "game/solver/timed_search.hpp"

namespace {

game::Level builtin(int number) { return game::levelOf(builtinLevels()[std::size_t(number - 1)]); }

// Asks as the hint makes them on zombie levels: from the start, part way through a glide
// (zombies between cells, a press just made), with a child's pace known or not, planned from
// the rest or from sooner with the answer due later.
std::vector<solver::PatientAsk> asksOnTheWay() {
  std::vector<solver::PatientAsk> asks;
  const solver::Geometry geometry = app::gameGeometry();
  for (const auto& [level, presses] : {std::pair{32, "RL"}, std::pair{45, "D"}}) {
    const game::Level rules = builtin(level);
    solver::FramePlay play(rules, geometry, game::attemptAtStart(rules).equation);
    for (int frame = 0; frame < 17; ++frame) play.frame(std::nullopt);
    for (const char* p = presses; *p && play.outcome() == game::Outcome::Playing; ++p) {
      asks.push_back({rules, geometry, play.attempt(), std::nullopt, {0, 156}, {0, 40}, 6});
      asks.push_back({rules, geometry, play.attempt(), game::pressOfLetter(*p), {24, 60}, {20, 66}, 40});
      // The same planned from sooner, its answer due as far on.
      asks.push_back(asks.back());
      asks.back().lead = 7;
      asks.back().ready = 40;
      play.frame(game::pressOfLetter(*p));
      while (!play.atRest() && play.outcome() == game::Outcome::Playing) play.frame(std::nullopt);
    }
  }
  return asks;
}

TEST(PatientCalls, FindTheSamePressAsTheSearchMadeHere) {
  int found = 0;
  for (const solver::PatientAsk& ask : asksOnTheWay()) {
    const std::string text = solver::patientAskText(ask);
    EXPECT_EQ(solver::patientAskText(solver::patientAskOf(text)), text);
    ASSERT_EQ(solver::patientAskOf(text).from, ask.from) << text;

    solver::PatientSearch here(ask);
    while (!here.advance(1000)) {
    }
    const std::string answer = solver::answerPatientCall(text);
    const std::optional<solver::PatientPress> there = solver::patientAnswerOf(answer);
    ASSERT_EQ(there.has_value(), here.answer().has_value()) << text << answer;
    if (!there) continue;
    ++found;
    EXPECT_EQ(there->press, here.answer()->press) << text;
    EXPECT_EQ(there->waitFrames, here.answer()->waitFrames) << text;
    EXPECT_EQ(there->way, here.answer()->way) << text;
  }
  EXPECT_GT(found, 3) << "too few asks found a way to show the answers agree";
}

// The worker's answer is "error" and one line for whatever is not an ask: cut short anywhere,
// a value out of range, a board the game would not play, or bytes changed at random.
TEST(PatientCalls, AnythingButAnAskIsAnErrorLine) {
  const std::string ask = solver::patientAskText(asksOnTheWay().front());
  auto replaced = [&](std::string_view from, std::string_view to) {
    std::string text = ask;
    const std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return text.replace(at, from.size(), to);
  };
  std::vector<std::string> bad = {
      "", "patient 1\n", replaced("level ", "level 32 "), replaced("states 6000", "states 100000000"),
      replaced("walkers 1", "walkers 65"), replaced("made -", "made X"), replaced("timing 0", "timing -1"),
      ask + "7", replaced("geometry ", "geometry zz"), replaced("geometry ", "geometry 123456789 "),
      // Asks for a search without end: a frame of 10^-69 s, a box of minus a cell, a zombie at
      // infinity, an answer due in an hour.
      replaced("3f91111111111111", "3171111111111111"), replaced(" 42b40000 42700000", " c2c80000 42700000"),
      replaced(" 438e0000 ", " 7f800000 "), replaced("ready 0", "ready 216000"),
  };
  // The start moved onto the chest: a level the game refuses to lay out.
  const game::Level level = asksOnTheWay().front().level;
  bad.push_back(replaced(" " + std::to_string(level.start) + " " + std::to_string(level.end) + " ",
                         " " + std::to_string(level.end) + " " + std::to_string(level.end) + " "));
  for (std::size_t cut = 0; cut < ask.rfind("states"); cut += 7) bad.push_back(ask.substr(0, cut));
  for (const std::string& text : bad) {
    const std::string answer = solver::answerPatientCall(text);
    EXPECT_EQ(answer.rfind("error ", 0), 0u) << text << "\n-> " << answer;
    EXPECT_EQ(answer.find('\n'), std::string::npos) << answer;
    EXPECT_THROW(solver::patientAnswerOf(answer), solver::PatientCallError);
  }
  // A small search, so that the changed texts that are still asks are answered quickly.
  solver::PatientAsk small = asksOnTheWay().front();
  small.maxStates = 40;
  std::mt19937 random(7);
  for (int round = 0; round < 300; ++round) {
    std::string text = solver::patientAskText(small);
    for (int change = 0; change < 3; ++change)
      text[random() % text.size()] = "0123456789abcdef -\n\xff"[random() % 20];
    const std::string answer = solver::answerPatientCall(text);
    if (answer.rfind("error ", 0) != 0) {
      EXPECT_NO_THROW(solver::patientAnswerOf(answer)) << answer;
    }
  }
}

TEST(PatientCalls, AnswersReadBackOrAreRefused) {
  const solver::PatientPress press{'L', 12, "LURD"};
  const std::optional<solver::PatientPress> back = solver::patientAnswerOf(solver::patientAnswerText(press));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->press, 'L');
  EXPECT_EQ(back->waitFrames, 12);
  EXPECT_EQ(back->way, "LURD");
  EXPECT_EQ(solver::patientAnswerOf(solver::patientAnswerText(std::nullopt)), std::nullopt);
  for (const char* text : {"", "none 1", "press X wait 0 way X", "press U wait -3 way U", "press U wait 1 way UQ",
                           "press U wait 1", "error the text ends early", "maybe"})
    EXPECT_THROW(solver::patientAnswerOf(text), solver::PatientCallError) << text;
}

}  // namespace
