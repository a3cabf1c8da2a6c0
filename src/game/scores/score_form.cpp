#include "game/scores/score_form.hpp"

#include <cmath>
#include <cstdio>

std::string formatDuration(float seconds, std::string_view decimalSeparator) {
  if (!std::isfinite(seconds)) seconds = 0;  // a clock fault never puts "nan" in a report
  // printf's %.7g, the form to_chars writes in its general format with 7 digits, without the
  // tables to_chars brings for a precision (100 KB, a tenth of the web game's download).
  // Whatever locale the program runs in, the one mark %g writes besides digits, a sign and
  // the exponent's "e" is the decimal point, of one byte or more: it becomes the separator.
  char buffer[48];
  const int size = std::snprintf(buffer, sizeof buffer, "%.7g", double(seconds));
  if (size <= 0 || size >= int(sizeof buffer)) return "0";
  std::string text;
  bool inPoint = false;
  for (const char* p = buffer; p != buffer + size; ++p) {
    const bool mark = !((*p >= '0' && *p <= '9') || *p == '-' || *p == '+' || *p == 'e');
    if (mark && !inPoint) text += decimalSeparator;
    inPoint = mark;
    if (!mark) text += *p == 'e' ? 'E' : *p;
  }
  return text;
}
