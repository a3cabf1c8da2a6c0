/*
 * Walks the text from the front, one code point at a time, copying or escaping each until nothing
 * is left.
 */
#include "app/printable.hpp"

#include <cstdio>

#include "platform/utf8.hpp"

namespace app {

std::string printable(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    const platform::CodePoint c = platform::firstCodePoint(text);
    char escape[16];
    if (c.length == 0) {
      // Without the unsigned char step, a negative char such as byte 0xFF would print as FFFFFFFF.
      std::snprintf(escape, sizeof escape, "\\x%02X", unsigned(static_cast<unsigned char>(text[0])));
      out += escape;
      text.remove_prefix(1);
      continue;
    }
    if (c.value == '\\') {
      out += "\\\\";
    } else if (!platform::isControlCharacter(c.value)) {
      out += text.substr(0, c.length);
    } else if (c.value < 0x80) {
      std::snprintf(escape, sizeof escape, "\\x%02X", unsigned(c.value));
      out += escape;
    } else {
      // Four digits is a minimum: larger values print whole and still fit the buffer.
      std::snprintf(escape, sizeof escape, "\\u%04X", unsigned(c.value));
      out += escape;
    }
    text.remove_prefix(c.length);
  }
  return out;
}

}  // namespace app
