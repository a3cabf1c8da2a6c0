#pragma once

#include <cstddef>
#include <string_view>

namespace platform {

// The code point at the front of some UTF-8 text and how many bytes it takes; length 0
// when the bytes there are not well-formed UTF-8 (a stray byte, an overlong form, a
// surrogate, a value past U+10FFFF, a sequence cut short, or no text at all).
struct CodePoint {
  char32_t value = 0;
  std::size_t length = 0;
};
CodePoint firstCodePoint(std::string_view utf8);

// A character that steers how text is shown instead of being shown: the C0 controls
// (line breaks and tabs among them), DEL, the C1 controls, and the bidirectional
// embeddings, overrides and isolates (U+202A to U+202E, U+2066 to U+2069), which can make
// a line read in another order than it is written. None belongs in a name or in a line
// of a message.
bool isControlCharacter(char32_t codePoint);

// The text without the spaces at either end, as a name or a title is read: the plain space,
// the no-break space and the ideographic space. A tab or a line end is a control character,
// not a space, and stays.
std::string_view trimmedSpaces(std::string_view text);

}  // namespace platform
