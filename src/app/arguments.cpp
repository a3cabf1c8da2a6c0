/*
 * Turns command-line text into checked values: a decimal number, a window size or a string of
 * press letters. Numbers stay text until their length is known to fit, which is how windowSize
 * uses decimalDigits. Presses come from the argument or through readWholeFile, and both ways end
 * in the same check against the alphabet. A failed file read tells its reason through errno, which
 * readPresses turns into words.
 */
#include "app/arguments.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>

#include "app/printable.hpp"
#include "platform/utf8.hpp"

namespace app {

namespace {

// The range from tab to carriage return takes in line feed, vertical tab and form feed; unlike
// std::isspace, the answer does not hang on the locale.
bool isAsciiSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// A run of presses longer than any level wants: /dev/zero is read this far and no further.
constexpr std::size_t kMostPressBytes = std::size_t(1) << 20;

// The whole of a file of at most `most` bytes, or nothing with errno telling why (EFBIG for
// one that goes on past them).
std::optional<std::string> readWholeFile(const std::string& path, std::size_t most) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string text;
  char buffer[65536];
  for (;;) {
    // A read broken off by a signal (EINTR) matches no branch below, so the loop simply reads
    // again.
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
      // Tested before the append, so the text never grows past `most`. A file of exactly `most`
      // bytes passes, as the read after it returns 0.
      if (text.size() + std::size_t(n) > most) {
        ::close(fd);
        // Set after the close, which could put a value of its own in errno.
        errno = EFBIG;
        return std::nullopt;
      }
      text.append(buffer, std::size_t(n));
    } else if (n == 0) {
      break;
    } else if (errno != EINTR) {
      // Kept across the close for the same reason: the caller is to see why the read failed.
      const int error = errno;
      ::close(fd);
      errno = error;
      return std::nullopt;
    }
  }
  ::close(fd);
  return text;
}

}  // namespace

std::optional<std::string> decimalDigits(std::string_view text) {
  if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
  // With the leading zeros gone the length bounds the value, so a caller can turn down a number
  // too long to convert.
  const std::size_t first = text.find_first_not_of('0');
  return std::string(first == std::string_view::npos ? "0" : text.substr(first));
}

std::optional<WindowSize> windowSize(std::string_view text) {
  // Splits at the first x. A second one stays in the height and fails there: "800x600x2" leaves
  // "600x2", which is not all digits.
  const std::size_t by = text.find('x');
  if (by == std::string_view::npos) return std::nullopt;
  const auto side = [](std::string_view digits) -> std::optional<int> {
    const std::optional<std::string> number = decimalDigits(digits);
    // Five digits are at most 99999, so std::stoi cannot overflow. Leading zeros do not count:
    // "000800" is three digits long here.
    if (!number || number->size() > 5) return std::nullopt;
    const int pixels = std::stoi(*number);
    if (pixels < 100 || pixels > 10000) return std::nullopt;
    return pixels;
  };
  const std::optional<int> width = side(text.substr(0, by)), height = side(text.substr(by + 1));
  if (!width || !height) return std::nullopt;
  return WindowSize{*width, *height};
}

// Gathers the letters in `read` and hands them over only at the end, so a failure leaves `letters`
// as it was. White space is dropped from a file only; in a direct argument a space is checked like
// any other character. An empty argument or a blank file succeeds with no letters.
bool readPresses(std::string_view argument, std::string& letters, std::string& error, std::string_view alphabet) {
  std::string read;
  std::string what = "the presses";
  if (argument.rfind('@', 0) == 0) {
    const std::string path(argument.substr(1));
    std::optional<std::string> text = readWholeFile(path, kMostPressBytes);
    if (!text) {
      error = "cannot read the presses from \"" + printable(path) + "\": " +
              (errno == EFBIG ? "more than " + std::to_string(kMostPressBytes) + " bytes" : std::strerror(errno));
      return false;
    }
    std::copy_if(text->begin(), text->end(), std::back_inserter(read), [](char c) { return !isAsciiSpace(c); });
    what = "the presses in \"" + printable(path) + "\"";
  } else {
    read = argument;
  }
  const std::size_t at = read.find_first_not_of(alphabet);
  if (at != std::string::npos) {
    // The whole character, so that a letter of another alphabet shows as itself.
    const std::string_view rest = std::string_view(read).substr(at);
    // At least one byte, so that the message shows something even if the decoder gives a length of
    // 0.
    const std::size_t length = std::max<std::size_t>(platform::firstCodePoint(rest).length, 1);
    std::string named;  // "U, D, L and R"
    for (std::size_t i = 0; i < alphabet.size(); ++i)
      named += (i == 0 ? "" : i + 1 == alphabet.size() ? " and " : ", ") + std::string(1, alphabet[i]);
    error = what + " are the letters " + named + ", not '" + std::string(rest.substr(0, length)) + "'";
    return false;
  }
  letters = std::move(read);
  return true;
}

}  // namespace app
