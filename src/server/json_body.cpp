/*
 * Reads a JSON request body in two steps, first as one object, then field by field. A pass over
 * the raw characters measures nesting before the parser may recurse into it, and only a body that
 * parses to an object is handed on. The field readers then look up, check and convert values
 * against one shared message, whose being non-empty is the failed state. That makes a run of reads
 * possible with a single check at the end.
 */
#include "server/json_body.hpp"

#include <algorithm>

#include "server/score_form.hpp"

namespace server {

using nlohmann::json;

std::size_t depthOf(std::string_view body) {
  std::size_t depth = 0, deepest = 0;
  bool inString = false, escaped = false;
  for (char c : body) {
    if (inString) {
      if (escaped)
        escaped = false;
      else if (c == '\\')
        escaped = true;
      else if (c == '"')
        inString = false;
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      // `{"a":[1]}` reaches 2 here, while `{"a":"[["}` stays at 1 because brackets in strings are
      // skipped.
      deepest = std::max(deepest, ++depth);
    } else if ((c == ']' || c == '}') && depth > 0) {
      // An unmatched closing bracket never gets this far, as the unsigned count would wrap at 0.
      --depth;
    }
  }
  return deepest;
}

std::optional<json> jsonObjectOf(std::string_view body, std::size_t deepest, std::string& why) {
  if (depthOf(body) > deepest) {
    why = "body: lists and objects nested more than " + std::to_string(deepest) + " deep";
    return std::nullopt;
  }
  // With false as third argument a syntax error gives a discarded value instead of an exception.
  json value = json::parse(body, nullptr, false);
  if (value.is_discarded()) {
    why = "body: not JSON";
    return std::nullopt;
  }
  if (!value.is_object()) {
    why = "body: must be a JSON object, not " + shown(value);
    return std::nullopt;
  }
  return value;
}

std::string shown(const json& value) {
  // The replace handler matters: by default, dump throws on invalid UTF-8.
  std::string text = value.dump(-1, ' ', true, json::error_handler_t::replace);
  if (text.size() > 40) text = text.substr(0, 37) + "...";
  return text;
}

const json* Fields::field(std::string_view name, bool required) {
  if (failed()) return nullptr;
  const auto found = object_.find(name);
  if (found == object_.end()) {
    if (required) fail(name, "missing");
    return nullptr;
  }
  return &*found;
}

std::optional<std::int64_t> Fields::whole(std::string_view name, std::int64_t least, std::int64_t most, bool required) {
  const json* value = field(name, required);
  if (!value) return std::nullopt;
  if (!value->is_number_integer() || value->get<std::int64_t>() < least || value->get<std::int64_t>() > most) {
    fail(name, "must be a whole number from " + std::to_string(least) + " to " + std::to_string(most) + ", not " +
                   shown(*value));
    return std::nullopt;
  }
  return value->get<std::int64_t>();
}

std::optional<std::string> Fields::text(std::string_view name, bool (*good)(std::string_view), const char* what) {
  const json* value = field(name, true);
  if (!value) return std::nullopt;
  if (!value->is_string() || !good(value->get_ref<const std::string&>())) {
    fail(name, std::string("must be ") + what + ", not " + shown(*value));
    return std::nullopt;
  }
  return value->get<std::string>();
}

void Fields::onlyThese(const Names& known, const Names& more) {
  for (auto it = object_.begin(); !failed() && it != object_.end(); ++it)
    if (!known.contains(it.key()) && !more.contains(it.key())) fail(it.key(), "not a field here");
}

void Fields::fail(std::string_view name, const std::string& what) {
  // Later faults leave the first message untouched.
  if (!failed()) why_ = where_ + printable(name, 24) + ": " + what;
}

}  // namespace server
