#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <regex>
#include <stdexcept>
#include <string>

#include "platform/qr/qr_svg.hpp"
#include "temp_dir.hpp"

namespace {

// What a command prints, and its exit status.
std::string run(const std::string& command, int& status) {
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) {
    status = -1;
    return out;
  }
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  status = ::pclose(pipe);
  return out;
}

// The SVG drawn as a phone's camera would see it, a picture of `pixels` square, and read back
// by a QR reader: the text the code holds, as the reader gives it.
std::string decoded(const std::string& svg, int pixels, std::string& why) {
  TempDir dir("qr");
  dir.write("code.svg", svg);
  int status = 0;
  why = run("rsvg-convert --width " + std::to_string(pixels) + " --height " + std::to_string(pixels) + " -o '" +
                dir.file("code.png") + "' '" + dir.file("code.svg") + "' 2>&1",
            status);
  if (status != 0) return "";
  // Its complaints (no system bus here, say) go aside: the text alone is its answer.
  std::string text = run("zbarimg --quiet --raw -Sdisable -Sqrcode.enable '" + dir.file("code.png") + "' 2>'" +
                             dir.file("zbarimg.err") + "'",
                         status);
  if (status != 0) {
    std::ifstream complaints(dir.file("zbarimg.err"));
    why = "zbarimg: " + std::string(std::istreambuf_iterator<char>(complaints), {});
    return "";
  }
  if (text.ends_with('\n')) text.pop_back();  // its end of line, not the code's
  return text;
}

const std::string kChildrensLink = "https://teacher-pc.school.example:8443/c/K7MP4QX/";

TEST(QrSvg, IsOneStandaloneSvgOfOnePathWithAQuietZoneOf4AndTheSideOfItsVersion) {
  // The smallest version whose capacity at level M, in bytes, holds the text.
  const struct {
    const char* name;
    std::string text;
    int version;
  } cases[] = {
      {"a class code", "K7MP4QX", 1},
      {"14 bytes, the most version 1 holds", std::string(14, 'a'), 1},
      {"15 bytes", std::string(15, 'a'), 2},
      {"42 bytes, the most version 3 holds", std::string(42, 'a'), 3},
      {"the children's link, 50 bytes", kChildrensLink, 4},
      {"2331 bytes, the most any code holds", std::string(2331, 'a'), 40},
  };
  // The document's head and tail around the path's data; the data, a run of dark modules
  // a command, is read command by command (one expression over it all would recurse as deep
  // as a version 40 code is long).
  const std::regex head(
      R"svg(<svg xmlns="http://www\.w3\.org/2000/svg" width="100%" height="100%" viewBox="0 0 (\d+) \1" )svg"
      R"svg(shape-rendering="crispEdges"><rect width="\1" height="\1" fill="#fff"/><path fill="#000" d=")svg");
  const std::string tail = "\"/></svg>\n";
  const std::regex command(R"(M(\d+) (\d+)h(\d+)v1h-(\d+)z)");
  for (const auto& c : cases) {
    const std::string svg = platform::qrSvg(c.text);
    const std::size_t dataAt = svg.find(" d=\"") + 4;
    ASSERT_TRUE(svg.ends_with(tail) && dataAt > 4) << c.name << ":\n" << svg.substr(0, 400);
    const std::string opening = svg.substr(0, dataAt), data = svg.substr(dataAt, svg.size() - dataAt - tail.size());
    std::smatch parts;
    ASSERT_TRUE(std::regex_match(opening, parts, head)) << c.name << ":\n" << opening;
    const int side = std::stoi(parts[1]);
    const int modules = 17 + 4 * c.version;
    EXPECT_EQ(side, modules + 2 * 4) << c.name;
    // Every run of dark modules lies inside the symbol, within the quiet zone, and the
    // top-left finder pattern's first row is a run of 7 at (4, 4).
    bool finder = false;
    std::size_t read = 0;
    for (std::sregex_iterator it(data.begin(), data.end(), command), none; it != none; ++it) {
      ASSERT_EQ(std::size_t(it->position()), read) << c.name << ": not a run at " << read;
      read += it->length();
      const int x = std::stoi((*it)[1]), y = std::stoi((*it)[2]), run = std::stoi((*it)[3]);
      EXPECT_EQ((*it)[4], (*it)[3]) << c.name << ": " << it->str();
      EXPECT_TRUE(x >= 4 && y >= 4 && y < 4 + modules && x + run <= 4 + modules) << c.name << ": " << it->str();
      finder = finder || (x == 4 && y == 4 && run == 7);
    }
    EXPECT_EQ(read, data.size()) << c.name << ": the path holds only runs";
    EXPECT_TRUE(finder) << c.name;
  }
}

TEST(QrSvg, ReadsBackToTheSameTextWhenDrawnAndScanned) {
  const struct {
    const char* name;
    std::string text;
    int pixels;
  } cases[] = {
      {"the children's link", kChildrensLink, 240},
      {"the link with a query", "http://192.168.1.20:8080/c/ABCD1234/?level=12&mute", 300},
      {"a longer text", "https://teacher-pc.school.example:8443/c/K7MP4QX/" + std::string(150, 'x'), 600},
  };
  for (const auto& c : cases) {
    std::string why;
    EXPECT_EQ(decoded(platform::qrSvg(c.text, "240"), c.pixels, why), c.text) << c.name << ": " << why;
  }
}

TEST(QrSvg, TakesASizeAsItsWidthAndHeightAndRefusesWhatNoCodeOrLengthCanBe) {
  EXPECT_NE(platform::qrSvg("K7MP4QX", "6cm").find(R"( width="6cm" height="6cm" )"), std::string::npos);
  const struct {
    const char* name;
    std::string text, size, error;
  } cases[] = {
      {"an empty text", "", "100%", "QR code: the text is empty"},
      {"a text past the largest code", std::string(2332, 'a'), "100%",
       "QR code: the text is 2332 bytes, more than the 2331 a code holds"},
      {"a size that would end the attribute", "K7MP4QX", "100%\" onload=\"x",
       "QR code: the size must be a length such as 100%, 240 or 6cm, not \"100%\" onload=\"x\""},
      {"no size", "K7MP4QX", "", "QR code: the size must be a length such as 100%, 240 or 6cm, not \"\""},
  };
  for (const auto& c : cases) {
    try {
      platform::qrSvg(c.text, c.size);
      ADD_FAILURE() << c.name << ": no error";
    } catch (const std::invalid_argument& e) {
      EXPECT_EQ(std::string(e.what()), c.error) << c.name;
    }
  }
}

}  // namespace
