#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/interfaces.hpp"

namespace platform::net {

// One name or value as application/x-www-form-urlencoded writes it: the UTF-8 bytes as
// they are, ASCII letters, digits and "*-._" kept, a space as '+', every other byte as
// %XX with upper-case hex.
std::string formEncode(std::string_view text);

// The whole body: name=value pairs in the form's order, joined by '&'.
std::string encodeFormBody(const Form& form);

// The bytes a post sends, as its contentType() names them: its JSON text as it is, or its
// form encoded.
std::string postBody(const HttpRequest& request);

// The way back, for text these two wrote: nothing unless encoding the result again gives
// `text` byte for byte, so a damaged or hand-made text is never taken for another.
std::optional<std::string> formDecode(std::string_view text);
std::optional<Form> decodeFormBody(std::string_view body);

}  // namespace platform::net
