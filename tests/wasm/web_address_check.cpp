// The web build's address rules over the browser's URL parser, checked against the table
// the desktop's libcurl parser is checked against (settings_test.cpp). Run by node, whose
// URL parser is the browsers' own (WHATWG): one line a case that differs, status 1 if any.
#include <cstdio>

#include "platform/net/web_address.hpp"
#include "web_address_cases.hpp"

int main() {
  int wrong = 0;
  for (const WebAddressCase& c : kWebAddressCases) {
    if (platform::net::isWebAddress(c.address) == c.good) continue;
    std::printf("web address \"%s\" %s: %s\n", c.address, c.good ? "refused" : "taken",
                platform::net::webAddressFault(c.address).c_str());
    ++wrong;
  }
  std::printf("%d of %d web address cases as on the desktop\n", int(std::size(kWebAddressCases)) - wrong,
              int(std::size(kWebAddressCases)));
  return wrong == 0 ? 0 : 1;
}
