#pragma once

#include <curl/curl.h>

#include <string>

namespace platform::net {

// libcurl, opened the first time the game posts a score or reads an address, not when it
// starts: curl brings up a TLS library and a dozen more (some 6 MiB and several
// milliseconds) that a game which never posts, or not yet, need not carry. Each member is
// the libcurl function of the same name without its "curl_" prefix.
struct CurlLibrary {
  decltype(&::curl_easy_init) easy_init;
  decltype(&::curl_easy_setopt) easy_setopt;
  decltype(&::curl_easy_getinfo) easy_getinfo;
  decltype(&::curl_easy_cleanup) easy_cleanup;
  decltype(&::curl_easy_strerror) easy_strerror;
  decltype(&::curl_multi_init) multi_init;
  decltype(&::curl_multi_add_handle) multi_add_handle;
  decltype(&::curl_multi_remove_handle) multi_remove_handle;
  decltype(&::curl_multi_perform) multi_perform;
  decltype(&::curl_multi_info_read) multi_info_read;
  decltype(&::curl_multi_cleanup) multi_cleanup;
  decltype(&::curl_multi_strerror) multi_strerror;
  decltype(&::curl_slist_append) slist_append;
  decltype(&::curl_slist_free_all) slist_free_all;
  decltype(&::curl_url) url;
  decltype(&::curl_url_set) url_set;
  decltype(&::curl_url_get) url_get;
  decltype(&::curl_url_cleanup) url_cleanup;
  decltype(&::curl_url_strerror) url_strerror;
  decltype(&::curl_free) free;
};

// The library, loaded and set up once (thread-safe); nothing, with the reason in `error`,
// when it cannot be loaded.
const CurlLibrary* curlLibrary(std::string& error);

}  // namespace platform::net
