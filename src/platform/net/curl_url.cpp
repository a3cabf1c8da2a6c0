/*
 * Splits an address into the parts that the address rules look at, using libcurl's URL parser.
 * parseUrl gets the shared function table, has curl parse the text, then copies each part out into
 * a UrlParts.
 */
#include <memory>

#include "platform/net/curl_library.hpp"
#include "platform/net/url_parts.hpp"

namespace platform::net {

namespace {

// A text curl handed out, freed through the same library.
struct CurlText {
  const CurlLibrary& curl;
  char* text = nullptr;
  // A part that could not be read leaves text null, which curl_free ignores.
  ~CurlText() { curl.free(text); }
};

}  // namespace

std::optional<UrlParts> parseUrl(const std::string& address, std::string& error) {
  std::string why;
  const CurlLibrary* curl = curlLibrary(why);
  if (!curl) {
    error = "the address parser could not start: " + why;
    return std::nullopt;
  }
  auto cleanup = [curl](CURLU* u) { curl->url_cleanup(u); };
  std::unique_ptr<CURLU, decltype(cleanup)> url(curl->url(), cleanup);
  if (!url) {
    error = "the address parser could not start";
    return std::nullopt;
  }
  if (CURLUcode rc = curl->url_set(url.get(), CURLUPART_URL, address.c_str(), 0); rc != CURLUE_OK) {
    error = curl->url_strerror(rc);
    return std::nullopt;
  }
  UrlParts parts;
  // Each url_get allocates its own text, so each has its own holder, freed on return.
  CurlText scheme{*curl}, host{*curl}, user{*curl}, password{*curl}, port{*curl};
  if (curl->url_get(url.get(), CURLUPART_SCHEME, &scheme.text, 0) == CURLUE_OK) parts.scheme = scheme.text;
  if (curl->url_get(url.get(), CURLUPART_HOST, &host.text, 0) == CURLUE_OK) parts.host = host.text;
  // Asks for anything but "there is none": a user part that is there but unreadable still counts.
  parts.hasUser = curl->url_get(url.get(), CURLUPART_USER, &user.text, 0) != CURLUE_NO_USER ||
                  curl->url_get(url.get(), CURLUPART_PASSWORD, &password.text, 0) != CURLUE_NO_PASSWORD;
  if (CURLUcode rc = curl->url_get(url.get(), CURLUPART_PORT, &port.text, 0); rc != CURLUE_NO_PORT)
    parts.port = rc == CURLUE_OK ? std::string(port.text) : std::string();
  return parts;
}

}  // namespace platform::net
