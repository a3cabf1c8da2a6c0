#pragma once

#include <string>
#include <string_view>

namespace platform::net {

// An absolute http or https address as libcurl's own URL parser reads it (the browser's
// parser on the web, held to the same answers: see url_parts.hpp): the scheme (in any
// case), "://", a host written without %-escapes, a port from 1 to 65535 if one is written,
// no user name or password (they would go out in the clear and come back in every error
// line), and no space or control character anywhere. Everything the game sends or opens is
// one.
bool isWebAddress(std::string_view address);

// Why `address` is not such an address, in a few words (the parser's own where it refuses
// it); empty when it is one.
std::string webAddressFault(std::string_view address);

}  // namespace platform::net
