#include <curl/curl.h>

#include <memory>

#include "platform/net/url_parts.hpp"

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

}  // namespace

std::optional<UrlParts> parseUrl(const std::string& address, std::string& error) {
  UrlHandle url(curl_url());
  if (!url) {
    error = "the address parser could not start";
    return std::nullopt;
  }
  if (CURLUcode rc = curl_url_set(url.get(), CURLUPART_URL, address.c_str(), 0); rc != CURLUE_OK) {
    error = curl_url_strerror(rc);
    return std::nullopt;
  }
  UrlParts parts;
  CurlText scheme, host, user, password, port;
  if (curl_url_get(url.get(), CURLUPART_SCHEME, &scheme.text, 0) == CURLUE_OK) parts.scheme = scheme.text;
  if (curl_url_get(url.get(), CURLUPART_HOST, &host.text, 0) == CURLUE_OK) parts.host = host.text;
  parts.hasUser = curl_url_get(url.get(), CURLUPART_USER, &user.text, 0) != CURLUE_NO_USER ||
                  curl_url_get(url.get(), CURLUPART_PASSWORD, &password.text, 0) != CURLUE_NO_PASSWORD;
  if (CURLUcode rc = curl_url_get(url.get(), CURLUPART_PORT, &port.text, 0); rc != CURLUE_NO_PORT)
    parts.port = rc == CURLUE_OK ? std::string(port.text) : std::string();
  return parts;
}

}  // namespace platform::net
