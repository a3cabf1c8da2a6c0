#include "platform/net/web_address.hpp"

#include <cctype>
#include <charconv>

#include "platform/net/url_parts.hpp"

namespace platform::net {

namespace {

bool startsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
  return true;
}

}  // namespace

std::string webAddressFault(std::string_view address) {
  for (char ch : address) {
    auto c = static_cast<unsigned char>(ch);
    if (c <= 0x20 || c == 0x7f) return "it holds a space or a control character";
  }
  // The scheme and its two slashes as written: the parser on its own also takes
  // "http:/host" and "http:///host" for addresses of host.
  std::string_view rest;
  if (startsWithNoCase(address, "http://"))
    rest = address.substr(7);
  else if (startsWithNoCase(address, "https://"))
    rest = address.substr(8);
  else
    return "it does not start with http:// or https://";
  const std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  if (authority.empty()) return "it has no host";
  // "host:" would stand for the scheme's own port; an address says which one it means.
  if (authority.back() == ':') return "its port is empty";
  // libcurl and the browser decode a host's %XX each in their own way ("a%25b"): no host
  // needs them, so neither parser is asked.
  if (authority.substr(0, authority.find('[')).find('%') != std::string_view::npos)
    return "its host is written with %-escapes";

  std::string error;
  std::optional<UrlParts> url = parseUrl(std::string(address), error);
  if (!url) return error;
  if (url->scheme != "http" && url->scheme != "https") return "it is not an http or https address";
  if (url->host.empty()) return "it has no host";
  // Even an empty one ("http://@host/") is a user part that the address should not have.
  if (url->hasUser) return "it holds a user name or password";
  if (url->port) {
    int value = 0;
    const std::string& digits = *url->port;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // The parser lets port 0 through, which no server listens on.
    if (ec != std::errc() || end != digits.data() + digits.size() || value < 1 || value > 65535)
      return "its port is not one from 1 to 65535";
  }
  return "";
}

bool isWebAddress(std::string_view address) { return webAddressFault(address).empty(); }

}  // namespace platform::net
