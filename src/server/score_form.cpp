/*
 * Turns the body of a form post into a checked Score, or into one line saying why it was refused.
 * parseFormBody splits and decodes the pairs, and scoreFromForm then matches them to the names it
 * needs and passes each value through its own check, stopping at the first that fails. Failure is
 * an empty optional, and the functions that take `why` fill it only then. checkedName, isDeviceId
 * and checkedLevel also stand alone, so that values from a query meet the same rules as posted
 * ones. Nothing is kept between calls.
 */
#include "server/score_form.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>

#include "platform/utf8.hpp"

namespace server {

namespace {

// The service's own messages about levels spell this limit out as 1000000, so they must change
// with it.
constexpr int kMost = 1000000;
constexpr double kLongestSeconds = 1e7;

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Any sender's form, as browsers and tools write it: lower-case hex and escapes the game would
// not write are taken. (The game's own reader, platform/form_encoding, is strict on
// purpose: it refuses any kept score it would not have written itself.)
std::optional<std::string> formDecode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '+') {
      out += ' ';
    } else if (text[i] == '%') {
      // Both hex digits must be there: "%4" has i = 0 and size 2, and is refused before text[i +
      // 2] is read.
      if (i + 2 >= text.size()) return std::nullopt;
      const int high = hexValue(text[i + 1]), low = hexValue(text[i + 2]);
      if (high < 0 || low < 0) return std::nullopt;
      out += char(high * 16 + low);
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// The next code point of valid UTF-8 at `at` (moved past it): none for a broken sequence, an
// overlong one, a surrogate or anything past U+10FFFF.
std::optional<char32_t> nextCodePoint(std::string_view text, std::size_t& at) {
  // `at` must be inside the text. The cast matters where char is signed: 0xC3 would be negative
  // there and match none of the ranges below.
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char first = byte(at);
  int length = 0;
  char32_t point = 0;
  if (first < 0x80) {
    ++at;
    return first;
  } else if (first >= 0xC2 && first <= 0xDF) {
    length = 2, point = first & 0x1F;
  } else if (first >= 0xE0 && first <= 0xEF) {
    length = 3, point = first & 0x0F;
  } else if (first >= 0xF0 && first <= 0xF4) {
    length = 4, point = first & 0x07;
  } else {
    // 0x80 to 0xBF can only continue a sequence, 0xC0 and 0xC1 could only begin an overlong one,
    // and 0xF5 upwards would pass U+10FFFF.
    return std::nullopt;
  }
  if (at + length > text.size()) return std::nullopt;
  for (int i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return std::nullopt;
    point = (point << 6) | (byte(at + i) & 0x3F);
  }
  // The least value that needs each length, indexed by the length; 0 and 1 are never looked up. E0
  // 80 AF decodes to 0x2F, below the 0x800 of three bytes, so it is overlong.
  static constexpr std::array<char32_t, 5> kSmallest{0, 0, 0x80, 0x800, 0x10000};
  if (point < kSmallest[length] || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) return std::nullopt;
  at += length;
  return point;
}

// Control characters, and the marks that turn the direction of the text around them.
bool isControl(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F) || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

std::string quoted(std::string_view text) { return "\"" + printable(text) + "\""; }

// Leading zeros are taken within the ten characters: "0007" is 7. Ten digits always fit the 64-bit
// value, and the range is checked before it is narrowed to int.
std::optional<int> wholeNumber(std::string_view text, int least, int most) {
  if (text.empty() || text.size() > 10) return std::nullopt;
  std::int64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars alone would take a minus sign, so the digits are checked too.
  if (error != std::errc{} || end != text.data() + text.size() || text.find_first_not_of("0123456789") != text.npos)
    return std::nullopt;
  if (value < least || value > most) return std::nullopt;
  return int(value);
}

// Seconds as the game writes them: digits, a decimal separator ('.', ',' or the Arabic
// one) and digits, and for a very small or large value an exponent ("1E-05").
std::optional<double> seconds(std::string_view text) {
  if (text.empty() || text.size() > 32) return std::nullopt;
  // The number rewritten with '.' for whichever separator came, since from_chars knows no other:
  // "12,5E-01" becomes "12.5E-01", which is 1.25.
  std::string plain;
  std::size_t at = 0;
  // Copies a run of digits and tells whether there was at least one, which is what refuses ".5",
  // "5." and "1E".
  const auto digits = [&] {
    const std::size_t from = at;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') plain += text[at++];
    return at > from;
  };
  if (!digits()) return std::nullopt;
  if (at < text.size() && (text[at] == '.' || text[at] == ',' || text.substr(at).starts_with("\xD9\xAB"))) {
    // The Arabic separator is two bytes long in UTF-8, the others one.
    at += text[at] == '.' || text[at] == ',' ? 1 : 2;
    plain += '.';
    if (!digits()) return std::nullopt;
  }
  if (at < text.size() && (text[at] == 'E' || text[at] == 'e')) {
    plain += text[at++];
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) plain += text[at++];
    if (!digits()) return std::nullopt;
  }
  if (at != text.size()) return std::nullopt;
  double value = 0;
  auto [end, error] = std::from_chars(plain.data(), plain.data() + plain.size(), value);
  // An exponent out of a double's range, as in "1E999", ends here as an error.
  if (error != std::errc{} || end != plain.data() + plain.size()) return std::nullopt;
  if (!std::isfinite(value) || value < 0 || value > kLongestSeconds) return std::nullopt;
  return value;
}

}  // namespace

std::optional<FormFields> parseFormBody(std::string_view body, std::string& why) {
  FormFields fields;
  while (!body.empty()) {
    const std::size_t amp = body.find('&');
    // Split before decoding, so that an escaped '&' or '=' (%26, %3D) stays part of its name or
    // value.
    const std::string_view pair = body.substr(0, amp);
    body = amp == body.npos ? std::string_view{} : body.substr(amp + 1);
    // Empty pairs are skipped: "a=1&&b=2&" gives two fields.
    if (pair.empty()) continue;
    const std::size_t eq = pair.find('=');
    // Without '=' the whole pair is the name and the value is empty; with several, the first
    // divides them, so "a=b=c" gives "b=c".
    auto name = formDecode(pair.substr(0, eq));
    auto value = formDecode(eq == pair.npos ? std::string_view{} : pair.substr(eq + 1));
    if (!name || !value) {
      why = "body: a broken %-escape in " + quoted(pair);
      return std::nullopt;
    }
    fields.emplace_back(std::move(*name), std::move(*value));
  }
  return fields;
}

std::optional<std::string> checkedName(std::string_view text, std::string& why) {
  // Spaces trimmed off: a tab or a line end is a control character, and makes the name
  // wrong rather than trimmed.
  text = platform::trimmedSpaces(text);
  // Counts code points, not bytes: 64 letters of three bytes each, 192 bytes, still pass.
  std::size_t count = 0;
  for (std::size_t at = 0; at < text.size(); ++count) {
    const auto point = nextCodePoint(text, at);
    if (!point) {
      why = "name: must be valid UTF-8, not " + quoted(text);
      return std::nullopt;
    }
    if (isControl(*point)) {
      why = "name: must have no control characters, not " + quoted(text);
      return std::nullopt;
    }
  }
  if (count > 64) {
    why = "name: must be at most 64 characters, not " + std::to_string(count);
    return std::nullopt;
  }
  return std::string(text);
}

bool isDeviceId(std::string_view text) {
  return text.size() >= 8 && text.size() <= 64 &&
         text.find_first_not_of("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz-") == text.npos;
}

std::optional<int> checkedLevel(std::string_view text) { return wholeNumber(text, 1, kMost); }

std::optional<Score> scoreFromForm(const FormFields& fields, std::string& why) {
  // The order is relied on below, where values are picked by index: 0 is the name, 6 the duration.
  static constexpr std::array<std::string_view, 7> kNames{"name", "udid", "steps", "level", "redos", "obstades", "duration"};
  // Points into `fields` rather than copying. Null means not seen yet, so a field sent empty
  // counts as given and is left to its own check.
  std::array<const std::string*, 7> values{};
  for (const auto& [name, value] : fields) {
    for (std::size_t i = 0; i < kNames.size(); ++i) {
      if (name != kNames[i]) continue;
      if (values[i]) {
        why = std::string(kNames[i]) + ": given more than once";
        return std::nullopt;
      }
      values[i] = &value;
    }
  }
  for (std::size_t i = 0; i < kNames.size(); ++i) {
    if (!values[i]) {
      why = std::string(kNames[i]) + ": missing";
      return std::nullopt;
    }
  }
  Score score;
  auto name = checkedName(*values[0], why);
  if (!name) return std::nullopt;
  score.name = std::move(*name);
  if (!isDeviceId(*values[1])) {
    why = "udid: must be 8 to 64 of 0-9, A-Z, a-z and '-', not " + quoted(*values[1]);
    return std::nullopt;
  }
  score.udid = *values[1];
  // One row for each whole-number field: its index in kNames, its least value and where it goes in
  // `score`. Only the level starts from 1.
  struct Count {
    std::size_t field;
    int least;
    int* into;
  };
  for (const Count& count : {Count{2, 0, &score.steps}, Count{3, 1, &score.level}, Count{4, 0, &score.redos},
                             Count{5, 0, &score.obstades}}) {
    const auto value = wholeNumber(*values[count.field], count.least, kMost);
    if (!value) {
      why = std::string(kNames[count.field]) + ": must be a whole number from " + std::to_string(count.least) +
            " to " + std::to_string(kMost) + ", not " + quoted(*values[count.field]);
      return std::nullopt;
    }
    *count.into = *value;
  }
  const auto duration = seconds(*values[6]);
  if (!duration) {
    why = "duration: must be a number of seconds from 0 to 10000000, not " + quoted(*values[6]);
    return std::nullopt;
  }
  score.duration = *duration;
  return score;
}

std::string printable(std::string_view text, std::size_t limit) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Tested before each byte is added, so 40 plain characters come back whole at a limit of 40
    // and a 41st becomes "...". An escape begun at 39 still goes in complete, making 43 before the
    // dots.
    if (out.size() >= limit) return out + "...";
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += char(c);
    } else if (c >= 0x20 && c < 0x7F) {
      out += char(c);
    } else {
      out += "\\x";
      // High half first: a line feed, 0x0A, becomes \x0a, and a letter of two UTF-8 bytes becomes
      // two such escapes.
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

}  // namespace server
