/*
 * Writes a form as the body of a web post, escaping each name and value before joining them.
 */
#include "platform/net/form_encoding.hpp"

namespace platform::net {

namespace {

bool keptAsIs(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '*' || c == '-' ||
         c == '.' || c == '_';
}

}  // namespace

std::string formEncode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  // The worst case, with each byte turned into three.
  out.reserve(text.size() * 3);
  for (char ch : text) {
    auto c = static_cast<unsigned char>(ch);
    if (keptAsIs(c)) {
      out += ch;
    } else if (c == ' ') {
      out += '+';
    } else {
      // The byte 0xE9 gives kHex[14] and kHex[9], so "%E9"; a signed char would index below zero
      // here.
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0x0f];
    }
  }
  return out;
}

std::string encodeFormBody(const Form& form) {
  std::string body;
  for (const FormField& field : form) {
    if (!body.empty()) body += '&';
    body += formEncode(field.name);
    body += '=';
    body += formEncode(field.value);
  }
  return body;
}

}  // namespace platform::net
