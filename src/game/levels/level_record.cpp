/*
 * Keeps a level's values as a vector of key and typed value entries, and hands each back only as
 * the type it was stored with. The setters all go through put, which keeps a key unique. The typed
 * getters all go through read, which finds the entry and checks its type, so a missing key and a
 * wrong type both end in a LevelRecordError that names the key.
 */
#include "game/levels/level_record.hpp"

#include <algorithm>
#include <type_traits>
#include <utility>

namespace {

// How a value's type reads in an error line.
template <typename T>
constexpr std::string_view kindName() {
  // The last branch takes whatever alternative of Value is left, which is Nested; a new
  // alternative would also read as "a record" until it has its own branch.
  if constexpr (std::is_same_v<T, int>) {
    return "an integer";
  } else if constexpr (std::is_same_v<T, bool>) {
    return "a boolean";
  } else if constexpr (std::is_same_v<T, std::vector<int>>) {
    return "a list of integers";
  } else {
    return "a record";
  }
}

}  // namespace

void LevelRecord::setInt(std::string key, int value) { put(std::move(key), value); }

void LevelRecord::setBool(std::string key, bool value) { put(std::move(key), value); }

void LevelRecord::setIntList(std::string key, std::vector<int> value) {
  put(std::move(key), std::move(value));
}

// The value is moved into a new const object, so the caller keeps no way to change the nested
// record afterwards.
void LevelRecord::setRecord(std::string key, LevelRecord value) {
  put(std::move(key), std::make_shared<const LevelRecord>(std::move(value)));
}

// Overwriting keeps the key's position but may change its type: setInt and then setBool on one key
// leave a single boolean entry.
void LevelRecord::put(std::string key, Value value) {
  auto it =
      std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.key == key; });
  if (it != entries_.end()) {
    it->value = std::move(value);
    return;
  }
  entries_.push_back({std::move(key), std::move(value)});
}

bool LevelRecord::has(std::string_view key) const {
  return std::any_of(entries_.begin(), entries_.end(),
                     [&](const Entry& e) { return e.key == key; });
}

std::vector<std::string> LevelRecord::keys() const {
  std::vector<std::string> out;
  out.reserve(entries_.size());
  for (const Entry& e : entries_) out.push_back(e.key);
  return out;
}

// The result refers into entries_, and getIntList passes such a reference on: adding a key may
// move the vector and leave it dangling, so don't hold it across a set.
const LevelRecord::Value& LevelRecord::find(std::string_view key) const {
  for (const Entry& e : entries_) {
    if (e.key == key) return e.value;
  }
  throw LevelRecordError("level record: no key \"" + std::string(key) + "\"");
}

// Nothing is converted: getBool("showArrows") on a stored integer 1 throws with "holds an integer,
// expected a boolean".
template <typename T>
const T& LevelRecord::read(std::string_view key) const {
  const Value& v = find(key);
  if (const T* p = std::get_if<T>(&v)) return *p;
  std::string_view held =
      std::visit([](const auto& x) { return kindName<std::decay_t<decltype(x)>>(); }, v);
  throw LevelRecordError("level record: key \"" + std::string(key) + "\" holds " +
                         std::string(held) + ", expected " + std::string(kindName<T>()));
}

int LevelRecord::getInt(std::string_view key) const { return read<int>(key); }

bool LevelRecord::getBool(std::string_view key) const { return read<bool>(key); }

const std::vector<int>& LevelRecord::getIntList(std::string_view key) const {
  return read<std::vector<int>>(key);
}

const LevelRecord& LevelRecord::getRecord(std::string_view key) const { return *read<Nested>(key); }

bool operator==(const LevelRecord& a, const LevelRecord& b) {
  if (a.entries_.size() != b.entries_.size()) return false;
  for (std::size_t i = 0; i < a.entries_.size(); ++i) {
    const auto& x = a.entries_[i];
    const auto& y = b.entries_[i];
    // The type index is compared first, so std::get below can rely on both sides holding a nested
    // record.
    if (x.key != y.key || x.value.index() != y.value.index()) return false;
    if (const auto* nx = std::get_if<LevelRecord::Nested>(&x.value)) {
      // Nested records compare by content, not by which copy they are.
      if (!(**nx == *std::get<LevelRecord::Nested>(y.value))) return false;
    } else if (x.value != y.value) {
      return false;
    }
  }
  return true;
}

// Cell codes, points and steps are stored as given, with no range check.
LevelRecord makeLevelRecord(const std::array<int, 64>& map, int startPoint, int endPoint,
                            std::array<int, 4> steps, bool showArrows, bool showAll,
                            bool showUpDown, bool showLeftRight, bool showChestBox) {
  LevelRecord buttons;
  buttons.setBool("showAll", showAll);
  buttons.setBool("showUpDown", showUpDown);
  buttons.setBool("showLeftRight", showLeftRight);

  LevelRecord record;
  record.setIntList("map", std::vector<int>(map.begin(), map.end()));
  record.setInt("startPoint", startPoint);
  record.setInt("endPoint", endPoint);
  record.setIntList("steps", std::vector<int>(steps.begin(), steps.end()));
  record.setBool("showArrows", showArrows);
  record.setRecord("buttonDisplay", std::move(buttons));
  record.setBool("showChestBox", showChestBox);
  return record;
}
