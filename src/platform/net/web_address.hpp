#pragma once

#include <string_view>

namespace platform::net {

// An absolute http or https address: the scheme (in any case), "://", a host, and no
// space or control character anywhere. Everything the game sends or opens is one.
bool isWebAddress(std::string_view address);

}  // namespace platform::net
