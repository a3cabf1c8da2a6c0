/*
 * Opens libcurl at run time and hands out a table of its functions. The first call to curlLibrary
 * runs load, which looks up each symbol and then does curl's global set-up; later calls, from
 * whichever thread, get the kept result. A failure is kept as well: it is not tried again, and
 * each caller is given the same reason.
 */
#include "platform/net/curl_library.hpp"

#include <optional>

#include "platform/loaded_library.hpp"

namespace platform::net {

namespace {

struct Loaded {
  std::optional<CurlLibrary> library;
  std::string error;
};

Loaded load() {
  // libcurl's name since version 7.16; the same for its OpenSSL and GnuTLS builds.
  LoadedLibrary curl("libcurl.so.4");
  CurlLibrary c{};
  decltype(&::curl_global_init) global_init = nullptr;
  // A single & rather than && evaluates every lookup even after one has failed, and one false
  // result makes the whole false.
  bool all = curl.find("curl_global_init", global_init) & curl.find("curl_easy_init", c.easy_init) &
             curl.find("curl_easy_setopt", c.easy_setopt) & curl.find("curl_easy_getinfo", c.easy_getinfo) &
             curl.find("curl_easy_cleanup", c.easy_cleanup) & curl.find("curl_easy_strerror", c.easy_strerror) &
             curl.find("curl_multi_init", c.multi_init) & curl.find("curl_multi_add_handle", c.multi_add_handle) &
             curl.find("curl_multi_remove_handle", c.multi_remove_handle) &
             curl.find("curl_multi_perform", c.multi_perform) &
             curl.find("curl_multi_info_read", c.multi_info_read) &
             curl.find("curl_multi_cleanup", c.multi_cleanup) & curl.find("curl_multi_strerror", c.multi_strerror) &
             curl.find("curl_slist_append", c.slist_append) & curl.find("curl_slist_free_all", c.slist_free_all) &
             curl.find("curl_url", c.url) & curl.find("curl_url_set", c.url_set) &
             curl.find("curl_url_get", c.url_get) & curl.find("curl_url_cleanup", c.url_cleanup) &
             curl.find("curl_url_strerror", c.url_strerror) & curl.find("curl_free", c.free);
  // Without the full table nothing of curl is called, not even the global set-up.
  if (!all) return {std::nullopt, curl.error()};
  // curl's global set-up is not thread-safe: it is done here, once, before any handle.
  if (CURLcode rc = global_init(CURL_GLOBAL_DEFAULT); rc != CURLE_OK) return {std::nullopt, c.easy_strerror(rc)};
  return {c, ""};
}

}  // namespace

const CurlLibrary* curlLibrary(std::string& error) {
  static const Loaded loaded = load();
  if (!loaded.library) {
    error = loaded.error;
    return nullptr;
  }
  // Points into the static above, so callers share one table and must not free it.
  return &*loaded.library;
}

}  // namespace platform::net
