#include "game/screens/white_space.hpp"

#include <utility>

namespace {

bool isContinuation(unsigned char c) { return (c & 0xc0) == 0x80; }

// The code point that starts at `at`, and its length in bytes; length 0 when the bytes
// there are not a well-formed UTF-8 sequence.
std::pair<char32_t, std::size_t> decodeAt(std::string_view s, std::size_t at) {
  auto c = static_cast<unsigned char>(s[at]);
  std::size_t length;
  char32_t cp;
  if (c < 0x80) return {c, 1};
  if (c >= 0xc2 && c <= 0xdf) {
    length = 2;
    cp = c & 0x1f;
  } else if (c >= 0xe0 && c <= 0xef) {
    length = 3;
    cp = c & 0x0f;
  } else if (c >= 0xf0 && c <= 0xf4) {
    length = 4;
    cp = c & 0x07;
  } else {
    return {0, 0};
  }
  if (at + length > s.size()) return {0, 0};
  for (std::size_t i = 1; i < length; ++i) {
    auto next = static_cast<unsigned char>(s[at + i]);
    if (!isContinuation(next)) return {0, 0};
    cp = (cp << 6) | (next & 0x3f);
  }
  // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
  static constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < kSmallest[length] || (cp >= 0xd800 && cp <= 0xdfff) || cp > 0x10ffff) return {0, 0};
  return {cp, length};
}

}  // namespace

bool isWhiteSpace(char32_t c) {
  return (c >= 0x09 && c <= 0x0d) || c == 0x20 || c == 0x85 || c == 0xa0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200a) || c == 0x2028 || c == 0x2029 || c == 0x202f || c == 0x205f || c == 0x3000;
}

std::string trimWhiteSpace(std::string_view s) {
  std::size_t begin = 0;
  while (begin < s.size()) {
    auto [cp, length] = decodeAt(s, begin);
    if (length == 0 || !isWhiteSpace(cp)) break;
    begin += length;
  }
  std::size_t end = s.size();
  while (end > begin) {
    // The last code point starts at the last byte that is not a continuation byte.
    std::size_t start = end - 1;
    while (start > begin && end - start < 4 && isContinuation(static_cast<unsigned char>(s[start]))) --start;
    auto [cp, length] = decodeAt(s, start);
    if (length != end - start || !isWhiteSpace(cp)) break;
    end = start;
  }
  return std::string(s.substr(begin, end - begin));
}
