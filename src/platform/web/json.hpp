#pragma once

#include <string>
#include <string_view>

namespace platform::web {

// Text as a JSON string, quotes included; the bytes are UTF-8 and stay as they are.
std::string jsonString(std::string_view text);
// A number as JSON writes it, to a hundredth (CSS pixels need no more).
std::string jsonNumber(double value);

}  // namespace platform::web
