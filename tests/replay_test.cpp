#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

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

TEST(Replay, TheHintAndTheRetryPressesSayWhatTheyShow) {
  // Level 1 is won with R, L, R; level 17 has no way on after R.
  const struct {
    int level;
    const char* presses;
    std::vector<std::string> lines;  // the press lines, and the lay-out a retry brings
  } cases[] = {
      {1, "TRTLTR", {"press T: hint R", "press T: hint L", "press T: hint R"}},
      {17, "RTA", {"press T: hint retry", "retry"}},
  };
  for (const auto& c : cases) {
    ReplayRun run = replay(c.level, c.presses);
    ASSERT_EQ(run.status, 0) << run.err;
    std::size_t from = 0;
    for (const std::string& line : c.lines) {
      const std::size_t found = run.out.find("\n" + line + "\n", from);
      EXPECT_NE(found, std::string::npos) << line << " in order in\n" << run.out;
      from = found == std::string::npos ? from : found + 1;
    }
  }
  // A retry's line is the equation the level is laid out with again, as a press's is the one after it.
  ReplayRun retried = replay(17, "A");
  const std::size_t press = retried.out.find("press A: ");
  ASSERT_NE(press, std::string::npos) << retried.out;
  const std::string equation = retried.out.substr(press + 9, retried.out.find('\n', press) - press - 9);
  EXPECT_NE(retried.out.find("\nretry\nbuttons UDLR\nequation " + equation + "\n"), std::string::npos) << retried.out;
  EXPECT_NE(replay(1, "TRTLTR").out.find("Level Complete!"), std::string::npos) << "the hints, followed, win";
}

TEST(Replay, BadArgumentsGetOneLineAndStatus2) {
  for (auto [level, presses] : {std::pair{0, "R"}, {61, "R"}, {3, "RX"}, {3, "r"}, {3, "RB"}}) {
    ReplayRun run = replay(level, presses);
    EXPECT_EQ(run.status, 2) << level << " " << presses;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_TRUE(run.out.empty());
  }
  // A device id the service would refuse every post of.
  for (const char* device : {"short", "has space-in-it", "\x1b[2Jscreen"}) {
    app::ReplayOptions options{1, "R", 11};
    options.device = device;
    std::ostringstream out, err;
    EXPECT_EQ(app::runReplay(options, out, err), 2) << device;
    const std::string said = err.str();
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    EXPECT_EQ(said.find('\x1b'), std::string::npos) << "escaped: " << said;
  }
}

}  // namespace
