#include "game/scores/score_form.hpp"

#include <charconv>
#include <cmath>

std::string formatDuration(float seconds, std::string_view decimalSeparator) {
  if (!std::isfinite(seconds)) seconds = 0;  // a clock fault never puts "nan" in a report
  // to_chars is the same whatever locale the program runs in; the separator is ours to set.
  char buffer[32];
  auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, double(seconds), std::chars_format::general, 7);
  std::string text;
  if (error != std::errc{}) return "0";
  for (const char* p = buffer; p != end; ++p) {
    if (*p == '.')
      text += decimalSeparator;
    else if (*p == 'e')
      text += 'E';
    else
      text += *p;
  }
  return text;
}
