#pragma once

#include <string_view>

#include "game/generator/blocked_map.hpp"
#include "game/levels/cell_codes.hpp"

// Generator boards written in the level alphabet, eight rows of eight.
inline BlockedMap board(std::string_view rows) { return blockedMapFromCells(decodeMapRows(rows)); }

inline constexpr std::string_view kOpenBoard =
    "00000000 "
    "00000000 "
    "00000000 "
    "00000000 "
    "00000000 "
    "00000000 "
    "00000000 "
    "00000000";

// Obstacles at (1, 2), (2, 2), (2, 3), (3, 3) and (4, 4): the chest at (4, 3) lies just
// below a wall that the route has to go round.
inline constexpr std::string_view kDetourBoard =
    "00000000 "
    "00100000 "
    "00110000 "
    "00010000 "
    "00001000 "
    "00000000 "
    "00000000 "
    "00000000";
