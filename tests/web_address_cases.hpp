#pragma once


// Addresses and whether the game takes them as a web address. The desktop checks these
// with libcurl's parser under the rules of platform/net/web_address.cpp, and the web build
// checks the same table with the browser's parser under the same rules (tests/wasm/), so
// that a setting refused on one is refused on the other.
struct WebAddressCase {
  const char* address;
  bool good;
};

inline constexpr WebAddressCase kWebAddressCases[] = {
    {"http://localhost:8080/api/v2/", true},
    {"https://example.com", true},
    {"HTTPS://Example.com/a?b=c#d", true},
    {"http://[::1]:8080/api/v2/", true},
    {"https://[::1]:8443/api/v2/", true},
    {"HTTP://Example.org/api/v2/", true},
    {"http://127.0.0.1/", true},
    {"http://host:1/", true},
    {"http://host:65535/", true},
    {"http://host:080/", true},
    {"http://host:80/", true},
    {"https://host:443/", true},
    {"http://a_b-c.example/", true},
    {"http://host?x=1", true},
    {"http://host#top", true},
    {"https://example.com/a%20b/", true},
    {"", false},
    {"localhost:8080/api/v2/", false},
    {"/api/v2/", false},
    {"ftp://host/", false},
    {"file:///etc/passwd", false},
    {"javascript:alert(1)", false},
    {"http://", false},
    {"http:///path", false},
    {"http:/host/", false},
    {"http://:80/", false},
    {"http://host:/", false},
    {"http://host:99999/", false},
    {"http://host:65536/", false},
    {"http://host:8o/", false},
    {"http://host:-1/", false},
    {"http://[::1/", false},
    {"http://host/a b", false},
    {"http://host/\n", false},
    {"https://host/\x7f", false},
    {" http://host/", false},
    {"-http://host/", false},
    // what libcurl's parser refuses, and so every post to it would fail
    {"http://[zz]/", false},
    {"http://a<b/", false},
    {"http://a:b@c:d@e/", false},
    {"http://a!b/", false},
    {"http://a$b/", false},
    {"http://a'b/", false},
    {"http://a,b/", false},
    // a host written with %-escapes: the two parsers read them differently
    {"http://a%41b/", false},
    {"http://a%20b/", false},
    {"http://a%25b/", false},
    {"http://a%2Fb/", false},
    {"http://host\\path/", false},
    // port 0, which no server listens on
    {"http://host:0/", false},
    {"http://host:000/", false},
    // a user name or password would go out in the clear and come back in error lines
    {"http://user@host/", false},
    {"http://u:p@host/", false},
    {"https://@host/", false},
    {"http://:@host/", false},
};
