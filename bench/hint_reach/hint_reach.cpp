// Whether a child can win a level at all at a pace: a win from the level's start for a child
// whose every press comes 0.7 to 1.3 times the pace after it is shown (bench-hints' children),
// if the hint knew that time exactly. Where this says no, no hint can win the level for that
// child; bench-hints prints it beside what the hints did.
//
//   hint_reach LEVEL PACE...   prints "LEVEL PACE yes|no" a pace
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "content/geometry.hpp"
#include "game/levels/builtin_levels.hpp"
#include "game/levels/level.hpp"
#include "game/solver/timed_search.hpp"

namespace {

constexpr double kSpread = 0.3;     // the child's time over a press, as a share of the pace
constexpr std::size_t kStates = 60000;  // ten times the hint's own search

long framesOf(double seconds) { return long(std::lround(seconds * 60)); }

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: hint_reach LEVEL PACE...\n");
    return 2;
  }
  const int level = std::atoi(argv[1]);
  const auto levels = builtinLevels();
  if (level < 1 || std::size_t(level) > levels.size()) {
    std::fprintf(stderr, "hint_reach: no built-in level %s\n", argv[1]);
    return 2;
  }
  const game::Level rules = game::levelOf(levels[std::size_t(level - 1)]);
  const game::Attempt start = game::attemptAtStart(rules);
  for (int i = 2; i < argc; ++i) {
    const double pace = std::atof(argv[i]);
    const solver::PressTiming child{framesOf(pace * (1 - kSpread)), framesOf(pace * (1 + kSpread))};
    solver::PatientSearch search(rules, content::boardGeometry(), start, child, child, 0, 600, kStates);
    search.advance(std::numeric_limits<std::size_t>::max());
    std::printf("%d %s %s\n", level, argv[i], search.answer() ? "yes" : "no");
  }
}
