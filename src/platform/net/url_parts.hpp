#pragma once

#include <optional>
#include <string>

namespace platform::net {

// An absolute address as the platform's own URL parser reads it: libcurl's on the desktop,
// the browser's on the web. The rules of web_address.hpp stand on top of it, the same on
// every platform.
struct UrlParts {
  std::string scheme;  // in lower case
  std::string host;
  bool hasUser = false;  // any user or password part, even an empty one ("http://@host/")
  // The port as written, when one is; empty text when the parser could not read it.
  std::optional<std::string> port;
};

// Nothing, with the parser's own reason in `error`, when the parser refuses the address.
std::optional<UrlParts> parseUrl(const std::string& address, std::string& error);

}  // namespace platform::net
