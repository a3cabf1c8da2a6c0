#pragma once

#include <string>
#include <string_view>

// The last level: winning it ends the game on the finish screen. Play starts at level 50
// and may go back, so a player who gets here has not always solved every level on the
// way; the words say only what is true, that the end was reached at this level.
inline constexpr int kLastLevel = 60;

// The finish screen's title, by name when a name is held ("Well done, Zoë!").
std::string finishTitle(std::string_view name);
// What the player did: "You reached the end at level 60." A teacher's levels open on their
// first and only a win goes on, so whoever reaches the end of them has won each one: "You
// won all 3 levels." (`packLevels` is how many; 0 for the built-in game).
std::string finishLine(int packLevels = 0);
