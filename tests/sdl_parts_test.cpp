// The window's parts that need no window: the canvas's place in it, the frame pacing, the
// sound clips and the screenshot's file.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cmath>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include "platform/sdl/frame_pacer.hpp"
#include "platform/sdl/pictures.hpp"
#include "platform/sdl/replace_file.hpp"
#include "platform/sdl/sound_bank.hpp"
#include "platform/sdl/viewport.hpp"

using platform::Vec3;
using platform::sdl::FramePacer;
using platform::sdl::Viewport;

// Canvases as the game's are: a tall one centred on the scene's origin, and a wide one off it,
// beside the board.
constexpr platform::Canvas kTallCanvas{{0, 0, 0}, {900, 1600, 0}};
constexpr platform::Canvas kWideCanvas{{350, 20, 0}, {1600, 900, 0}};

TEST(SdlViewport, TheCanvasFitsWholeAndCentredWithBarsOnTheSpareSides) {
  struct Case {
    const char* name;
    platform::Canvas canvas;
    int w, h;
    float scale, left, top;
  };
  const Case cases[] = {
      {"the canvas's own size", kTallCanvas, 900, 1600, 1.0f, 0, 0},
      {"a high-density window, twice the pixels", kTallCanvas, 1800, 3200, 2.0f, 0, 0},
      {"a wide desktop window: bars left and right", kTallCanvas, 1920, 1080, 0.675f, (1920 - 607.5f) / 2, 0},
      {"a square window: bars left and right", kTallCanvas, 1000, 1000, 0.625f, (1000 - 562.5f) / 2, 0},
      {"a thin tall window: bars above and below", kTallCanvas, 450, 1600, 0.5f, 0, (1600 - 800) / 2.0f},
      {"the wide canvas in a phone held sideways", kWideCanvas, 844, 390, 390 / 900.0f, (844 - 1600 * 390 / 900.0f) / 2,
       0},
      {"the wide canvas in a tablet held sideways", kWideCanvas, 1180, 820, 1180 / 1600.0f, 0,
       (820 - 900 * 1180 / 1600.0f) / 2},
  };
  for (const Case& c : cases) {
    Viewport v = Viewport::fit(c.canvas, c.w, c.h);
    EXPECT_FLOAT_EQ(v.scale, c.scale) << c.name;
    EXPECT_FLOAT_EQ(v.left, c.left) << c.name;
    EXPECT_FLOAT_EQ(v.top, c.top) << c.name;
    // The canvas's corners land on the canvas's rectangle in the window, up being up.
    EXPECT_FLOAT_EQ(v.toPixelX(c.canvas.left()), c.left) << c.name;
    EXPECT_FLOAT_EQ(v.toPixelY(c.canvas.top()), c.top) << c.name;
    EXPECT_NEAR(v.toPixelX(c.canvas.right()), float(c.w) - c.left, 1e-3) << c.name;
    EXPECT_NEAR(v.toPixelY(c.canvas.bottom()), float(c.h) - c.top, 1e-3) << c.name;
    // A click maps back onto the scene point that was drawn there.
    for (Vec3 p : {Vec3{0, 0, 0}, Vec3{-300, -520, 0}, Vec3{315, -700, 0}, Vec3{-400, 420, 0}}) {
      Vec3 back = v.toScene(v.toPixelX(p.x), v.toPixelY(p.y));
      EXPECT_NEAR(back.x, p.x, 1e-2) << c.name;
      EXPECT_NEAR(back.y, p.y, 1e-2) << c.name;
    }
  }
}

TEST(SdlPictures, APicturesOwnSizeIsReadFromItsSvgTag) {
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("xmarks-pictures-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  auto write = [&](const std::string& id, const std::string& text) { std::ofstream(dir / (id + ".svg")) << text; };
  const std::string ns = "xmlns=\"http://www.w3.org/2000/svg\"";
  write("sized", "<?xml version=\"1.0\"?>\n<svg " + ns + " width=\"300px\" height='100' viewBox=\"0 0 30 10\"><rect width=\"30\" height=\"10\"/></svg>");
  write("boxed", "<svg " + ns + "\n     viewBox=\"0,0,40,80\"><rect width=\"40\" height=\"80\"/></svg>");
  write("shared", "<svg " + ns + " width=\"100%\" height=\"100%\" viewBox=\"0 0 20 10\"><rect width=\"20\" height=\"10\"/></svg>");

  SDL_Surface* target = SDL_CreateRGBSurfaceWithFormat(0, 64, 64, 32, SDL_PIXELFORMAT_RGBA8888);
  ASSERT_NE(target, nullptr);
  SDL_Renderer* renderer = SDL_CreateSoftwareRenderer(target);
  ASSERT_NE(renderer, nullptr);
  auto sink = std::make_shared<platform::MemorySink>();
  platform::Log log(sink);
  {
    platform::sdl::PictureCache pictures(renderer, dir, log);
    struct Case {
      const char* id;
      float w, h;
    };
    for (const Case& c : {Case{"sized", 300, 100}, Case{"boxed", 40, 80}, Case{"shared", 20, 10}}) {
      std::optional<SDL_FPoint> size = pictures.naturalSize(c.id);
      ASSERT_TRUE(size) << c.id;
      EXPECT_EQ(size->x, c.w) << c.id;
      EXPECT_EQ(size->y, c.h) << c.id;
      EXPECT_NE(pictures.texture(c.id, 16, 16), nullptr) << c.id << " is drawn too";
    }
    EXPECT_TRUE(sink->lines().empty());
  }
  SDL_DestroyRenderer(renderer);
  SDL_FreeSurface(target);
  std::filesystem::remove_all(dir);
}

TEST(SdlFramePacer, WithoutVsyncFramesKeepAFixedTimelineAndCatchUpAfterALateOne) {
  const double period = 1.0 / 60;
  FramePacer pacer(period, false);
  const double t = 100.0;
  // The timeline starts with the first frame.
  EXPECT_NEAR(pacer.afterPresent(t).wait, period, 1e-9);
  // A frame that took 5 ms waits for the rest of its sixtieth of a second.
  EXPECT_NEAR(pacer.afterPresent(t + period + 0.005).wait, period - 0.005, 1e-9);
  // A frame that ran 10 ms past its moment is followed at once, and the one after it waits
  // only for its own moment on the timeline: the game catches up.
  EXPECT_EQ(pacer.afterPresent(t + 3 * period + 0.010).wait, 0.0);
  FramePacer::Pace next = pacer.afterPresent(t + 3 * period + 0.012);
  EXPECT_NEAR(next.wait, period - 0.012, 1e-9);
  EXPECT_EQ(next.steps, 1);
}

TEST(SdlFramePacer, AfterALongStallTheGameLetsTheLostFramesGoInsteadOfRushing) {
  const double period = 1.0 / 60;
  FramePacer paced(period, false);
  paced.afterPresent(10.0);
  // The window was dragged for a second: no burst of sixty quick frames follows.
  EXPECT_EQ(paced.afterPresent(11.0).wait, 0.0);
  EXPECT_NEAR(paced.afterPresent(11.001).wait, period - 0.001, 1e-9);

  FramePacer synced(period, true);
  synced.afterPresent(10.0);
  EXPECT_EQ(synced.afterPresent(11.0).steps, 1);
}

TEST(SdlFramePacer, WithVsyncTheDisplayPacesAndTheGameKeepsItsOwnPace) {
  const double period = 1.0 / 60;
  FramePacer pacer(period, true);
  EXPECT_EQ(pacer.afterPresent(5.0).wait, 0.0);
  // The display waited: nothing more to wait, one game step a frame.
  FramePacer::Pace pace = pacer.afterPresent(5.0 + period);
  EXPECT_EQ(pace.wait, 0.0);
  EXPECT_EQ(pace.steps, 1);
  // A present that did not wait (a hidden window): the pacer fills the frame.
  EXPECT_NEAR(pacer.afterPresent(5.0 + period + 0.001).wait, period - 0.001, 1e-9);
  EXPECT_NEAR(pacer.afterPresent(5.0 + 2 * period + 0.0005).wait, period - 0.0005, 1e-9);
  // A slow frame missed the display once: the next frame runs the missed step too, so the
  // zombies keep walking at their pace.
  pace = pacer.afterPresent(5.0 + 5 * period);
  EXPECT_EQ(pace.wait, 0.0);
  EXPECT_EQ(pace.steps, 2);
  EXPECT_EQ(pacer.afterPresent(5.0 + 6 * period).steps, 1);
}

TEST(SdlSoundBank, EveryClipIsShortAudibleCleanAndUnlikeTheOthers) {
  const int rate = platform::sdl::kSampleRate;
  const auto& names = platform::sdl::soundClipNames();
  ASSERT_EQ(names.size(), 8u);
  std::vector<std::vector<float>> clips;
  for (std::string_view name : names) {
    std::vector<float> s = platform::sdl::synthesizeClip(name);
    std::string what(name);
    ASSERT_FALSE(s.empty()) << what;
    double seconds = double(s.size()) / rate;
    EXPECT_GE(seconds, 0.01) << what;
    EXPECT_LE(seconds, 0.8) << what << " is too long for a quick press";
    float peak = 0;
    for (float v : s) peak = std::max(peak, std::fabs(v));
    EXPECT_GT(peak, 0.2f) << what << " is too quiet";
    EXPECT_LE(peak, 0.9f + 1e-6f) << what << " clips";
    // Starts and ends in silence: no click at either end.
    EXPECT_LT(std::fabs(s.front()), 0.02f) << what;
    EXPECT_LT(std::fabs(s.back()), 0.02f) << what;
    // The same on every start.
    EXPECT_EQ(s, platform::sdl::synthesizeClip(name)) << what;
    clips.push_back(std::move(s));
  }
  // No two sound alike: as waveforms laid over each other, they correlate weakly.
  for (std::size_t i = 0; i < clips.size(); ++i)
    for (std::size_t j = i + 1; j < clips.size(); ++j) {
      const auto &a = clips[i], &b = clips[j];
      std::size_t n = std::min(a.size(), b.size());
      double ab = 0, aa = 0, bb = 0;
      for (std::size_t k = 0; k < n; ++k) {
        ab += double(a[k]) * b[k];
        aa += double(a[k]) * a[k];
        bb += double(b[k]) * b[k];
      }
      double similarity = std::fabs(ab) / std::sqrt(aa * bb + 1e-12);
      bool sameLength = std::abs(double(a.size()) - double(b.size())) < rate * 0.01;
      EXPECT_FALSE(sameLength && similarity > 0.8) << names[i] << " and " << names[j] << " sound alike";
    }
  EXPECT_TRUE(platform::sdl::synthesizeClip("no such clip").empty());
}

namespace {

namespace fs = std::filesystem;

std::string contents(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::size_t entries(const fs::path& folder) {
  return std::size_t(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

}  // namespace

TEST(SdlReplaceFile, AFailedWriteLeavesTheOldFileAndNoTemporaryOne) {
  const fs::path folder = fs::temp_directory_path() / ("xmarks-replace-" + std::to_string(::getpid()) + "-" +
                                                       std::to_string(std::random_device{}()));
  fs::create_directories(folder);
  const fs::path shot = folder / "shot.png";
  std::ofstream(shot) << "the old picture";
  std::string error;

  // A limit on file size makes the write stop part of the way, as a full disk would.
  rlimit limit{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &limit), 0);
  rlimit small = limit;
  small.rlim_cur = 4096;
  auto handler = std::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const bool written = platform::sdl::replaceFile(shot.string(), std::string(65536, 'x'), error);
  setrlimit(RLIMIT_FSIZE, &limit);
  std::signal(SIGXFSZ, handler);
  EXPECT_FALSE(written);
  EXPECT_EQ(error, "could not write " + shot.string() + ": File too large");
  EXPECT_EQ(contents(shot), "the old picture");
  EXPECT_EQ(entries(folder), 1u) << "the temporary file is removed";

  // Through a link, the file it points to is replaced and the link stays.
  const fs::path link = folder / "latest.png";
  fs::create_symlink(shot, link);
  EXPECT_TRUE(platform::sdl::replaceFile(link.string(), "the new picture", error)) << error;
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(contents(shot), "the new picture");
  EXPECT_EQ(entries(folder), 2u);
  fs::remove_all(folder);
}
