/*
 * Trims by whole code points, forward from the start and then backward from the end.
 */
#include "game/screens/white_space.hpp"

#include "platform/utf8.hpp"

namespace {

bool isContinuation(unsigned char c) { return (c & 0xc0) == 0x80; }

}  // namespace

bool isWhiteSpace(char32_t c) {
  return (c >= 0x09 && c <= 0x0d) || c == 0x20 || c == 0x85 || c == 0xa0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200a) || c == 0x2028 || c == 0x2029 || c == 0x202f || c == 0x205f || c == 0x3000;
}

std::string trimWhiteSpace(std::string_view s) {
  std::size_t begin = 0;
  while (begin < s.size()) {
    platform::CodePoint c = platform::firstCodePoint(s.substr(begin));
    // A length of 0 must stop the loop, since begin would not move.
    if (c.length == 0 || !isWhiteSpace(c.value)) break;
    begin += c.length;
  }
  std::size_t end = s.size();
  while (end > begin) {
    // The last code point starts at the last byte that is not a continuation byte.
    std::size_t start = end - 1;
    while (start > begin && end - start < 4 && isContinuation(static_cast<unsigned char>(s[start]))) --start;
    platform::CodePoint c = platform::firstCodePoint(s.substr(start, end - start));
    // The code point must fill every byte from start to end. E3 80 80 (U+3000) does and goes; in
    // 20 80 the space fills one byte of two, so both stay.
    if (c.length != end - start || !isWhiteSpace(c.value)) break;
    end = start;
  }
  return std::string(s.substr(begin, end - begin));
}
