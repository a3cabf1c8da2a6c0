#pragma once

#include <string>
#include <string_view>

namespace platform {

// The QR code of `text`, for phones to open a link from a screen (the class page's children's
// link, the level editor's shared levels): a
// standalone SVG document, the dark modules one path on a light square with the quiet zone
// of 4 modules a reader needs, its viewBox in modules and its edges drawn crisp. The code
// holds the text's bytes and nothing else, at error correction M (a code a little worn or
// glared at on a classroom screen still reads). `size` is its width and height attributes
// ("100%", "240", "6cm"): the code is square.
//
// A text that is empty or longer than the largest code holds (2331 bytes), or a size that
// is not a length, throws std::invalid_argument with one line of why.
std::string qrSvg(std::string_view text, std::string_view size = "100%");

}  // namespace platform
