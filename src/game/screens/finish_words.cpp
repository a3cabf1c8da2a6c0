#include "game/screens/finish_words.hpp"

std::string finishTitle(std::string_view name) {
  if (name.empty()) return "Well done!";
  return "Well done, " + std::string(name) + "!";
}

std::string finishLine() { return "You reached the end at level " + std::to_string(kLastLevel) + "."; }
