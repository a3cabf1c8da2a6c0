#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "app/solver_commands.hpp"
#include "game/levels/level_record.hpp"

// `xmarks level ...`: what a teacher does with levels of their own. Each argument is a level
// file's name or level codes separated by commas (app/level_pack.hpp).
namespace app {

// A teacher's level solved and its solution played in a fresh game that holds only it.
LevelCheck checkPackLevel(const LevelRecord& record, int number);

// `xmarks level check FILE|CODE...`: the levels of all the arguments, numbered from 1 in
// their order, one row a level as `xmarks check` prints it ("1 7 RRULDLR won"), "N - -
// unwinnable" where the solver finds no win and "N - - invalid" where the level cannot be
// read, then "W of N levels won". Status 0 when all are won, else 1; why each was not goes
// to `err`, one line a level naming its file and its number there.
int runLevelCheck(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err);

// `xmarks level code FILE|CODE...`: each level's code, one a line; status 1 and nothing on
// `out` when any level cannot be read, or cannot be won unless `unwinnableToo` (each one
// line on `err`, with why).
int runLevelCode(const std::vector<std::string>& arguments, bool unwinnableToo, std::ostream& out, std::ostream& err);

// `xmarks level show CODE|FILE...`: the levels as one level file.
int runLevelShow(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err);

// `xmarks level export`: the fifty built-in levels as a level file, level 1 first.
int runLevelExport(std::ostream& out);

}  // namespace app
