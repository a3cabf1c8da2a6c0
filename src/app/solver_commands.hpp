#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "app/game_view.hpp"
#include "game/levels/level_record.hpp"
#include "platform/headless/headless.hpp"
#include "game/solver/solver.hpp"

namespace app {

// Where the game scene stands the board and how big and fast its pieces are, for the
// solver's timed search.
solver::Geometry gameGeometry();

// How a sequence of presses went in the real game scene.
struct PlayResult {
  bool won = false;
  std::string why;  // for a level not won: what happened, in a few words
};

// How far a play is followed once the chest is reached with the equation solved.
enum class Until {
  NextLevel,  // until the next level (or the finish) is laid out and nothing is pending
  Win,        // the win's message and no further: enough where nothing on the board walks, for
              // then nothing can come at the stopped piece and take the win back
};

// Presses `presses` on the level that the runner's game scene has laid out, as `xmarks
// replay` does: each once the piece is at rest and nothing is pending. Won means the last
// press brings the piece to the chest with the equation solved, and (with Until::NextLevel)
// the next level or the finish is laid out with no retry before or after it; and the log
// holds no error line.
PlayResult playSolution(platform::headless::Runner& runner, std::string_view presses,
                        Until until = Until::NextLevel);

// Runs frames until the game scene has laid out its level and nothing is pending, as replay
// waits before its first press; false if it has not within ten seconds of game time.
bool settleLevel(platform::headless::Runner& runner);

// A fresh game whose scene holds `record` in level 50's place (the level it opens on), and
// `presses` played on it.
PlayResult playLevel(const LevelRecord& record, std::string_view presses, std::uint32_t seed,
                     Until until = Until::NextLevel);

// One built-in level solved and its solution played in a fresh game, reached as a player
// reaches it: the game opens on level 50 and its previous-level button steps down.
struct LevelCheck {
  std::optional<std::string> solution;
  PlayResult play;
};
LevelCheck checkBuiltinLevel(int level);

// One row of a check, as `xmarks check` prints it, and why a level was not won as one line
// on `err`; true for a level won.
struct CheckWords {
  const char* command;   // in front of the line on `err`: "xmarks check"
  const char* unsolved;  // the outcome of a level without a solution: "unsolved"
  const char* why;       // ... and what `err` says of it
};
bool printCheckRow(int level, const LevelCheck& check, const CheckWords& words, std::ostream& out, std::ostream& err);

// `xmarks solve N`: the winning presses of built-in level N on one line and their count on
// the next ("RLR", "3 presses"), status 0; or "no solution" and status 1. A level outside 1
// to 50 is one line on `err` and status 2. The second form reads level N of a list of its own.
int runSolve(int level, std::ostream& out, std::ostream& err);
int runSolve(int level, const std::vector<LevelRecord>& levels, std::ostream& out, std::ostream& err);

// `xmarks check`: every built-in level solved and its solution played through the game, one
// row a level and a last line "W of 50 levels won"; status 1 unless all are won. Why a level
// was not won goes to `err`, one line a level. `checkLevel` does the work for one level.
int runCheck(std::ostream& out, std::ostream& err,
             const std::function<LevelCheck(int level)>& checkLevel = checkBuiltinLevel);

// `xmarks hint --level N [--presses SEQ] [--seed S]`: plays SEQ on built-in level N as
// replay plays it (each press once the piece is at rest), then prints one line: "hint U" (D,
// L or R), the next press of a fewest-press win from the state reached; "hint retry" when
// no win remains from there; or "hint won" once the level has been won. Status 0; a level
// outside 1 to 50 or a letter other than U D L R is one line on `err` and status 2.
struct HintOptions {
  int level = 0;
  std::string presses;
  std::uint32_t seed = 0;
};
int runHint(const HintOptions& options, std::ostream& out, std::ostream& err);

}  // namespace app
