#pragma once

#include <vector>

#include "game/levels/level_record.hpp"

inline constexpr int kBuiltinLevelCount = 50;

// The fifty levels the game ships with, level 1 first: level n is element n - 1.
// Each call builds fresh records; the level controller keeps its own copy.
std::vector<LevelRecord> builtinLevels();
