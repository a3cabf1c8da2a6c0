#pragma once

#include <string>
#include <string_view>

// Whether a code point is white space in Unicode's sense (the White_Space property): tabs
// and line breaks, the spaces of every width, the no-break spaces and the ideographic space.
bool isWhiteSpace(char32_t codePoint);

// The UTF-8 text without the white space at either end; the white space inside stays. A
// byte that is not part of well-formed UTF-8 counts as text and is kept.
std::string trimWhiteSpace(std::string_view utf8);
