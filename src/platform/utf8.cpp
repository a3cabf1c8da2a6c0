/*
 * Decodes the code point at the front of UTF-8 text, and classifies or trims characters, without
 * allocating or keeping state. Trimming compares whole byte sequences and returns a view into the
 * caller's bytes, so those must outlive the result.
 */
#include "platform/utf8.hpp"

namespace platform {

CodePoint firstCodePoint(std::string_view s) {
  if (s.empty()) return {};
  auto c = static_cast<unsigned char>(s[0]);
  if (c < 0x80) return {c, 1};
  std::size_t length;
  char32_t cp;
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
    return {};
  }
  if (s.size() < length) return {};
  for (std::size_t i = 1; i < length; ++i) {
    auto next = static_cast<unsigned char>(s[i]);
    if ((next & 0xc0) != 0x80) return {};
    // Six payload bits join per byte: E2 82 AC starts as 0x2, becomes 0x82, then 0x20AC.
    cp = (cp << 6) | (next & 0x3f);
  }
  // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
  static constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < kSmallest[length] || (cp >= 0xd800 && cp <= 0xdfff) || cp > 0x10ffff) return {};
  return {cp, length};
}

bool isControlCharacter(char32_t c) {
  return c < 0x20 || (c >= 0x7f && c <= 0x9f) || (c >= 0x202a && c <= 0x202e) || (c >= 0x2066 && c <= 0x2069);
}

std::string_view trimmedSpaces(std::string_view text) {
  static constexpr std::string_view kSpaces[] = {" ", "\xC2\xA0", "\xE3\x80\x80"};
  // Passes repeat until nothing is cut, because removing one kind of space can expose another
  // already tried.
  for (bool cut = true; cut && !text.empty();) {
    cut = false;
    for (std::string_view space : kSpaces) {
      if (text.starts_with(space)) text.remove_prefix(space.size()), cut = true;
      if (text.ends_with(space)) text.remove_suffix(space.size()), cut = true;
    }
  }
  return text;
}

}  // namespace platform
