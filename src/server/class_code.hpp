#pragma once

// A class's code: what the children type, or read off the board, to post their scores to
// their own class (the link ORIGIN/c/CODE/). Six random characters and a check character,
// from an alphabet without the characters that are read wrongly aloud or in a poor hand:
// no 0 or O, no 1, I or L. Any one character typed wrong, and any two neighbours typed the
// wrong way round, give a code that is refused rather than another class's.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace server {

// The 31 characters of a code; 31 is prime, which the check character needs.
inline constexpr std::string_view kClassCodeAlphabet = "23456789ABCDEFGHJKMNPQRSTUVWXYZ";
inline constexpr std::size_t kClassCodeLength = 7;

// A new code: six characters from libsodium's random generator, then the check character.
std::string newClassCode();

// A code as someone typed it, read leniently: lower case taken, spaces and '-' dropped.
// The code as it is kept, or nothing when it is not one (wrong length, a character outside
// the alphabet, or a check character that does not match).
std::optional<std::string> readClassCode(std::string_view typed);

// The check character of a code's first six characters (all in the alphabet): the one that
// makes the sum of each character's place in the alphabet times its position (1 to 7) a
// multiple of 31. A single change at position p moves that sum by p times a non-zero
// difference, and a swap of neighbours by the difference itself: neither is a multiple of
// 31, which is prime and larger than any position.
char classCodeCheck(std::string_view six);

}  // namespace server
