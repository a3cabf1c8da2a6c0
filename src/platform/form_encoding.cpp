/*
 * Writes and reads application/x-www-form-urlencoded text. A '&' or '=' inside a name or value is
 * escaped on the way out, so the bare ones in a body can only be separators. Decoding therefore
 * splits on them first and unescapes each half afterwards, and accepts a half only if it encodes
 * back to the same text.
 */
#include "platform/form_encoding.hpp"

namespace platform::net {

namespace {

bool keptAsIs(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '*' || c == '-' ||
         c == '.' || c == '_';
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string formEncode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size() * 3);
  for (char ch : text) {
    auto c = static_cast<unsigned char>(ch);
    if (keptAsIs(c)) {
      out += ch;
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      // The high four bits go first: '&' is 0x26 and becomes %26. With c unsigned, both indexes
      // stay within 0 to 15 for bytes past ASCII too.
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

std::string postBody(const HttpRequest& request) {
  return request.json() ? *request.json() : encodeFormBody(request.form());
}

std::optional<std::string> formDecode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '+') {
      out += ' ';
    } else if (text[i] != '%') {
      out += text[i];
    } else {
      // In "a%4" the '%' is at i = 1 of 3, which leaves 2 characters, so the text is refused
      // before text[i + 2] is read.
      if (text.size() - i < 3) return std::nullopt;
      int high = hexDigit(text[i + 1]), low = hexDigit(text[i + 2]);
      if (high < 0 || low < 0) return std::nullopt;
      out += char(high * 16 + low);
      i += 2;
    }
  }
  // "%41" decodes to "A", which encodes as plain "A", so it is refused here.
  if (formEncode(out) != text) return std::nullopt;
  return out;
}

// An empty body gives an empty form, not nothing; one bad pair fails the whole body.
std::optional<Form> decodeFormBody(std::string_view body) {
  Form form;
  while (!body.empty()) {
    std::size_t end = body.find('&');
    std::string_view pair = body.substr(0, end);
    std::size_t equals = pair.find('=');
    if (equals == std::string_view::npos) return std::nullopt;
    std::optional<std::string> name = formDecode(pair.substr(0, equals));
    std::optional<std::string> value = formDecode(pair.substr(equals + 1));
    if (!name || !value) return std::nullopt;
    form.push_back({std::move(*name), std::move(*value)});
    if (end == std::string_view::npos) break;
    body.remove_prefix(end + 1);
    if (body.empty()) return std::nullopt;  // a trailing '&'
  }
  return form;
}

}  // namespace platform::net
