#include "game/scores/score_form.hpp"

#include <cstdio>
#include <locale>

std::string formatDuration(float seconds, char decimalSeparator) {
  char buffer[48];
  // The C library's own conversion is done in the classic "C" format (the program never
  // changes its numeric locale), so the point is swapped for the player's separator here.
  std::snprintf(buffer, sizeof buffer, "%.7g", double(seconds));
  std::string text = buffer;
  for (char& c : text)
    if (c == '.') c = decimalSeparator;
  return text;
}

char userDecimalSeparator() {
  try {
    return std::use_facet<std::numpunct<char>>(std::locale("")).decimal_point();
  } catch (const std::exception&) {
    return '.';  // a system locale that cannot be loaded: the classic format
  }
}
