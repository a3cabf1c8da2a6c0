/*
 * Turns text and numbers into JSON pieces, each returned as a fresh string.
 */
#include "platform/web/json.hpp"

#include <cmath>
#include <cstdio>

namespace platform::web {

std::string jsonString(std::string_view text) {
  std::string out = "\"";
  for (char ch : text) {
    // Kept signed, a UTF-8 byte such as 0xC3 would be negative and pass for a control character.
    auto c = static_cast<unsigned char>(ch);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += ch;
    } else if (c < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
      out += escaped;
    } else {
      out += ch;
    }
  }
  return out + "\"";
}

std::string jsonNumber(double value) {
  // JSON cannot write NaN or infinity.
  if (!std::isfinite(value)) return "0";
  char out[32];
  std::snprintf(out, sizeof out, "%.2f", value);
  return out;
}

}  // namespace platform::web
