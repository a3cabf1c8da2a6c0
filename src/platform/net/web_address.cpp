#include "platform/net/web_address.hpp"

#include <curl/curl.h>

#include <cctype>
#include <charconv>
#include <memory>

namespace platform::net {

namespace {

struct UrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
using UrlHandle = std::unique_ptr<CURLU, UrlDeleter>;

struct CurlText {
  char* text = nullptr;
  ~CurlText() { curl_free(text); }
};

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

  UrlHandle url(curl_url());
  if (!url) return "the address parser could not start";
  const std::string text(address);
  if (CURLUcode rc = curl_url_set(url.get(), CURLUPART_URL, text.c_str(), 0); rc != CURLUE_OK)
    return curl_url_strerror(rc);

  CurlText scheme, host, user, password, port;
  if (curl_url_get(url.get(), CURLUPART_SCHEME, &scheme.text, 0) != CURLUE_OK ||
      (std::string_view(scheme.text) != "http" && std::string_view(scheme.text) != "https"))
    return "it is not an http or https address";
  if (curl_url_get(url.get(), CURLUPART_HOST, &host.text, 0) != CURLUE_OK || *host.text == '\0')
    return "it has no host";
  // Even an empty one ("http://@host/") is a user part that the address should not have.
  if (curl_url_get(url.get(), CURLUPART_USER, &user.text, 0) != CURLUE_NO_USER ||
      curl_url_get(url.get(), CURLUPART_PASSWORD, &password.text, 0) != CURLUE_NO_PASSWORD)
    return "it holds a user name or password";
  if (CURLUcode rc = curl_url_get(url.get(), CURLUPART_PORT, &port.text, 0); rc != CURLUE_NO_PORT) {
    int value = 0;
    const std::string_view digits = rc == CURLUE_OK ? port.text : "";
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // The parser lets port 0 through, which no server listens on.
    if (ec != std::errc() || end != digits.data() + digits.size() || value < 1 || value > 65535)
      return "its port is not one from 1 to 65535";
  }
  return "";
}

bool isWebAddress(std::string_view address) { return webAddressFault(address).empty(); }

}  // namespace platform::net
