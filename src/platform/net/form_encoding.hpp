#pragma once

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

}  // namespace platform::net
