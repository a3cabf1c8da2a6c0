#include "platform/sdl/scene_painter.hpp"

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

namespace platform::sdl {

namespace {

constexpr double kCrossFadeSeconds = 0.25;  // a picture giving way to another
constexpr double kCloseSeconds = 0.3;       // a block slamming shut
constexpr double kPressedSeconds = 0.15;    // a button showing it was pressed
constexpr float kTextMargin = 20;           // text boxes stay this far inside the canvas
// A soft picture (one rasterised at less than its drawn pixels) is rasterised at no more texels
// than it has in the game's own window of 450 × 800 at a half. On a phone's canvas of three
// pixels to a point a half would be 740 000, some 200 ms of one task on a slow phone before the
// first frame, for a picture that looks the same.
constexpr float kSoftPictureTexels = 90'000;

float clamp01(double v) { return float(std::clamp(v, 0.0, 1.0)); }

// A box with its edges on whole pixels. SDL's software renderer drops the fractions of a
// box's place and of its size each on its own, which leaves a seam of background between
// cells and between the nine pieces of a panel; a GL renderer blends the fractions. With
// whole edges the two draw one picture.
SDL_FRect onWholePixels(SDL_FRect r) {
  const float x0 = std::round(r.x), y0 = std::round(r.y);
  return {x0, y0, std::round(r.x + r.w) - x0, std::round(r.y + r.h) - y0};
}

SDL_Color colourOf(std::uint32_t rgba) {
  return {Uint8(rgba >> 24), Uint8(rgba >> 16), Uint8(rgba >> 8), Uint8(rgba)};
}

int layerOf(const Object& o) {
  const Image* image = o.get<Image>();
  return image ? image->layer : 0;
}

// An object's children as they are drawn: by their picture's layer, then as they were made.
// Most parents have all theirs in one layer, and are taken as they are.
template <typename Visit>
void forEachChildInDrawingOrder(const Object& o, Visit&& visit) {
  const std::vector<Object*>& children = o.children();
  if (std::all_of(children.begin(), children.end(), [](const Object* c) { return layerOf(*c) == 0; })) {
    for (const Object* c : children) visit(*c);
    return;
  }
  std::vector<const Object*> sorted(children.begin(), children.end());
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const Object* a, const Object* b) { return layerOf(*a) < layerOf(*b); });
  for (const Object* c : sorted) visit(*c);
}

void walk(const Object& o, const std::function<void(const Object&)>& visit) {
  if (!o.activeSelf() || o.destroyed()) return;
  visit(o);
  forEachChildInDrawingOrder(o, [&](const Object& c) { walk(c, visit); });
}

}  // namespace

float drawnTextBoxWidth(float width, const Canvas& canvas) {
  return std::min(std::fabs(width), canvas.size.x - 2 * kTextMargin);
}

ScenePainter::ScenePainter(SDL_Renderer* renderer, PictureCache& pictures, TextPainter& text, PaintOptions options)
    : renderer_(renderer),
      pictures_(pictures),
      text_(text),
      options_(std::move(options)),
      dieHash_(Animator::stringToHash(options_.dieTrigger)),
      closeHash_(Animator::stringToHash(options_.closeTrigger)) {}

const Object* ScenePainter::buttonAt(const Scene& scene, Vec3 point) {
  const Object* hit = nullptr;
  for (const Object* root : scene.roots())
    walk(*root, [&](const Object& o) {
      if (auto* b = o.get<Button>(); b && b->enabled && b->contains(point)) hit = &o;
    });
  return hit;
}

void ScenePainter::showPressed(const Object& button, double time) { seen(button).pressedAt = time; }

ScenePainter::Seen& ScenePainter::seen(const Object& o) {
  auto [it, made] = seen_.try_emplace({&o, o.id()});
  if (made) it->second.firstSeen = time_;
  return it->second;
}

SDL_FRect ScenePainter::box(Vec3 centre, Vec3 size) const {
  float w = std::fabs(size.x) * view_.scale, h = std::fabs(size.y) * view_.scale;
  return {view_.toPixelX(centre.x) - w / 2, view_.toPixelY(centre.y) - h / 2, w, h};
}

void ScenePainter::clipToCanvas() {
  SDL_Rect canvas{int(std::lround(view_.left)), int(std::lround(view_.top)),
                  int(std::lround(view_.canvas.size.x * view_.scale)),
                  int(std::lround(view_.canvas.size.y * view_.scale))};
  SDL_RenderSetClipRect(renderer_, &canvas);
}

void ScenePainter::paint(const Scene* scene, const Viewport& view, double time) {
  view_ = view;
  time_ = time;
  ++paint_;
  SDL_RenderSetClipRect(renderer_, nullptr);
  SDL_Color bars = colourOf(options_.barColour);
  SDL_SetRenderDrawColor(renderer_, bars.r, bars.g, bars.b, bars.a);
  SDL_RenderClear(renderer_);
  // A new scene: what was remembered of the old one's objects means nothing now.
  if (scene != scene_ || (scene && scene->name() != sceneName_)) {
    seen_.clear();
    scene_ = scene;
    sceneName_ = scene ? scene->name() : "";
  }
  if (scene) {
    clipToCanvas();
    for (const Object* root : scene->roots()) paintTree(*root);
    SDL_RenderSetClipRect(renderer_, nullptr);
  }
  for (auto it = seen_.begin(); it != seen_.end();)
    it = it->second.paintedIn != paint_ ? seen_.erase(it) : std::next(it);
  text_.endFrame();
}

void ScenePainter::paintTree(const Object& o) {
  if (!o.activeSelf() || o.destroyed()) return;  // the parents were looked at on the way down
  Seen& s = seen(o);
  s.paintedIn = paint_;
  if (auto* grid = o.get<GridContainer>(); grid && grid->enabled && !options_.gridCellPicture.empty())
    paintGridCells(o, *grid);
  if (auto* image = o.get<Image>(); image && image->enabled && image->picture) paintImage(o, *image, s);
  if (auto* field = o.get<InputField>(); field && field->enabled) paintField(o, *field);
  for (const Text* t : o.getAll<Text>())
    if (t->enabled) paintText(o, *t);
  forEachChildInDrawingOrder(o, [this](const Object& c) { paintTree(c); });
}

void ScenePainter::paintGridCells(const Object& o, const GridContainer& grid) {
  int cells = 0;
  for (const Object* c : o.children())
    if (c->activeSelf() && !c->destroyed()) ++cells;
  Vec3 scale = o.worldScale();
  Vec3 size = scaled(scale, grid.cellSize);
  for (int k = 0; k < cells; ++k) {
    SDL_FRect r = box(o.position() + scaled(scale, grid.cellPosition(k)), size);
    drawPicture(options_.gridCellPicture, {r.x + r.w / 2, r.y + r.h / 2}, r.w, r.h, 0, false, false, 0xffffffff,
                {});
  }
}

void ScenePainter::paintImage(const Object& o, const Image& image, Seen& s) {
  const std::string& id = image.picture.id;
  const Animator* anim = o.get<Animator>();
  if (!s.imageSeen) {
    // First drawn now: what happened before is not shown.
    s.imageSeen = true;
    s.picture = id;
    if (anim) {
      s.fired = anim->fired().size();
      s.rebinds = anim->rebinds();
    }
  } else if (s.picture != id) {
    s.previous = s.picture;
    s.picture = id;
    s.changedAt = time_;
  }
  Look look;
  look.density = std::clamp(image.density, 0.1f, 1.0f);
  if (anim && anim->rebinds() != s.rebinds) {
    // The animator went back to its first state (a new attempt): so does its look.
    s.rebinds = anim->rebinds();
    s.fired = 0;
    s.dieAt = s.closeAt = -1;
  }
  if (anim) {
    const auto& fired = anim->fired();
    for (std::size_t i = s.fired; i < fired.size(); ++i) {
      if (fired[i] == dieHash_) s.dieAt = time_;
      if (fired[i] == closeHash_) s.closeAt = time_;
    }
    s.fired = fired.size();
  }
  if (s.dieAt >= 0) {
    // Spins away and shrinks: the piece is out of this attempt.
    double t = time_ - s.dieAt;
    look.spin = 600 * t;
    look.scale = std::max(0.2f, 1 - 0.8f * float(t));
    look.alpha = std::max(0.15f, 1 - 0.85f * float(t));
  }
  if (s.closeAt >= 0 && time_ - s.closeAt < kCloseSeconds) {
    float u = clamp01((time_ - s.closeAt) / kCloseSeconds);
    look.scale *= 1 + 0.3f * (1 - u) * (1 - u);  // drops into place
  }
  if (id.rfind(options_.effectPrefix, 0) == 0 && !options_.effectPrefix.empty()) {
    auto own = options_.effectSecondsOf.find(id);
    float seconds = own != options_.effectSecondsOf.end() ? own->second : options_.effectSeconds;
    float u = clamp01((time_ - s.firstSeen) / std::max(seconds, 0.01f));
    look.scale *= 0.4f + 0.9f * (1 - (1 - u) * (1 - u));
    look.alpha *= 1 - u * u * u;
  }
  if (s.pressedAt >= 0 && time_ - s.pressedAt < kPressedSeconds) {
    look.scale *= 0.94f;
    look.shade = 0.8f;
  }

  Vec3 scale = o.worldScale();
  SDL_FRect r = box(image.drawnCentre(), scaled(scale, image.size));
  SDL_FPoint centre{r.x + r.w / 2, r.y + r.h / 2};
  if (look.density < 1 && r.w * r.h * look.density * look.density > kSoftPictureTexels)
    look.density = std::sqrt(kSoftPictureTexels / (r.w * r.h));
  double angle = -double(o.rotation);  // the scene turns counter-clockwise, the screen clockwise
  bool flipX = scale.x < 0, flipY = scale.y < 0;
  if (s.changedAt >= 0 && time_ - s.changedAt < kCrossFadeSeconds && !s.previous.empty()) {
    float u = clamp01((time_ - s.changedAt) / kCrossFadeSeconds);
    Look old = look;
    old.alpha *= 1 - u;
    drawPicture(s.previous, centre, r.w, r.h, angle, flipX, flipY, image.tint, old);
    look.alpha *= u;
  }
  drawPicture(id, centre, r.w, r.h, angle, flipX, flipY, image.tint, look);
}

void ScenePainter::drawPicture(const std::string& id, SDL_FPoint centre, float w, float h, double angle, bool flipX,
                               bool flipY, std::uint32_t tint, const Look& look) {
  if (w < 0.5f || h < 0.5f || look.alpha <= 0) return;
  std::optional<SDL_FPoint> natural = pictures_.naturalSize(id);
  if (!natural) {
    // A missing picture shows as a crossed box, so that it is noticed (the log says which).
    SDL_FRect r{centre.x - w / 2, centre.y - h / 2, w, h};
    SDL_SetRenderDrawColor(renderer_, 220, 0, 140, 255);
    SDL_RenderDrawRectF(renderer_, &r);
    SDL_RenderDrawLineF(renderer_, r.x, r.y, r.x + r.w, r.y + r.h);
    SDL_RenderDrawLineF(renderer_, r.x + r.w, r.y, r.x, r.y + r.h);
    return;
  }
  SDL_Color c = colourOf(tint);
  auto prepare = [&](SDL_Texture* t) {
    SDL_SetTextureColorMod(t, Uint8(c.r * look.shade), Uint8(c.g * look.shade), Uint8(c.b * look.shade));
    SDL_SetTextureAlphaMod(t, Uint8(std::lround(c.a * std::clamp(look.alpha, 0.0f, 1.0f))));
  };
  // Rasterised at the size it has on the board; an animation's growing and shrinking
  // scales that texture rather than making a new one every frame.
  int rw = std::max(1, int(std::ceil(w * look.density))), rh = std::max(1, int(std::ceil(h * look.density)));
  float dw = w * look.scale, dh = h * look.scale;
  SDL_FRect dst = onWholePixels({centre.x - dw / 2, centre.y - dh / 2, dw, dh});
  float own = natural->x / natural->y, drawn = w / h;
  if (std::fabs(drawn / own - 1) < 0.03f || angle != 0 || look.spin != 0) {
    SDL_Texture* t = pictures_.texture(id, rw, rh);
    if (!t) return;
    prepare(t);
    int flip = (flipX ? SDL_FLIP_HORIZONTAL : 0) | (flipY ? SDL_FLIP_VERTICAL : 0);
    SDL_RenderCopyExF(renderer_, t, nullptr, &dst, angle + look.spin, nullptr, SDL_RendererFlip(flip));
    return;
  }
  // Drawn in another shape than its own (a panel for a whole screen or for one line, a
  // wider button): cut in nine. The corners keep the size the picture has at its own size
  // on this canvas (smaller only where the box is too small for them), the edges stretch
  // along, the middle both ways: round corners stay round, borders keep their width.
  float fit = std::min({1.0f, w / (natural->x * view_.scale), h / (natural->y * view_.scale)});
  int tw = std::max(3, int(std::lround(natural->x * view_.scale * fit * look.density)));
  int th = std::max(3, int(std::lround(natural->y * view_.scale * fit * look.density)));
  SDL_Texture* t = pictures_.texture(id, tw, th);
  if (!t) return;
  prepare(t);
  SDL_QueryTexture(t, nullptr, nullptr, &tw, &th);
  int capX = std::max(1, tw / 2 - 1), capY = std::max(1, th / 2 - 1);
  const float drawnPerTexel = look.scale / look.density;
  float capW = std::min(float(capX) * drawnPerTexel, dst.w / 2), capH = std::min(float(capY) * drawnPerTexel, dst.h / 2);
  const int srcX[4] = {0, capX, tw - capX, tw};
  const int srcY[4] = {0, capY, th - capY, th};
  const float dstX[4] = {dst.x, std::round(dst.x + capW), std::round(dst.x + dst.w - capW), dst.x + dst.w};
  const float dstY[4] = {dst.y, std::round(dst.y + capH), std::round(dst.y + dst.h - capH), dst.y + dst.h};
  for (int row = 0; row < 3; ++row)
    for (int col = 0; col < 3; ++col) {
      SDL_Rect src{srcX[col], srcY[row], srcX[col + 1] - srcX[col], srcY[row + 1] - srcY[row]};
      SDL_FRect to{dstX[col], dstY[row], dstX[col + 1] - dstX[col], dstY[row + 1] - dstY[row]};
      if (src.w > 0 && src.h > 0 && to.w > 0 && to.h > 0) SDL_RenderCopyF(renderer_, t, &src, &to);
    }
}

void ScenePainter::paintText(const Object& o, const Text& text) {
  if (text.text.empty()) return;
  Vec3 scale = o.worldScale();
  Vec3 centre = o.position();
  Vec3 size = scaled(scale, text.size);
  // A text box is kept inside the canvas: a label placed near an edge still reads whole.
  const Canvas& canvas = view_.canvas;
  const float bw = drawnTextBoxWidth(size.x, canvas);
  const float left = std::clamp(centre.x - bw / 2, canvas.left() + kTextMargin, canvas.right() - kTextMargin - bw);

  bool onButton = o.parent() && o.parent()->get<Button>();
  bool bold = onButton || text.fontSize >= options_.boldFrom;
  int pixels = int(std::lround(text.fontSize * std::fabs(scale.y) * view_.scale));
  // Words on a button keep clear of its edges.
  int maxWidth = int(bw * (onButton ? 0.88f : 1.0f) * view_.scale);
  auto align = text.align == Align::Left    ? TextPainter::Align::Left
               : text.align == Align::Right ? TextPainter::Align::Right
                                            : TextPainter::Align::Centre;
  TextPainter::Line line = text_.render(text.drawn(text.text), pixels, bold, text.colour, maxWidth, align);
  if (!line.texture) return;
  float x0 = view_.toPixelX(left), x1 = view_.toPixelX(left + bw);
  float x = align == TextPainter::Align::Left    ? x0
            : align == TextPainter::Align::Right ? x1 - float(line.width)
                                                 : (x0 + x1 - float(line.width)) / 2;
  float y = view_.toPixelY(centre.y) - float(line.height) / 2;
  Seen* pressed = nullptr;
  if (onButton) pressed = &seen(*o.parent());
  SDL_SetTextureAlphaMod(line.texture, 255);
  SDL_FRect dst{std::round(x), std::round(y), float(line.width), float(line.height)};
  if (pressed && pressed->pressedAt >= 0 && time_ - pressed->pressedAt < kPressedSeconds) dst.y += 2;
  SDL_RenderCopyF(renderer_, line.texture, nullptr, &dst);
}

void ScenePainter::paintField(const Object& o, const InputField& field) {
  SDL_FRect r = box(o.position(), scaled(o.worldScale(), field.size));
  // The text and its caret keep this far from the field's border on either side.
  const float pad = std::max(0.06f * r.w, 0.25f * r.h);
  const float caretW = std::max(2.0f, 0.004f * r.w);
  int pixels = int(std::lround(r.h * 0.45f));
  bool empty = field.text.empty();
  // A name cut at the field's limit ends in an ellipsis: what was typed after it is not there.
  const std::string shown = empty ? field.placeholder : field.cut ? field.text + "\u2026" : field.text;
  const std::uint32_t colour = empty ? options_.placeholderColour : options_.fieldTextColour;
  TextPainter::Line line = text_.render(shown, pixels, false, colour, 0, TextPainter::Align::Left);
  const float room = r.w - 2 * pad - caretW - 2;
  // A long name comes smaller first, down to this share of its size; past that it moves
  // along, so that its end, where the typing is, stays in view.
  constexpr float kSmallestShare = 0.7f;
  if (!empty && float(line.width) > room) {
    const int smaller = std::max(int(float(pixels) * kSmallestShare), int(float(pixels) * room / float(line.width)));
    if (smaller < pixels) line = text_.render(shown, smaller, false, colour, 0, TextPainter::Align::Left);
  }
  SDL_Rect inner{int(std::lround(r.x + pad)), int(r.y), int(std::lround(r.w - 2 * pad)), int(r.h)};
  SDL_RenderSetClipRect(renderer_, &inner);
  float x = r.x + pad + (empty ? caretW + 4 : 0);  // the caret stands before a placeholder
  if (!empty && float(line.width) > room) x = r.x + pad + room - float(line.width);
  if (line.texture) {
    SDL_FRect dst{std::round(x), std::round(r.y + (r.h - float(line.height)) / 2), float(line.width),
                  float(line.height)};
    SDL_RenderCopyF(renderer_, line.texture, nullptr, &dst);
  }
  if (field.focused && std::fmod(time_, 1.0) < 0.6) {
    float caretX = empty ? r.x + pad : x + float(line.width) + 2;
    float caretH = r.h * 0.55f;
    SDL_FRect caret = onWholePixels({caretX, r.y + (r.h - caretH) / 2, caretW, caretH});
    SDL_Color c = colourOf(options_.fieldTextColour);
    SDL_SetRenderDrawColor(renderer_, c.r, c.g, c.b, c.a);
    SDL_RenderFillRectF(renderer_, &caret);
  }
  clipToCanvas();
}

}  // namespace platform::sdl
