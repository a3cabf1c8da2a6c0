/*
 * Makes and reads class codes whose last character is a weighted checksum modulo 31 of the six
 * before it. newClassCode and readClassCode both go through classCodeCheck, so a change to its
 * arithmetic would make codes already handed out unreadable.
 */
#include "server/class_code.hpp"

#include <sodium.h>

#include <cctype>
#include <stdexcept>

namespace server {
namespace {

constexpr int kBase = static_cast<int>(kClassCodeAlphabet.size());
static_assert(kBase == 31, "the check character needs a prime alphabet larger than the code");

int valueOf(char c) {
  const auto at = kClassCodeAlphabet.find(c);
  return at == std::string_view::npos ? -1 : static_cast<int>(at);
}

}  // namespace

// A character outside the alphabet would count as -1, so readClassCode refuses those first. For
// 322222 the sum is 1, (31 - 1) * 9 = 270 leaves 22, and the check is R: 1 + 7 * 22 = 155 = 5 *
// 31.
char classCodeCheck(std::string_view six) {
  int sum = 0;
  for (std::size_t i = 0; i < six.size(); ++i) sum += static_cast<int>(i + 1) * valueOf(six[i]);
  // 7 times the check value must cancel the sum: 9 is 7's inverse modulo 31 (63 = 2 * 31 + 1).
  constexpr int kInverseOfSeven = 9;
  static_assert(7 * kInverseOfSeven % kBase == 1);
  return kClassCodeAlphabet[static_cast<std::size_t>((kBase - sum % kBase) * kInverseOfSeven % kBase)];
}

std::string newClassCode() {
  if (sodium_init() < 0) throw std::runtime_error("class code: libsodium could not start");
  std::string code;
  for (std::size_t i = 0; i + 1 < kClassCodeLength; ++i) code += kClassCodeAlphabet[randombytes_uniform(kBase)];
  return code + classCodeCheck(code);
}

std::optional<std::string> readClassCode(std::string_view typed) {
  std::string code;
  for (char c : typed) {
    if (c == ' ' || c == '-') continue;
    const char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (valueOf(upper) < 0 || code.size() == kClassCodeLength) return std::nullopt;
    code += upper;
  }
  if (code.size() != kClassCodeLength) return std::nullopt;
  if (classCodeCheck(std::string_view(code).substr(0, kClassCodeLength - 1)) != code.back()) return std::nullopt;
  return code;
}

}  // namespace server
