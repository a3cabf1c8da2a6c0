#pragma once

#include <SDL.h>

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "platform/sdl/font_lookup.hpp"
#include "platform/sdl/sdl_handles.hpp"

namespace platform::sdl {

// Lines of text as textures, made with SDL_ttf at the size they are drawn in pixels and
// kept while they are in use: the equation changes with every press, the labels hardly
// ever.
class TextPainter {
 public:
  struct Line {
    SDL_Texture* texture = nullptr;
    int width = 0;
    int height = 0;
  };
  enum class Align { Left, Centre, Right };

  TextPainter(SDL_Renderer* renderer, FontFiles fonts);

  // The text at `pixelSize`, made smaller when that is wider than `maxWidth` (a long
  // message still fits its box). Text with line breaks is drawn as several lines aligned
  // as asked. An empty text has no texture.
  Line render(const std::string& text, int pixelSize, bool bold, std::uint32_t rgba, int maxWidth, Align align);
  // How many pixels wide one line of text is drawn at `pixelSize`, as render() draws it.
  int width(const std::string& text, int pixelSize, bool bold);
  // The size render() draws one line at when asked for `pixelSize` and `maxWidth`.
  int fittedSize(const std::string& text, int pixelSize, bool bold, int maxWidth);

  // The first frame's lines, made one at a time for a page that must not keep its browser
  // busy for long (as PictureCache::gather): while gathering, render() notes a line it has not
  // made yet and gives nothing; makeNextGathered() makes the next noted line, false once none
  // is left.
  void gather(bool on) { gathering_ = on; }
  bool makeNextGathered();

  // Called once a frame: drops the textures no frame has asked for in a while.
  void endFrame();
  std::size_t size() const { return lines_.size(); }

 private:
  struct Kept {
    TexturePtr texture;
    int width, height;
    std::uint64_t lastUsed;
  };
  TTF_Font* font(int pixelSize, bool bold);
  // The face that draws this character: the game's own when it has it, else the first
  // fallback that does, else the game's own again (its box says a character is missing).
  TTF_Font* faceFor(char32_t character, TTF_Font* own, int pixelSize);
  // A line's characters in runs of one face each.
  struct Run {
    TTF_Font* face;
    std::string text;
  };
  std::vector<Run> runsOf(std::string_view line, TTF_Font* own, int pixelSize);
  SurfacePtr draw(const std::string& text, int pixelSize, bool bold, std::uint32_t rgba, Align align);
  // Text that needs other faces than the game's own: each run of characters in its face,
  // the runs of a line on one baseline.
  SurfacePtr drawWithFallbacks(const std::string& text, TTF_Font* own, int pixelSize, SDL_Color colour, Align align);

  SDL_Renderer* renderer_;
  FontFiles files_;
  std::map<std::string, std::string> fileBytes_;  // the faces' files, read once
  std::map<std::pair<int, bool>, FontPtr> fonts_;
  FallbackFonts fallbacks_;
  // A fallback face at one size, and how much its pieces are scaled: a face of bitmaps (a
  // colour emoji font) comes at its own size only, often far taller than the line, and its
  // pieces are brought down to the line's height.
  struct FallbackFace {
    FontPtr font;
    float scale = 1;
  };
  float fallbackScale(TTF_Font* face) const;
  std::map<std::pair<std::string, int>, FallbackFace> fallbackFaces_;  // file and size
  std::map<std::tuple<std::string, int, bool, std::uint32_t, int, int>, Kept> lines_;
  std::uint64_t frame_ = 0;
  struct Wanted {
    std::string text;
    int pixelSize;
    bool bold;
    std::uint32_t rgba;
    int maxWidth;
    Align align;
  };
  bool gathering_ = false;
  std::vector<Wanted> gathered_;
};

}  // namespace platform::sdl
