#pragma once

#include <SDL.h>

#include <cstdint>
#include <map>
#include <string>

#include "platform/components.hpp"
#include "platform/object.hpp"
#include "platform/scene.hpp"
#include "platform/sdl/paint_options.hpp"
#include "platform/sdl/pictures.hpp"
#include "platform/sdl/text_painter.hpp"
#include "platform/sdl/viewport.hpp"

namespace platform::sdl {

// Draws a scene as it stands after a frame: the top-level objects in the order they were
// made, each object's children after it; an object's grid cells, then its picture, its
// input field and its text. Only the canvas is drawn on; the rest of the window is bars.
//
// It also shows what the engine only states: the moment a picture changes (it cross-fades),
// a "die" or "close" trigger firing, effects growing and fading, a button pressed. For that
// it remembers a little about each object it drew, keyed by the object, forgotten when the
// object is no longer drawn. Times are the game clock's, so a screenshot is the same on
// every run.
// How wide a text box `width` scene units wide is drawn on `canvas`: a label placed near an
// edge still reads whole, and a box wider than the canvas but for a margin each side is
// narrowed to that.
float drawnTextBoxWidth(float width, const Canvas& canvas);

class ScenePainter {
 public:
  ScenePainter(SDL_Renderer* renderer, PictureCache& pictures, TextPainter& text, PaintOptions options = {});

  void paint(const Scene* scene, const Viewport& view, double time);

  // The button that a click at this scene point presses, as the engine decides it: the
  // last one drawn there that takes clicks.
  static const Object* buttonAt(const Scene& scene, Vec3 point);
  // Shows a button pressed for a moment.
  void showPressed(const Object& button, double time);

 private:
  struct Seen {
    bool imageSeen = false;
    std::string picture;   // the picture drawn last
    std::string previous;  // the one it replaced, fading out
    double changedAt = -1;
    std::size_t fired = 0;  // animator triggers already looked at
    std::uint64_t rebinds = 0;  // the animator's, when they were
    double dieAt = -1;
    double closeAt = -1;
    double firstSeen = 0;
    double pressedAt = -1;
    std::uint64_t paintedIn = 0;
  };
  struct Look {
    float scale = 1;
    float alpha = 1;
    double spin = 0;  // degrees, clockwise on screen
    float shade = 1;  // 1 as drawn, less is darker
    float density = 1;  // the share of the drawn pixels the picture is rasterised at
  };

  void paintTree(const Object& o);
  void paintGridCells(const Object& o, const GridContainer& grid);
  void paintImage(const Object& o, const Image& image, Seen& seen);
  void paintField(const Object& o, const InputField& field);
  void paintText(const Object& o, const Text& text);
  Seen& seen(const Object& o);
  // A picture centred on a pixel point, rasterised at w × h pixels and drawn `look`-ed.
  void drawPicture(const std::string& id, SDL_FPoint centre, float w, float h, double angle, bool flipX, bool flipY,
                   std::uint32_t tint, const Look& look);
  // A box of the scene in pixels: centred on `centre`, `size` in scene units.
  SDL_FRect box(Vec3 centre, Vec3 size) const;
  void clipToCanvas();

  SDL_Renderer* renderer_;
  PictureCache& pictures_;
  TextPainter& text_;
  PaintOptions options_;
  int dieHash_;
  int closeHash_;
  Viewport view_;
  double time_ = 0;
  std::uint64_t paint_ = 0;
  const Scene* scene_ = nullptr;
  std::string sceneName_;
  std::map<std::pair<const Object*, std::uint64_t>, Seen> seen_;
};

}  // namespace platform::sdl
