#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

// Reading a key that is not there, or a value of another type than the reader expects.
// A level whose record is wrong cannot be laid out, so the reader stops and says why.
class LevelRecordError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One level as a keyed record: the board, the start and chest cells, the step counts and
// the display switches. Every value keeps its type, so a flag stored as an integer is an
// error for the reader rather than a silent "true". Keys stay in the order they were added;
// readers look values up by key and never depend on that order.
//
// A record is a plain value: copies are independent, and a record in the level list is never
// changed after it is added.
class LevelRecord {
 public:
  // Adding a key that is already there replaces its value in place.
  void setInt(std::string key, int value);
  void setBool(std::string key, bool value);
  void setIntList(std::string key, std::vector<int> value);
  void setRecord(std::string key, LevelRecord value);

  bool has(std::string_view key) const;
  std::vector<std::string> keys() const;
  std::size_t size() const { return entries_.size(); }

  int getInt(std::string_view key) const;
  bool getBool(std::string_view key) const;
  const std::vector<int>& getIntList(std::string_view key) const;
  const LevelRecord& getRecord(std::string_view key) const;

  // Same keys in the same order with equal values. Order counts here so that a test also
  // catches a producer that adds the keys in another order.
  friend bool operator==(const LevelRecord& a, const LevelRecord& b);

 private:
  // A nested record is held behind a pointer to const: the type is still incomplete here,
  // and since nothing can change it through the outer record, sharing it between copies
  // keeps them independent values.
  using Nested = std::shared_ptr<const LevelRecord>;
  using Value = std::variant<int, bool, std::vector<int>, Nested>;

  struct Entry {
    std::string key;
    Value value;
  };

  void put(std::string key, Value value);
  const Value& find(std::string_view key) const;
  template <typename T>
  const T& read(std::string_view key) const;

  std::vector<Entry> entries_;
};

// The seven keys of a level in the order both the built-in table and the generator add
// them: "map", "startPoint", "endPoint", "steps" (up, down, left, right), "showArrows",
// "buttonDisplay" (a record of "showAll", "showUpDown", "showLeftRight") and "showChestBox".
LevelRecord makeLevelRecord(const std::array<int, 64>& map, int startPoint, int endPoint,
                            std::array<int, 4> steps, bool showArrows, bool showAll,
                            bool showUpDown, bool showLeftRight, bool showChestBox);
