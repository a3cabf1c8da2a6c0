#pragma once

#include <map>
#include <optional>
#include <string>

#include "app/solver_commands.hpp"
#include "game/levels/cell_codes.hpp"
#include "game/levels/level_record.hpp"

// The solutions of the levels a long play meets, each worked out once a record: the play
// comes back to the same levels many times.
class SolutionCache {
 public:
  const std::optional<std::string>& of(const LevelRecord& record) {
    std::string key = encodeMapRows(record.getIntList("map")) + " " + std::to_string(record.getInt("startPoint")) +
                      " " + std::to_string(record.getInt("endPoint"));
    for (int s : record.getIntList("steps")) key += " " + std::to_string(s);
    auto it = solutions_.find(key);
    if (it == solutions_.end())
      it = solutions_.emplace(key, solver::solve(game::levelOf(record), app::gameGeometry())).first;
    return it->second;
  }

 private:
  std::map<std::string, std::optional<std::string>> solutions_;
};
