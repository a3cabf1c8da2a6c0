// Class codes: read aloud, written on the board, typed by children. Every one mistyped by a
// single character, or with two neighbours swapped, is refused rather than taken for
// another class's.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>

#include "server/class_code.hpp"

namespace {

using server::kClassCodeAlphabet;
using server::newClassCode;
using server::readClassCode;

// Draws 200 codes and demands at least 196 different ones, which leaves room for a rare repeat
// while a generator stuck on a few values still fails.
TEST(ClassCode, ANewCodeIsSevenCharactersOfTheAlphabetThatReadsBackAsItself) {
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    const std::string code = newClassCode();
    ASSERT_EQ(code.size(), server::kClassCodeLength) << code;
    EXPECT_EQ(code.find_first_not_of(kClassCodeAlphabet), std::string::npos) << code;
    EXPECT_EQ(readClassCode(code), code);
    seen.insert(code);
  }
  EXPECT_GT(seen.size(), 195u) << "codes are random";
  EXPECT_EQ(kClassCodeAlphabet.find_first_of("0O1IL"), std::string::npos) << "no character read as another";
}

// Tries every position against every other character of the alphabet, on a hundred fresh codes
// because whether a typo is caught depends on the characters around it.
TEST(ClassCode, EverySingleWrongCharacterAndEverySwapOfNeighboursIsCaught) {
  for (int i = 0; i < 100; ++i) {
    const std::string code = newClassCode();
    for (std::size_t at = 0; at < code.size(); ++at) {
      for (char other : kClassCodeAlphabet) {
        if (other == code[at]) continue;
        std::string typo = code;
        typo[at] = other;
        EXPECT_EQ(readClassCode(typo), std::nullopt) << code << " with " << typo;
      }
      // Swapping two equal neighbours gives the same code back, which is rightly accepted, so such
      // pairs are passed over.
      if (at + 1 < code.size() && code[at] != code[at + 1]) {
        std::string swapped = code;
        std::swap(swapped[at], swapped[at + 1]);
        EXPECT_EQ(readClassCode(swapped), std::nullopt) << code << " swapped to " << swapped;
      }
    }
  }
}

TEST(ClassCode, ACodeIsReadAsTypedInLowerCaseWithSpacesAndDashesAndNothingElse) {
  const std::string code = newClassCode();
  std::string lower;
  // tolower is undefined for negative values other than EOF, and a plain char may be negative,
  // hence the cast.
  for (char c : code) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // Case, spaces and dashes are forgiven, and what comes back is the plain upper-case code.
  // Refused are six or eight characters, an underscore, a 0 and a letter outside ASCII. "DEFAULT"
  // has the right length, but its L is not in the alphabet, so nobody can type their way into the
  // default class.
  const std::pair<std::string, bool> cases[] = {
      {code, true},
      {lower, true},
      {code.substr(0, 3) + "-" + code.substr(3), true},
      {" " + code.substr(0, 4) + " " + code.substr(4) + " ", true},
      {code.substr(0, 6), false},
      {code + code.back(), false},
      {code.substr(0, 3) + "_" + code.substr(3), false},
      {code.substr(0, 6) + "0", false},
      {"DEFAULT", false},
      {"", false},
      {"é" + code, false},
  };
  for (const auto& [typed, taken] : cases) {
    EXPECT_EQ(readClassCode(typed), taken ? std::optional(code) : std::nullopt) << '"' << typed << '"';
  }
}

}  // namespace
