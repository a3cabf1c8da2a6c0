#include <gtest/gtest.h>

#include <sstream>

#include "app/replay.hpp"

namespace {

struct ReplayRun {
  int status;
  std::string out, err;
};

ReplayRun replay(int level, const std::string& presses, std::optional<std::uint32_t> seed = 11) {
  std::ostringstream out, err;
  int status = app::runReplay({level, presses, seed}, out, err);
  return {status, out.str(), err.str()};
}

// The lines of `xmarks replay` are read by tools outside the game: their words, order and
// spacing are a contract and stay exactly as they are.
TEST(Replay, PrintsOneLinePerEventInTheAgreedFormat) {
  ReplayRun first = replay(1, "RLR");
  ASSERT_EQ(first.status, 0) << first.err;
  std::istringstream lines(first.out);
  std::string equationLine;
  for (std::string l; std::getline(lines, l) && equationLine.empty();)
    if (l.rfind("equation ", 0) == 0) equationLine = l;
  // x-3=N, so x = N + 3; the rest follows from N.
  ASSERT_EQ(equationLine.rfind("equation x-3=", 0), 0u) << first.out;
  int n = std::stoi(equationLine.substr(13));
  int x = n + 3;
  std::string expected = "level 1\nbuttons UDLR\nequation x-3=" + std::to_string(n) + "\npress R: x-1=" +
                         std::to_string(n + 2) + "\npress L: x-2=" + std::to_string(n + 1) + "\npress R: x=" +
                         std::to_string(x) + " Level Complete!\nlevel 2\nbuttons UDLR\nequation ";
  EXPECT_EQ(first.out.substr(0, expected.size()), expected);
  EXPECT_EQ(replay(1, "RLR").out, first.out) << "one seed, one game";
}

TEST(Replay, HiddenButtonsAreNotPressed) {
  ReplayRun run = replay(50, "LU");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out.rfind("level 50\nbuttons UD\nequation ", 0), 0u) << run.out;
  // Up twice from the start lands on a trap, which offers the other pair.
  EXPECT_NE(run.out.find("\npress L: not offered\npress U: -x-5=-2x"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("\nbuttons LR\n"), std::string::npos) << run.out;
}

TEST(Replay, BadArgumentsGetOneLineAndStatus2) {
  for (auto [level, presses] : {std::pair{0, "R"}, {51, "R"}, {3, "RX"}, {3, "r"}}) {
    ReplayRun run = replay(level, presses);
    EXPECT_EQ(run.status, 2) << level << " " << presses;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_TRUE(run.out.empty());
  }
}

}  // namespace
