/*
 * Words the finish screen's title and line, falling back to a plain title without a name and to
 * kLastLevel without a pack.
 */
#include "game/screens/finish_words.hpp"

std::string finishTitle(std::string_view name) {
  if (name.empty()) return "Well done!";
  return "Well done, " + std::string(name) + "!";
}

std::string finishLine(int packLevels) {
  if (packLevels == 1) return "You won the level.";
  if (packLevels > 1) return "You won all " + std::to_string(packLevels) + " levels.";
  return "You reached the end at level " + std::to_string(kLastLevel) + ".";
}
