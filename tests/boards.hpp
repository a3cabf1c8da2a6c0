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
