// What a child must be able to read at a glance: every tile against the sand floor, the
// zombies' arrows, and a name in any script.
#include <gtest/gtest.h>

#include <SDL.h>
#include <SDL_ttf.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "content/tiles.hpp"
#include "platform/log.hpp"
#include "platform/sdl/asset_dir.hpp"
#include "platform/sdl/font_lookup.hpp"
#include "platform/sdl/pictures.hpp"
#include "platform/sdl/sdl_handles.hpp"
#include "platform/sdl/text_painter.hpp"

namespace {

namespace fs = std::filesystem;
using platform::sdl::PictureCache;
using platform::sdl::SurfacePtr;

struct Rgb {
  double r, g, b;
};

// WCAG 2 relative luminance of an sRGB colour.
double luminance(Rgb c) {
  auto linear = [](double v) {
    v /= 255;
    return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * linear(c.r) + 0.7152 * linear(c.g) + 0.0722 * linear(c.b);
}

double contrast(Rgb a, Rgb b) {
  double la = luminance(a), lb = luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// A picture rasterised at one board cell of a phone's screen, as 32-bit RGBA.
struct Raster {
  SurfacePtr surface;
  int w() const { return surface->w; }
  int h() const { return surface->h; }
  // Red, green, blue and alpha of a pixel.
  std::array<Uint8, 4> at(int x, int y) const {
    Uint32 p = static_cast<const Uint32*>(surface->pixels)[y * surface->pitch / 4 + x];
    std::array<Uint8, 4> c{};
    SDL_GetRGBA(p, surface->format, &c[0], &c[1], &c[2], &c[3]);
    return c;
  }
};

struct Pictures {
  std::shared_ptr<platform::MemorySink> lines = std::make_shared<platform::MemorySink>();
  platform::Log log{lines};
  PictureCache cache{nullptr, platform::sdl::expectedAssetDirectory(), log};
  Raster raster(const std::string& id, int size = 120) {
    SurfacePtr s = cache.surface(id, size, size);
    if (!s) return {};
    return {SurfacePtr(SDL_ConvertSurfaceFormat(s.get(), SDL_PIXELFORMAT_ABGR8888, 0))};
  }
};

// The colour that covers most of a picture's solid pixels (quantised to steps of 32 per
// channel, then averaged within that step): what the eye takes for the thing's body. The
// mean of every pixel would let a thin dark outline pass a fill that melts into the sand;
// the dominant colour is that fill, which is what must stand out.
Rgb dominantColour(const Raster& picture) {
  struct Sum {
    double r = 0, g = 0, b = 0;
    int n = 0;
  };
  std::map<int, Sum> buckets;
  for (int y = 0; y < picture.h(); ++y)
    for (int x = 0; x < picture.w(); ++x) {
      auto c = picture.at(x, y);
      if (c[3] < 250) continue;  // the floor shows through here
      Sum& s = buckets[(c[0] / 32) * 64 + (c[1] / 32) * 8 + c[2] / 32];
      s.r += c[0], s.g += c[1], s.b += c[2], ++s.n;
    }
  if (buckets.empty()) return {-1, -1, -1};
  const Sum& top = std::max_element(buckets.begin(), buckets.end(), [](const auto& a, const auto& b) {
                     return a.second.n < b.second.n;
                   })->second;
  return {top.r / top.n, top.g / top.n, top.b / top.n};
}

TEST(Legibility, EveryTileStandsOutFromTheFloorByAtLeast3To1) {
  Pictures pictures;
  Rgb floor = dominantColour(pictures.raster(std::string(game::tileKinds()[0].picture)));
  ASSERT_GE(floor.r, 0) << "the floor picture reads";
  // Every tile picture there is, the shut blocks' looks among them.
  std::vector<std::string> ids;
  for (const auto& entry : fs::directory_iterator(platform::sdl::expectedAssetDirectory() / "tile"))
    if (entry.path().extension() == ".svg") ids.push_back("tile/" + entry.path().stem().string());
  std::sort(ids.begin(), ids.end());
  ASSERT_GE(ids.size(), game::tileKinds().size());
  for (const std::string& id : ids) {
    if (id == game::tileKinds()[0].picture) continue;
    Rgb body = dominantColour(pictures.raster(id));
    ASSERT_GE(body.r, 0) << id << " reads";
    EXPECT_GE(contrast(body, floor), 3.0) << id << ": its body (" << int(body.r) << ", " << int(body.g) << ", "
                                          << int(body.b) << ") against the floor";
  }
  EXPECT_TRUE(pictures.lines->lines().empty()) << pictures.lines->lines().front();
}

// The zombies' arrows are their own red; how much of the cell they span along the way the
// zombie walks, and how thick they are across it.
TEST(Legibility, AZombiesArrowsSpanItsCellTheWayItWalks) {
  struct Case {
    const char* picture;
    bool walksAcross;  // left and right; else up and down
  };
  const Case cases[] = {{"tile/zombieHorizonal", true}, {"tile/zombieVertical", false}};
  Pictures pictures;
  for (const Case& c : cases) {
    Raster r = pictures.raster(c.picture);
    ASSERT_TRUE(r.surface) << c.picture;
    int left = r.w(), right = -1, top = r.h(), bottom = -1, count = 0;
    for (int y = 0; y < r.h(); ++y)
      for (int x = 0; x < r.w(); ++x) {
        auto p = r.at(x, y);
        bool arrowRed = p[3] > 200 && p[0] > 180 && p[1] < 80 && p[2] < 90;
        if (!arrowRed) continue;
        ++count;
        left = std::min(left, x), right = std::max(right, x), top = std::min(top, y), bottom = std::max(bottom, y);
      }
    ASSERT_GT(count, 0) << c.picture << " has red arrows";
    double along = double(c.walksAcross ? right - left + 1 : bottom - top + 1) / r.w();
    double across = double(c.walksAcross ? bottom - top + 1 : right - left + 1) / r.w();
    double area = double(count) / (r.w() * r.h());
    EXPECT_GE(along, 0.8) << c.picture << ": the arrows reach across the cell the way it walks";
    EXPECT_GE(across, 0.2) << c.picture << ": the arrow heads are big enough to see";
    EXPECT_GE(area, 0.08) << c.picture << ": the arrows are more than a thin line";
  }
}

// ---- a name in any script ----

struct TextCanvas : ::testing::Test {
  SurfacePtr target;
  platform::sdl::RendererPtr renderer;
  std::unique_ptr<platform::sdl::TextPainter> painter;

  void SetUp() override {
    ASSERT_EQ(TTF_Init(), 0) << TTF_GetError();
    target.reset(SDL_CreateRGBSurfaceWithFormat(0, 400, 120, 32, SDL_PIXELFORMAT_ABGR8888));
    renderer.reset(SDL_CreateSoftwareRenderer(target.get()));
    ASSERT_TRUE(renderer) << SDL_GetError();
    auto files = platform::sdl::findFontFiles();
    ASSERT_TRUE(files) << "fontconfig knows a font";
    painter = std::make_unique<platform::sdl::TextPainter>(renderer.get(), *files);
  }
  void TearDown() override {
    painter.reset();
    renderer.reset();
    TTF_Quit();
  }

  // Which pixels the text inks, drawn black on white.
  std::vector<bool> ink(const std::string& text) {
    SDL_SetRenderDrawColor(renderer.get(), 255, 255, 255, 255);
    SDL_RenderClear(renderer.get());
    auto line = painter->render(text, 64, false, 0x000000ff, 0, platform::sdl::TextPainter::Align::Left);
    if (line.texture) {
      SDL_Rect at{0, 0, line.width, line.height};
      SDL_RenderCopy(renderer.get(), line.texture, nullptr, &at);
    }
    Raster r{SurfacePtr(SDL_ConvertSurfaceFormat(target.get(), SDL_PIXELFORMAT_ABGR8888, 0))};
    std::vector<bool> marks;
    for (int y = 0; y < r.h(); ++y)
      for (int x = 0; x < r.w(); ++x) marks.push_back(r.at(x, y)[0] < 128);
    return marks;
  }
};

TEST_F(TextCanvas, CharactersTheGamesFaceLacksAreDrawnByAFallbackNotAsBoxes) {
  // Two characters DejaVu Sans lacks: drawn as its missing-character box they would ink
  // the very same pixels; drawn from a face that has them they differ.
  const std::pair<const char*, const char*> cases[] = {
      {"名", "前"},  // Chinese and Japanese
      {"ひ", "ら"},  // Japanese kana
  };
  for (const auto& [a, b] : cases) {
    std::vector<bool> inkA = ink(a), inkB = ink(b);
    EXPECT_GT(std::count(inkA.begin(), inkA.end(), true), 50) << a << " is drawn";
    EXPECT_TRUE(inkA != inkB) << a << " and " << b << " must not both be the missing-character box";
  }
}

}  // namespace
