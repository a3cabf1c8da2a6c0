// The browser's URL parser under the address rules of web_address.cpp. It is held to
// libcurl's answers, which the desktop's rules stand on: where the two parsers differ
// (the browser takes "http://a!b/", "http://host\path" and "http://@host/"), the host and
// the user part are read here from the address as written, the way libcurl reads them.
// tests/web_address_cases.hpp is the table both are checked against.
#include <emscripten.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/net/url_parts.hpp"

namespace platform::net {

namespace {

// "ok", the scheme, the host, "user" or "", the port as written or "none", tab-separated;
// else "error" and the parser's reason.
EM_JS(char*, xmarks_parse_url, (const char* text), {
  const address = UTF8ToString(text);
  let answer;
  try {
    const url = new URL(address);
    const rest = address.slice(address.indexOf("//") + 2);
    const authority = rest.split(/[/?#]/)[0];
    const at = authority.lastIndexOf("@");
    const hostAndPort = authority.slice(at + 1);
    let host = hostAndPort;
    let port = "none";
    const close = hostAndPort.startsWith("[") ? hostAndPort.indexOf("]") : -1;
    const colon = hostAndPort.indexOf(":", close + 1);
    if (colon >= 0) {
      host = hostAndPort.slice(0, colon);
      port = hostAndPort.slice(colon + 1);
    }
    // The characters libcurl's parser refuses in a host name (by their codes: some of them
    // are quotes, which this macro's text cannot hold alone).
    const refused = String.fromCharCode(32, 13, 10, 9, 47, 58, 35, 63, 33, 64, 123, 125, 91, 93, 92, 36, 39, 34,
                                        94, 96, 42, 60, 62, 61, 59, 44, 43, 38, 40, 41, 37);
    if (!host.startsWith("[") && Array.from(host).some((c) => refused.includes(c))) {
      answer = "error\tBad hostname";
    } else {
      answer = ["ok", url.protocol.slice(0, -1), url.hostname, at >= 0 ? "user" : "", port].join("\t");
    }
  } catch (e) {
    answer = "error\t" + (e && e.message ? e.message : "Malformed input to a URL function");
  }
  return stringToNewUTF8(answer);
});

std::vector<std::string> fields(const std::string& line) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (;;) {
    std::size_t tab = line.find('\t', start);
    out.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
    if (tab == std::string::npos) return out;
    start = tab + 1;
  }
}

}  // namespace

std::optional<UrlParts> parseUrl(const std::string& address, std::string& error) {
  char* text = xmarks_parse_url(address.c_str());
  std::vector<std::string> answer = fields(text ? text : "error\tthe address parser could not start");
  std::free(text);
  if (answer.size() != 5 || answer[0] != "ok") {
    error = answer.size() > 1 ? answer[1] : "the address parser could not read it";
    return std::nullopt;
  }
  UrlParts parts;
  parts.scheme = answer[1];
  parts.host = answer[2];
  parts.hasUser = answer[3] == "user";
  if (answer[4] != "none") parts.port = answer[4];
  return parts;
}

}  // namespace platform::net
