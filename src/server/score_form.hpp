#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "server/score_store.hpp"

namespace server {

// A form's fields as they came, in their order, names and values decoded.
using FormFields = std::vector<std::pair<std::string, std::string>>;

// An application/x-www-form-urlencoded body: name=value pairs joined by '&', '+' for a
// space and %XX for any byte. Nothing, with the reason in `why`, when a %-escape is broken.
std::optional<FormFields> parseFormBody(std::string_view body, std::string& why);

// The won level a game posted: exactly its seven fields (name, udid, steps, level, redos,
// obstades, duration), each once and each checked; other fields are let be. Nothing when a
// field is missing, twice or wrong, and then `why` is one line naming the field and what is
// wrong with it, e.g. `steps: must be a whole number from 0 to 1000000, not "-1"`.
std::optional<Score> scoreFromForm(const FormFields& fields, std::string& why);

// A player's name: valid UTF-8, trimmed of spaces at both ends, at most 64 characters
// and no control characters. An empty one is taken (a replay may send none).
std::optional<std::string> checkedName(std::string_view text, std::string& why);

// A device id: 8 to 64 of 0-9, A-Z, a-z and '-'.
bool isDeviceId(std::string_view text);

// A level number from 1 to 1000000 in decimal digits.
std::optional<int> checkedLevel(std::string_view text);

// `text` safe for one line of a log or an error: printable ASCII as it is, every other byte
// as \xNN, a quote and a backslash escaped; cut to about `limit` characters with "...".
std::string printable(std::string_view text, std::size_t limit = 40);

}  // namespace server
