#include "game/levels/level_code.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "game/levels/cell_codes.hpp"
#include "game/levels/level.hpp"
#include "game/levels/level_check.hpp"

namespace game {

namespace {

constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
constexpr int kRadix = 64;
// Form 1 ends in Luhn's check alone; form 2, made since, in a check of its own and then
// Luhn's (see sealed).
constexpr unsigned kOldForm = 1, kFormNumber = 2;
constexpr int kFormBits = 3, kCellBits = 6, kStepBits = 3, kCodeBits = 5;

int valueOf(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '-') return 62;
  if (c == '_') return 63;
  return -1;
}

// Luhn's check over base 64: every second value from the right doubled, its two base-64
// digits added. Any one character changed, and any two neighbours swapped but 'A' and '_',
// changes the sum.
char luhnCheck(std::string_view data) {
  int sum = 0;
  bool doubled = true;
  for (std::size_t i = data.size(); i-- > 0;) {
    int addend = valueOf(data[i]) * (doubled ? 2 : 1);
    sum += addend / kRadix + addend % kRadix;
    doubled = !doubled;
  }
  return kAlphabet[std::size_t((kRadix - sum % kRadix) % kRadix)];
}

// Damm's check over the 64 values as the field of 64 elements (polynomial x^6 + x + 1): each
// value taken as c -> 2c + v. Its table is a quasigroup with no two neighbours that commute,
// so any one value changed and any two neighbours swapped change the end.
int timesTwo(int c) { return (c << 1 & 63) ^ (c & 32 ? 0x03 : 0); }
int dammOf(std::string_view data) {
  int c = 0;
  for (char ch : data) c = timesTwo(c) ^ valueOf(ch);
  return c;
}

// The form a code's data says it is written in: its first three bits.
unsigned formOf(std::string_view data) { return data.empty() ? 0 : unsigned(valueOf(data.front())) >> 3; }

// How many check characters end a code of that form.
std::size_t checksOf(unsigned form) { return form == kOldForm ? 1 : 2; }

class BitWriter {
 public:
  void put(std::uint64_t value, int bits) {
    for (int i = bits - 1; i >= 0; --i) bits_.push_back(((value >> i) & 1u) != 0);
  }
  std::size_t size() const { return bits_.size(); }
  std::string text() const {
    std::string out;
    for (std::size_t i = 0; i < bits_.size(); i += 6) {
      int v = 0;
      for (std::size_t j = i; j < i + 6; ++j) v = v * 2 + (j < bits_.size() && bits_[j] ? 1 : 0);
      out += kAlphabet[std::size_t(v)];
    }
    return out;
  }

 private:
  std::vector<bool> bits_;
};

class BitReader {
 public:
  explicit BitReader(std::string_view data) : data_(data) {}
  std::uint64_t take(int bits) {
    std::uint64_t v = 0;
    for (int i = 0; i < bits; ++i) {
      if (at_ >= data_.size() * 6) throw LevelCodeError("level code: it ends before the level does");
      const int c = valueOf(data_[at_ / 6]);
      v = v * 2 + std::uint64_t((c >> (5 - int(at_ % 6))) & 1);
      ++at_;
    }
    return v;
  }
  // Only the zero bits that fill the last character may follow the level.
  void finish() const {
    if (data_.size() != (at_ + 5) / 6) throw LevelCodeError("level code: it runs on past the end of the level");
    for (std::size_t i = at_; i < data_.size() * 6; ++i)
      if ((valueOf(data_[i / 6]) >> (5 - int(i % 6))) & 1)
        throw LevelCodeError("level code: its last character is not one a level ends with");
  }

 private:
  std::string_view data_;
  std::size_t at_ = 0;
};

int mostCommonCode(const std::array<int, 64>& map) {
  std::array<int, kCellCodeCount> counts{};
  for (int code : map) ++counts[std::size_t(code)];
  int best = 0;
  for (int code = 1; code < kCellCodeCount; ++code)
    if (counts[std::size_t(code)] > counts[std::size_t(best)]) best = code;
  return best;
}

void putBoard(BitWriter& out, const std::array<int, 64>& map, bool byFloor) {
  if (!byFloor) {
    for (int code : map) out.put(std::uint64_t(code), kCodeBits);
    return;
  }
  const int floor = mostCommonCode(map);
  std::uint64_t mask = 0;
  for (std::size_t i = 0; i < 64; ++i)
    if (map[i] != floor) mask |= std::uint64_t(1) << (63 - i);
  out.put(std::uint64_t(floor), kCodeBits);
  out.put(mask, 64);
  for (int code : map)
    if (code != floor) out.put(std::uint64_t(code), kCodeBits);
}

}  // namespace

// A form-2 code's data, then Damm's check of it (2c + v ending at 0), then Luhn's over all
// of that: a form-2 code is also sound by Luhn's check, so a change anywhere, even one that
// made its first character say form 1, is caught by Luhn's; and the one swap Luhn's misses
// ('A' beside '_') is caught by Damm's, and never touches the first character, which is
// never 'A' or '_' in form 2.
std::string sealedLevelCode(std::string_view data) {
  std::string code(data);
  if (formOf(data) != kOldForm) code += kAlphabet[std::size_t(timesTwo(dammOf(data)))];
  code += luhnCheck(code);
  return code;
}

std::string levelCode(const LevelRecord& record) {
  const Level level = levelOf(record);
  const LevelRecord& display = record.getRecord("buttonDisplay");
  std::string best;
  for (bool byFloor : {false, true}) {
    BitWriter out;
    out.put(kFormNumber, kFormBits);
    out.put(byFloor ? 1 : 0, 1);
    out.put(std::uint64_t(level.start), kCellBits);
    out.put(std::uint64_t(level.end), kCellBits);
    for (int step : level.steps) out.put(std::uint64_t(step), kStepBits);
    for (bool flag : {level.showArrows, display.getBool("showAll"), display.getBool("showUpDown"),
                      display.getBool("showLeftRight"), level.showChestBox})
      out.put(flag ? 1 : 0, 1);
    putBoard(out, level.map, byFloor);
    std::string code = sealedLevelCode(out.text());
    if (best.empty() || code.size() < best.size()) best = std::move(code);
  }
  return best;
}

LevelRecord recordOfCode(std::string_view code) {
  if (code.empty()) throw LevelCodeError("level code: it is empty");
  if (code.size() > kMaxLevelCodeLength)
    throw LevelCodeError("level code: it is " + std::to_string(code.size()) + " characters long, expected at most " +
                         std::to_string(kMaxLevelCodeLength));
  for (std::size_t i = 0; i < code.size(); ++i)
    if (valueOf(code[i]) < 0)
      throw LevelCodeError("level code: character " + std::to_string(i + 1) +
                           " is not a letter, a digit, '-' or '_'");
  const std::string_view rest = code.substr(0, code.size() - 1);
  const std::string_view data = code.substr(0, code.size() - std::min(code.size(), checksOf(formOf(code))));
  if (luhnCheck(rest) != code.back() || (data.size() < rest.size() && dammOf(rest) != 0))
    throw LevelCodeError("level code: its check character does not match the rest; a character may be mistyped or missing");

  BitReader in(data);
  const std::uint64_t form = in.take(kFormBits);
  if (form != kFormNumber && form != kOldForm)
    throw LevelCodeError("level code: it is written in form " + std::to_string(form) + ", expected form " +
                         std::to_string(kOldForm) + " or " + std::to_string(kFormNumber));
  const bool byFloor = in.take(1) != 0;
  const int start = int(in.take(kCellBits));
  const int end = int(in.take(kCellBits));
  std::array<int, 4> steps{};
  for (int& step : steps) step = int(in.take(kStepBits));
  std::array<bool, 5> flags{};
  for (bool& flag : flags) flag = in.take(1) != 0;
  std::array<int, 64> map{};
  if (byFloor) {
    const int floor = int(in.take(kCodeBits));
    const std::uint64_t mask = in.take(64);
    for (std::size_t i = 0; i < 64; ++i)
      map[i] = (mask >> (63 - i)) & 1 ? int(in.take(kCodeBits)) : floor;
  } else {
    for (int& cell : map) cell = int(in.take(kCodeBits));
  }
  in.finish();

  LevelRecord record = makeLevelRecord(map, start, end, steps, flags[0], flags[1], flags[2], flags[3], flags[4]);
  try {
    (void)levelOf(record);
  } catch (const UnplayableLevel& e) {
    throw LevelCodeError(std::string("level code: ") + e.what());
  } catch (const std::exception& e) {
    throw LevelCodeError(std::string("level code: ") + e.what());
  }
  return record;
}

}  // namespace game
