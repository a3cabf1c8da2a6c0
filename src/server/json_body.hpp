#pragma once

// What the service's JSON bodies are read with (a batch of play events, a class's pack): the
// body read as one object, and its fields each checked, every message one line that names the
// field ("events[3].cell: must be a whole number from 0 to 63, not 64").

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace server {

// How deep the body's lists and objects go, strings aside. A body of thousands of brackets is
// refused before it is read, since reading, showing and freeing a value each go as deep as it
// does.
std::size_t depthOf(std::string_view body);

// The object a body holds, or nothing with one line in `why`: nested deeper than `deepest`, not
// JSON, or JSON but not an object.
std::optional<nlohmann::json> jsonObjectOf(std::string_view body, std::size_t deepest, std::string& why);

// One JSON value shown in a message as JSON writes it: short, on one line, every byte outside
// printable ASCII escaped.
std::string shown(const nlohmann::json& value);

// Reads the fields of one object, each message naming where the field is ("events[3].cell").
// The first fault found is the one told; after it every read gives nothing.
class Fields {
 public:
  using json = nlohmann::json;
  using Names = std::set<std::string, std::less<>>;

  Fields(const json& object, std::string where, std::string& why) : object_(object), where_(std::move(where)), why_(why) {}

  bool failed() const { return !why_.empty(); }

  const json* field(std::string_view name, bool required);
  std::optional<std::int64_t> whole(std::string_view name, std::int64_t least, std::int64_t most, bool required = true);
  std::optional<std::string> text(std::string_view name, bool (*good)(std::string_view), const char* what);
  // Every field is one of `known`.
  void onlyThese(const Names& known, const Names& more);
  void fail(std::string_view name, const std::string& what);

 private:
  const json& object_;
  std::string where_;
  std::string& why_;
};

}  // namespace server
