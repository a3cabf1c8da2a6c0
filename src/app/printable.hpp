#pragma once

#include <string>
#include <string_view>

namespace app {

// Text from outside (an argument, a variable, a file name) as it can stand in a one-line
// message: control characters (see platform/utf8.hpp) are written as escapes, \x1B for a
// byte and \u202E for a longer character, and so is every byte that is not well-formed
// UTF-8; a backslash is doubled, so that an escape always means the character it names.
std::string printable(std::string_view text);

}  // namespace app
