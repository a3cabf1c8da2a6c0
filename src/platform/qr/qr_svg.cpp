#include "platform/qr/qr_svg.hpp"

#include <qrencode.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <regex>
#include <stdexcept>

namespace platform {

namespace {

constexpr int kQuietZone = 4;
// A symbol of version 40 at level M holds this many bytes.
constexpr std::size_t kMostBytes = 2331;

using Symbol = std::unique_ptr<QRcode, decltype(&QRcode_free)>;

Symbol encode(std::string_view text) {
  if (text.empty()) throw std::invalid_argument("QR code: the text is empty");
  if (text.size() > kMostBytes)
    throw std::invalid_argument("QR code: the text is " + std::to_string(text.size()) + " bytes, more than the " +
                                std::to_string(kMostBytes) + " a code holds");
  // 8-bit mode, the bytes as they are: no mode the encoder might guess (kanji) reads them as
  // another text.
  errno = 0;
  Symbol symbol(QRcode_encodeData(int(text.size()), reinterpret_cast<const unsigned char*>(text.data()), 0,
                                  QR_ECLEVEL_M),
                QRcode_free);
  if (!symbol) throw std::invalid_argument(std::string("QR code: libqrencode could not encode the text: ") +
                                           std::strerror(errno));
  return symbol;
}

}  // namespace

std::string qrSvg(std::string_view text, std::string_view size) {
  static const std::regex length(R"((\d+(\.\d+)?)(%|px|mm|cm|in|pt|em)?)");
  if (!std::regex_match(size.begin(), size.end(), length))
    throw std::invalid_argument("QR code: the size must be a length such as 100%, 240 or 6cm, not \"" +
                                std::string(size) + "\"");
  const Symbol symbol = encode(text);
  const int width = symbol->width;
  const std::string side = std::to_string(width + 2 * kQuietZone);
  std::string out = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::string(size) + "\" height=\"" +
                    std::string(size) + "\" viewBox=\"0 0 " + side + " " + side +
                    "\" shape-rendering=\"crispEdges\">"
                    "<rect width=\"" + side + "\" height=\"" + side + "\" fill=\"#fff\"/><path fill=\"#000\" d=\"";
  // Each row's runs of dark modules as one rectangle apiece: a few hundred short commands
  // rather than a square for every module.
  for (int y = 0; y < width; ++y) {
    const unsigned char* row = symbol->data + std::size_t(y) * std::size_t(width);
    for (int x = 0; x < width;) {
      if (!(row[x] & 1)) {
        ++x;
        continue;
      }
      int end = x;
      while (end < width && (row[end] & 1)) ++end;
      const std::string run = std::to_string(end - x);
      out += "M" + std::to_string(x + kQuietZone) + " " + std::to_string(y + kQuietZone) + "h" + run + "v1h-" + run +
             "z";
      x = end;
    }
  }
  out += "\"/></svg>\n";
  return out;
}

}  // namespace platform
