#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "game/levels/level.hpp"

namespace app {

// A number on the command line is written in decimal digits and nothing else: the digits
// without their leading zeros ("010" is "10", "000" is "0"); nothing for empty text or
// text with any other character in it (a sign, a space, "0x10", "1e3").
std::optional<std::string> decimalDigits(std::string_view text);

// The letters of --presses: the argument itself, or with "@FILE" the letters in that file,
// its white space left out (one argument of a command line can only be so long). Every
// letter is one of `alphabet` (U, D, L or R unless a command takes more). False with a
// reason in `error` when the file cannot be read or a letter is another: it names no
// option, for the caller to put in front, and holds the file name and the letter as they
// are, for the caller to escape (see printable.hpp).
// A window's size as "WIDTHxHEIGHT" ("1600x900"), each in decimal digits, from 100 to
// 10000 pixels; nothing for anything else.
struct WindowSize {
  int width = 0;
  int height = 0;
};
std::optional<WindowSize> windowSize(std::string_view text);

bool readPresses(std::string_view argument, std::string& letters, std::string& error,
                 std::string_view alphabet = game::kPressLetters);

}  // namespace app
