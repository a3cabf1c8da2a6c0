/*
 * Turns strings into textures and keeps them between frames. A request goes to render, which
 * answers from the cache or has draw make a surface, shrinks it if it is too wide, and uploads it.
 * Characters the main font lacks are taken from fallback faces, run by run, and joined on one
 * baseline. While gathering is on, missing texts are only queued, and makeNextGathered later makes
 * them one per call. endFrame advances the frame count by which unused textures are dropped, so it
 * belongs once after each frame.
 */
#include "platform/sdl/text_painter.hpp"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "platform/utf8.hpp"

namespace platform::sdl {

namespace {
// Frames a text may go undrawn before its texture is dropped.
constexpr std::uint64_t kKeepFrames = 120;
// Shrinking stops here, so a very long text can still come out wider than its limit.
constexpr int kSmallestSize = 8;

// The size a text `drawnWidth` pixels wide at `pixelSize` is drawn at to fit `maxWidth`.
int shrunkSize(int pixelSize, int drawnWidth, int maxWidth) {
  // A limit of 0 or less means no limit. A drawn width of 0 also leaves here, so the division
  // below cannot be by zero.
  if (maxWidth <= 0 || drawnWidth <= maxWidth) return pixelSize;
  // Assumes width grows in step with size: 40 pixels drawn 500 wide for a limit of 300 gives 40 *
  // 300 / 500 = 24.
  return std::max(kSmallestSize, pixelSize * maxWidth / drawnWidth);
}
}  // namespace

TextPainter::TextPainter(SDL_Renderer* renderer, FontFiles fonts) : renderer_(renderer), files_(std::move(fonts)) {}

TTF_Font* TextPainter::font(int pixelSize, bool bold) {
  auto key = std::make_pair(pixelSize, bold);
  if (auto it = fonts_.find(key); it != fonts_.end()) return it->second.get();
  // Each size is a face of its own, all read from the file's bytes read once: in the browser a
  // read from a file is a call out to the page's script for every glyph.
  const std::string& path = bold ? files_.bold : files_.regular;
  // An open face goes on reading from these bytes without a copy, so they must not be changed or
  // freed while any face made from them is in fonts_.
  std::string& bytes = fileBytes_[path];
  if (bytes.empty()) {
    std::size_t size = 0;
    if (void* read = SDL_LoadFile(path.c_str(), &size)) {
      bytes.assign(static_cast<const char*>(read), size);
      SDL_free(read);
    }
  }
  // The entry stays empty after a failed read, so the next call tries the file again.
  if (bytes.empty()) return nullptr;
  // SDL_ttf's point sizes are pixels at its 72 dots per inch: the size is the em in pixels.
  FontPtr f(TTF_OpenFontRW(SDL_RWFromConstMem(bytes.data(), int(bytes.size())), 1, pixelSize));
  if (!f) return nullptr;
  TTF_SetFontHinting(f.get(), TTF_HINTING_LIGHT);
  return fonts_.emplace(key, std::move(f)).first->second.get();
}

// Picks the face for one character: the text's own when it has the glyph or no fallback can be
// had, so the result is null only if own is. ASCII skips the lookup altogether.
TTF_Font* TextPainter::faceFor(char32_t character, TTF_Font* own, int pixelSize) {
  if (character < 0x80 || TTF_GlyphIsProvided32(own, Uint32(character))) return own;
  std::optional<std::string> file = fallbacks_.fileFor(character);
  if (!file) return own;
  auto key = std::make_pair(*file, pixelSize);
  auto it = fallbackFaces_.find(key);
  if (it == fallbackFaces_.end()) {
    FallbackFace face{FontPtr(TTF_OpenFont(file->c_str(), pixelSize)), 1};
    if (face.font) {
      TTF_SetFontHinting(face.font.get(), TTF_HINTING_LIGHT);
      // Asked for a size it does not have, a face of bitmaps gives its own (109 pixels for
      // Noto Color Emoji): far taller than the line it is to stand in.
      const int line = TTF_FontHeight(own), drawn = TTF_FontHeight(face.font.get());
      // With an own line of 20, a face up to 30 high is left as it is; one 120 high gets scale 20
      // / 120, applied later to measured widths and drawn pieces.
      if (line > 0 && drawn > line + line / 2) face.scale = float(line) / float(drawn);
    }
    // A face that will not open is remembered as such and not tried again at this size.
    it = fallbackFaces_.emplace(key, std::move(face)).first;
  }
  return it->second.font ? it->second.font.get() : own;
}

// Looks the face up by its pointer; the text's own face is not in this map and so gets 1.
float TextPainter::fallbackScale(TTF_Font* face) const {
  for (const auto& [key, fallback] : fallbackFaces_)
    if (fallback.font.get() == face) return fallback.scale;
  return 1;
}

// Splits a line into the longest stretches that share a face, keeping their order. Bytes that do
// not decode (length 0) are taken one at a time with the own face, so the loop always moves on.
std::vector<TextPainter::Run> TextPainter::runsOf(std::string_view line, TTF_Font* own, int pixelSize) {
  std::vector<Run> runs;
  for (std::string_view rest = line; !rest.empty();) {
    platform::CodePoint ch = platform::firstCodePoint(rest);
    std::size_t length = std::max<std::size_t>(ch.length, 1);
    TTF_Font* face = ch.length ? faceFor(ch.value, own, pixelSize) : own;
    if (runs.empty() || runs.back().face != face) runs.push_back({face, {}});
    runs.back().text += rest.substr(0, length);
    rest.remove_prefix(length);
  }
  return runs;
}

int TextPainter::width(const std::string& text, int pixelSize, bool bold) {
  TTF_Font* own = font(pixelSize, bold);
  if (!own) return 0;
  int total = 0;
  for (const Run& run : runsOf(text, own, pixelSize)) {
    int w = 0;
    if (TTF_SizeUTF8(run.face, run.text.c_str(), &w, nullptr) != 0) continue;
    // Scaled just as drawWithFallbacks scales the pieces, so that measured and drawn widths agree.
    total += run.face == own ? w : int(std::lround(float(w) * fallbackScale(run.face)));
  }
  return total;
}

int TextPainter::fittedSize(const std::string& text, int pixelSize, bool bold, int maxWidth) {
  return shrunkSize(pixelSize, width(text, pixelSize, bold), maxWidth);
}

// Works in two passes: first each line's runs are rendered and its width, ascent and descent
// found, then the pieces are copied onto one surface sized to hold every line. Returns null if
// there is nothing to show.
SurfacePtr TextPainter::drawWithFallbacks(const std::string& text, TTF_Font* own, int pixelSize, SDL_Color colour,
                                          Align align) {
  struct Row {
    std::vector<SurfacePtr> pieces;
    std::vector<int> ascents;
    int width = 0, ascent = 0, descent = 0;
  };
  std::vector<Row> lines;
  for (std::string_view rest = text;;) {
    const std::size_t end = rest.find('\n');
    Row& line = lines.emplace_back();
    // Starting from the own face's measures gives an empty line its height too.
    line.ascent = TTF_FontAscent(own);
    line.descent = -TTF_FontDescent(own);
    for (Run& run : runsOf(rest.substr(0, end), own, pixelSize)) {
      SurfacePtr piece(TTF_RenderUTF8_Blended(run.face, run.text.c_str(), colour));
      if (!piece) continue;
      const float scale = run.face == own ? 1 : fallbackScale(run.face);
      int ascent = TTF_FontAscent(run.face), descent = -TTF_FontDescent(run.face);
      if (scale < 1) {
        // Smoothly, as a picture is: a colour emoji at the line's height.
        const int w = std::max(1, int(std::lround(float(piece->w) * scale)));
        const int h = std::max(1, int(std::lround(float(piece->h) * scale)));
        // The stretch needs both surfaces in the same 32-bit format, hence the piece's own.
        SurfacePtr smaller(SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, piece->format->format));
        if (smaller && SDL_SoftStretchLinear(piece.get(), nullptr, smaller.get(), nullptr) == 0) piece = std::move(smaller);
        ascent = int(std::lround(float(ascent) * scale));
        descent = int(std::lround(float(descent) * scale));
      }
      line.width += piece->w;
      line.ascent = std::max(line.ascent, ascent);
      line.descent = std::max(line.descent, descent);
      line.ascents.push_back(ascent);
      line.pieces.push_back(std::move(piece));
    }
    // The last line has no break after it; a text ending in a break therefore gets one more, empty
    // line.
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }

  int width = 0, height = 0;
  for (const Row& line : lines) {
    width = std::max(width, line.width);
    height += line.ascent + line.descent;
  }
  if (width <= 0 || height <= 0) return nullptr;
  SurfacePtr out(SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_ARGB8888));
  if (!out) return nullptr;
  int top = 0;
  for (const Row& line : lines) {
    int x = align == Align::Left ? 0 : align == Align::Right ? width - line.width : (width - line.width) / 2;
    for (std::size_t i = 0; i < line.pieces.size(); ++i) {
      SDL_Surface* piece = line.pieces[i].get();
      // Copied as they are: the runs do not overlap, and the surface starts clear.
      SDL_SetSurfaceBlendMode(piece, SDL_BLENDMODE_NONE);
      // Lowers each piece by what its ascent lacks of the line's, so baselines meet: ascent 15 in
      // a line of 18 starts 3 pixels down.
      SDL_Rect at{x, top + line.ascent - line.ascents[i], piece->w, piece->h};
      SDL_BlitSurface(piece, nullptr, out.get(), &at);
      x += piece->w;
    }
    top += line.ascent + line.descent;
  }
  return out;
}

SurfacePtr TextPainter::draw(const std::string& text, int pixelSize, bool bold, std::uint32_t rgba, Align align) {
  TTF_Font* f = font(pixelSize, bold);
  if (!f) return nullptr;
  // Red is in the top byte and alpha in the lowest: 0xFF800040 becomes 255, 128, 0, 64.
  SDL_Color colour{Uint8(rgba >> 24), Uint8(rgba >> 16), Uint8(rgba >> 8), Uint8(rgba)};
  for (std::string_view rest = text; !rest.empty();) {
    platform::CodePoint ch = platform::firstCodePoint(rest);
    // One character from another face sends the whole text down the slower path.
    if (ch.length && faceFor(ch.value, f, pixelSize) != f) return drawWithFallbacks(text, f, pixelSize, colour, align);
    rest.remove_prefix(std::max<std::size_t>(ch.length, 1));
  }
  if (text.find('\n') == std::string::npos) return SurfacePtr(TTF_RenderUTF8_Blended(f, text.c_str(), colour));
  // The alignment stays with the shared cached font, so it is set before every wrapped draw.
  TTF_SetFontWrappedAlign(f, align == Align::Left    ? TTF_WRAPPED_ALIGN_LEFT
                             : align == Align::Right ? TTF_WRAPPED_ALIGN_RIGHT
                                                     : TTF_WRAPPED_ALIGN_CENTER);
  // A wrap length of 0 breaks lines at the text's own line breaks only.
  return SurfacePtr(TTF_RenderUTF8_Blended_Wrapped(f, text.c_str(), colour, 0));
}

// The returned texture is borrowed from the cache and lasts until endFrame drops it. An empty Line
// means nothing to draw now: empty text, a failure, or a text just queued.
TextPainter::Line TextPainter::render(const std::string& text, int pixelSize, bool bold, std::uint32_t rgba,
                                      int maxWidth, Align align) {
  if (text.empty() || pixelSize < 1) return {};
  // Keyed by the size asked for, not the shrunk one, so a repeat is found without measuring again.
  auto key = std::make_tuple(text, pixelSize, bold, rgba, maxWidth, int(align));
  if (auto it = lines_.find(key); it != lines_.end()) {
    it->second.lastUsed = frame_;
    return {it->second.texture.get(), it->second.width, it->second.height};
  }
  if (gathering_) {
    gathered_.push_back({text, pixelSize, bold, rgba, maxWidth, align});
    return {};
  }
  SurfacePtr surface = draw(text, pixelSize, bold, rgba, align);
  // The width is known only once drawn, so a text too wide is drawn a second time, smaller; if
  // that fails the first drawing is kept.
  if (const int smaller = surface ? shrunkSize(pixelSize, surface->w, maxWidth) : pixelSize; smaller != pixelSize)
    if (SurfacePtr fitted = draw(text, smaller, bold, rgba, align)) surface = std::move(fitted);
  if (!surface) return {};
  TexturePtr texture(SDL_CreateTextureFromSurface(renderer_, surface.get()));
  if (!texture) return {};
  SDL_SetTextureBlendMode(texture.get(), SDL_BLENDMODE_BLEND);
  Line line{texture.get(), surface->w, surface->h};
  lines_.emplace(key, Kept{std::move(texture), surface->w, surface->h, frame_});
  return line;
}

// Takes the text queued last and returns whether more remain. Gathering must be off by now, or
// render would put the text straight back in the queue.
bool TextPainter::makeNextGathered() {
  if (gathered_.empty()) return false;
  const Wanted w = std::move(gathered_.back());
  gathered_.pop_back();
  render(w.text, w.pixelSize, w.bold, w.rgba, w.maxWidth, w.align);
  return !gathered_.empty();
}

void TextPainter::endFrame() {
  ++frame_;
  // A text last used in frame 10 is still kept when the count reaches 130 and goes at 131.
  for (auto it = lines_.begin(); it != lines_.end();)
    it = frame_ - it->second.lastUsed > kKeepFrames ? lines_.erase(it) : std::next(it);
}

}  // namespace platform::sdl
