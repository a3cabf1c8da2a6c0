#include "platform/sdl/game_window.hpp"

#include <SDL.h>
#include <SDL_image.h>
#include <SDL_ttf.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <thread>
#include <utility>

#include "platform/sdl/asset_dir.hpp"
#include "platform/sdl/drawn_signature.hpp"
#include "platform/sdl/font_lookup.hpp"
#include "platform/sdl/frame_pacer.hpp"
#include "platform/sdl/mixer_audio.hpp"
#include "platform/sdl/pictures.hpp"
#include "platform/sdl/quiet_stderr.hpp"
#include "platform/sdl/replace_file.hpp"
#include "platform/sdl/scene_painter.hpp"
#include "platform/sdl/text_painter.hpp"
#ifdef XMARKS_X11
#include "platform/sdl/window_manager.hpp"
#endif

namespace platform::sdl {

namespace {

// The share of the screen a new window takes, leaving room for the desktop's panels.
constexpr float kScreenShare = 0.9f;
constexpr int kIconSize = 128;

double secondsNow() { return double(SDL_GetPerformanceCounter()) / double(SDL_GetPerformanceFrequency()); }

// After anything drawn changed, frames are drawn for this long whatever the signature says:
// the painter's own short animations (a cross-fade, a block slamming shut, a button pressed,
// an effect growing and fading) play out from such a change, none longer than an effect.
double stillMovingSeconds(const PaintOptions& paint) { return std::max(0.5, double(paint.effectSeconds) + 0.1); }

bool windowManagerMakesFullScreen([[maybe_unused]] SDL_Window* window) {
#ifdef XMARKS_X11
  return windowManagerDoesFullScreen(window);
#else
  return true;
#endif
}

// The display runs at 60 frames a second, give or take what drivers report (59.94 Hz
// shows as 59 or 60): then vsync gives the game its pace. Any other rate would make the
// zombies walk faster or slower, so the frames are paced by the clock instead.
bool displayIsSixtyHertz(SDL_Window* window) {
  SDL_DisplayMode mode;
  int display = SDL_GetWindowDisplayIndex(window);
  if (display < 0 || SDL_GetCurrentDisplayMode(display, &mode) != 0) return false;
  return mode.refresh_rate >= 59 && mode.refresh_rate <= 61;
}

// Where the only OpenGL is a software rasteriser, SDL's own software renderer draws the
// same pictures with a fifth of the memory (the rasteriser's compiler alone is some 55 MiB)
// and starts sooner. A renderer or framebuffer named by the player (SDL_RENDER_DRIVER,
// SDL_FRAMEBUFFER_ACCELERATION) is theirs to choose; a graphics card's driver is kept.
bool drawsBetterInSoftware([[maybe_unused]] SDL_Window* window) {
  if (SDL_GetHint(SDL_HINT_RENDER_DRIVER) || SDL_GetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION)) return false;
#ifdef XMARKS_X11
  return openGlIsSoftwareOnly(window);
#else
  return false;
#endif
}

std::string& sunkBytes(SDL_RWops* rw) { return *static_cast<std::string*>(rw->hidden.unknown.data1); }

// An SDL stream into `into`, only ever added to at its end: a place asked for is where the
// next bytes would go. It frees itself when closed.
SDL_RWops* stringSink(std::string& into) {
  SDL_RWops* rw = SDL_AllocRW();
  if (!rw) return nullptr;
  rw->type = SDL_RWOPS_UNKNOWN;
  rw->hidden.unknown.data1 = &into;
  rw->size = [](SDL_RWops* self) { return Sint64(sunkBytes(self).size()); };
  rw->seek = [](SDL_RWops* self, Sint64, int) { return Sint64(sunkBytes(self).size()); };
  rw->read = [](SDL_RWops*, void*, size_t, size_t) { return size_t(0); };
  rw->write = [](SDL_RWops* self, const void* bytes, size_t size, size_t count) {
    sunkBytes(self).append(static_cast<const char*>(bytes), size * count);
    return count;
  };
  rw->close = [](SDL_RWops* self) {
    SDL_FreeRW(self);
    return 0;
  };
  return rw;
}

}  // namespace

namespace {

// Words measured as the window draws them now: in its face, at the pixel size their line is
// drawn at in the window's present size (smaller when it is too long for its box), brought
// back to scene units.
class WindowTextMeasure final : public TextMeasure {
 public:
  WindowTextMeasure(TextPainter& text, const Viewport& view, float boldFrom)
      : text_(text), view_(view), boldFrom_(boldFrom) {}
  float width(const Text& text, std::string_view words) override {
    const float scale = view_.scale > 0 ? view_.scale : 1;
    const bool bold = text.fontSize >= boldFrom_;
    const int room = int(drawnTextBoxWidth(text.size.x, view_.canvas) * scale);
    const int pixels = text_.fittedSize(text.drawn(text.text), int(std::lround(text.fontSize * scale)), bold, room);
    if (pixels < 1 || words.empty()) return 0;
    return float(text_.width(text.drawn(words), pixels, bold)) / scale;
  }

 private:
  TextPainter& text_;
  const Viewport& view_;
  float boldFrom_;
};

}  // namespace

struct GameWindow::Impl {
  struct Key {
    SDL_Keycode code;
    KeyBinding binding;
  };

  Engine& engine;
  WindowOptions options;
  Log log;
  bool video = false;
  bool ttf = false;
  WindowPtr window;
  RendererPtr renderer;
  std::unique_ptr<PictureCache> pictures;
  std::unique_ptr<TextPainter> text;
  std::unique_ptr<WindowTextMeasure> measure;
  std::unique_ptr<ScenePainter> painter;
  std::unique_ptr<MixerAudio> audio;
  std::string soundNote;
  Viewport view;
  float pixelsPerPoint = 1;
  bool vsync = false;
  std::vector<Key> keys;
  bool quit = false;
  bool soundTried = false;
  bool firstGathered = false;
  // What the frame on screen showed, and until when frames are drawn anyway.
  std::optional<DrawnSignature> shown;
  double drawUntil = -1;
  bool repaint = false;
  // Full screen made by the game itself, where nothing else would (bare X): the window
  // covers its display, and goes back to where it stood.
  bool covering = false;
  SDL_Rect beforeCover{};

  Impl(Engine& e, WindowOptions o)
      : engine(e), options(std::move(o)), log(options.log ? options.log : std::make_shared<StderrSink>()) {}

  ~Impl() {
    engine.setAudio(nullptr);  // the engine may outlive the window
    engine.setTextMeasure(nullptr);
    audio.reset();
    painter.reset();
    measure.reset();
    text.reset();
    pictures.reset();
    renderer.reset();
    window.reset();
    if (ttf) TTF_Quit();
    IMG_Quit();
    if (video) SDL_Quit();
  }

  void open() {
    if (options.offscreen) {
      SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, "offscreen", SDL_HINT_OVERRIDE);
      // The software renderer draws straight into the window's pixels; without this SDL
      // would start a GPU driver (through EGL) only to hold those pixels.
      SDL_SetHintWithPriority(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0", SDL_HINT_OVERRIDE);
    } else {
      SDL_ResetHint(SDL_HINT_VIDEODRIVER);
      SDL_ResetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION);
    }
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "linear");
    SDL_SetHint(SDL_HINT_APP_NAME, options.title.c_str());
    // A desktop compositor stays on: this is a game in a window, not a full-screen one.
    SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
    int started;
    {
      QuietStandardError quiet;
      started = SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
    }
    if (started != 0) throw WindowError(WindowError::Kind::NoDisplay, std::string("SDL: ") + SDL_GetError());
    video = true;
    // With no display SDL falls back on drivers that show nothing.
    std::string driver = SDL_GetCurrentVideoDriver() ? SDL_GetCurrentVideoDriver() : "";
    if (!options.offscreen && (driver == "offscreen" || driver == "dummy"))
      throw WindowError(WindowError::Kind::NoDisplay, "SDL found only its \"" + driver + "\" video driver");

    // fontconfig reads its whole configuration on the first question: that is done while
    // the window and its renderer come up, which is mostly waiting on the display.
#ifdef __EMSCRIPTEN__
    const auto launch = std::launch::deferred;  // no threads in the page; its fonts are at hand
#else
    const auto launch = std::launch::async;
#endif
    std::future<std::optional<FontFiles>> fontsFound = std::async(launch, findFontFiles, options.fontFamily);
    std::optional<std::filesystem::path> assets = findAssetDirectory();
    if (!assets)
      throw WindowError(WindowError::Kind::NoPictures,
                        "the game's pictures are missing: there is no folder " + expectedAssetDirectory().string());
    openWindow();
    std::optional<FontFiles> fonts = fontsFound.get();
    if (!fonts)
      throw WindowError(WindowError::Kind::NoFont,
                        "no font: fontconfig knows no \"" + options.fontFamily + "\" (install fonts-dejavu-core)");
    if (TTF_Init() != 0) throw WindowError(WindowError::Kind::Other, std::string("SDL_ttf: ") + TTF_GetError());
    ttf = true;
    IMG_Init(IMG_INIT_PNG);


    pictures = std::make_unique<PictureCache>(renderer.get(), *assets, log);
    text = std::make_unique<TextPainter>(renderer.get(), *fonts);
    measure = std::make_unique<WindowTextMeasure>(*text, view, options.paint.boldFrom);
    engine.setTextMeasure(measure.get());
    painter = std::make_unique<ScenePainter>(renderer.get(), *pictures, *text, options.paint);
    if (!options.iconPicture.empty())
      if (SurfacePtr icon = pictures->surface(options.iconPicture, kIconSize, kIconSize))
        SDL_SetWindowIcon(window.get(), icon.get());

    for (const KeyBinding& b : options.keys) {
      SDL_Keycode code = SDL_GetKeyFromName(b.key.c_str());
      if (code == SDLK_UNKNOWN)
        log.line("key \"", b.key, "\": SDL knows no key of that name");
      else
        keys.push_back({code, b});
    }

    if (!options.soundLater) openSound();
    updateViewport();
  }

  // The window and its renderer, sized to fit the first canvas into the screen unless a
  // size was given.
  void openWindow() {
    const Vec3 first = options.canvases.front().canvas.size;
    int w = options.width, h = options.height;
    if (w <= 0 || h <= 0) {
      w = int(first.x);
      h = int(first.y);
      SDL_Rect usable;
      if (!options.offscreen && SDL_GetDisplayUsableBounds(0, &usable) == 0 && usable.h > 0) {
        float k = std::min(kScreenShare * float(usable.h) / first.y, kScreenShare * float(usable.w) / first.x);
        w = int(first.x * k);
        h = int(first.y * k);
      }
    }
    Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
    window.reset(SDL_CreateWindow(options.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w, h, flags));
    if (!window) throw WindowError(WindowError::Kind::Other, std::string("no window: ") + SDL_GetError());
    // A quarter of the canvases' size, either way up.
    float smallest = std::min(first.x, first.y);
    for (const CanvasChoice& choice : options.canvases)
      smallest = std::min({smallest, choice.canvas.size.x, choice.canvas.size.y});
    SDL_SetWindowMinimumSize(window.get(), int(smallest / 4), int(smallest / 4));

    bool wantVsync = !options.offscreen && displayIsSixtyHertz(window.get());
    if (!options.offscreen && drawsBetterInSoftware(window.get())) {
      // SDL's software renderer straight into the window's pixels, as offscreen: SDL would
      // otherwise hold even those pixels in a GL texture, and that GL is the rasteriser too.
      SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
      renderer.reset(SDL_CreateRenderer(window.get(), -1, SDL_RENDERER_SOFTWARE));
    } else if (!options.offscreen) {
      renderer.reset(SDL_CreateRenderer(window.get(), -1,
                                        SDL_RENDERER_ACCELERATED | (wantVsync ? SDL_RENDERER_PRESENTVSYNC : 0)));
    }
    if (!renderer) renderer.reset(SDL_CreateRenderer(window.get(), -1, SDL_RENDERER_SOFTWARE));
    if (!renderer) throw WindowError(WindowError::Kind::Other, std::string("no renderer: ") + SDL_GetError());
    SDL_RendererInfo info;
    vsync = SDL_GetRendererInfo(renderer.get(), &info) == 0 && (info.flags & SDL_RENDERER_PRESENTVSYNC);
    SDL_SetRenderDrawBlendMode(renderer.get(), SDL_BLENDMODE_BLEND);
  }

  void openSound() {
    if (soundTried) return;
    soundTried = true;
    if (options.mute) {
      soundNote = "muted";
      return;
    }
    try {
      audio = std::make_unique<MixerAudio>(log, options.clipsOneByOne);
      engine.setAudio(audio.get());
    } catch (const std::exception& e) {
      soundNote = e.what();
    }
  }

  // The first frame, as soon as it can be had: its pictures are rasterised on workers side
  // by side while the renderer makes ready its ways of drawing (a software GL driver
  // compiles a shader the first time it draws a kind of picture), then it is drawn.
  void drawFirstFrame() {
    updateViewport();
    const double time = engine.clock().time();
    pictures->gather(true);
    painter->paint(engine.scene(), view, time);
    pictures->gather(false);
    pictures->rasteriseGathered();
    warmUpRenderer();
    painter->paint(engine.scene(), view, time);
    noteDrawn();
  }
  bool prepareFirstFrame(double seconds) {
    if (!firstGathered) {
      firstGathered = true;
      updateViewport();
      pictures->gather(true);
      text->gather(true);
      painter->paint(engine.scene(), view, engine.clock().time());
      pictures->gather(false);
      text->gather(false);
      return true;
    }
    const double until = secondsNow() + seconds;
    for (;;) {
      bool more = pictures->makeNextGathered();
      more = text->makeNextGathered() || more;
      if (!more) return false;
      if (secondsNow() >= until) return true;
    }
  }
  // Draws each kind the frames draw, once and out of sight (the frame clears it): a
  // picture as the SVGs come (RGBA) and as the text comes (ARGB), a filled box, a line.
  void warmUpRenderer() {
    for (Uint32 format : {SDL_PIXELFORMAT_RGBA32, SDL_PIXELFORMAT_ARGB8888}) {
      SurfacePtr dot(SDL_CreateRGBSurfaceWithFormat(0, 2, 2, 32, format));
      if (!dot) continue;
      TexturePtr t(SDL_CreateTextureFromSurface(renderer.get(), dot.get()));
      if (!t) continue;
      SDL_SetTextureBlendMode(t.get(), SDL_BLENDMODE_BLEND);
      const SDL_FRect at{0, 0, 3, 3};
      SDL_RenderCopyExF(renderer.get(), t.get(), nullptr, &at, 0, nullptr, SDL_FLIP_NONE);
      SDL_RenderFlush(renderer.get());  // drawn before the texture goes
    }
    const SDL_FRect box{0, 0, 2, 2};
    SDL_RenderFillRectF(renderer.get(), &box);
    SDL_RenderDrawLineF(renderer.get(), 0, 0, 2, 2);
    SDL_RenderFlush(renderer.get());
  }

  // Anything drawn changed since the frame on screen, or is still moving.
  bool wantsDrawing() {
    updateViewport();
    const double time = engine.clock().time();
    DrawnSignature now = drawnSignature(engine.scene(), view, time, options.paint);
    const bool changed = !shown || shown->hash != now.hash;
    const bool blinked = shown && shown->carets != now.carets;
    if (changed) drawUntil = time + stillMovingSeconds(options.paint);
    shown = now;
    return now.moving || blinked || std::exchange(repaint, false) || time <= drawUntil;
  }
  // Something the painter shows for a moment began (a button pressed): drawn until it ends.
  void redrawSoon() { shown.reset(); }
  // The window's pixels may be gone: the same frame is drawn again, once.
  void repaintSoon() { repaint = true; }
  // A frame drawn by itself, not because it changed (the first): it is the one on screen,
  // and nothing the painter shows for a moment has begun, but for an effect shown from the
  // start, which plays for its time.
  void noteDrawn() {
    const double time = engine.clock().time();
    shown = drawnSignature(engine.scene(), view, time, options.paint);
    drawUntil = shown->effect ? time + stillMovingSeconds(options.paint) : -1;
    repaint = false;
  }

  void toggleFullScreen() {
    SDL_Window* w = window.get();
    if (covering) {
      covering = false;
      SDL_SetWindowSize(w, beforeCover.w, beforeCover.h);
      SDL_SetWindowPosition(w, beforeCover.x, beforeCover.y);
      SDL_SetWindowBordered(w, SDL_TRUE);
      return;
    }
    if (SDL_GetWindowFlags(w) & SDL_WINDOW_FULLSCREEN) {
      SDL_SetWindowFullscreen(w, 0);
      return;
    }
    if (windowManagerMakesFullScreen(w)) {
      if (SDL_SetWindowFullscreen(w, SDL_WINDOW_FULLSCREEN_DESKTOP) != 0)
        log.line("full screen: this display cannot do it (", SDL_GetError(), ")");
      return;
    }
    // With no window manager to ask, SDL would take the screen's size for the window's
    // while the window itself stayed as it was, and only a slice of the game would show.
    // A window nobody manages goes where it is told, so it is told to cover the display.
    SDL_Rect screen;
    int display = SDL_GetWindowDisplayIndex(w);
    if (display < 0 || SDL_GetDisplayBounds(display, &screen) != 0 || screen.w <= 0 || screen.h <= 0) {
      log.line("full screen: this display cannot do it (", SDL_GetError(), ")");
      return;
    }
    SDL_GetWindowPosition(w, &beforeCover.x, &beforeCover.y);
    SDL_GetWindowSize(w, &beforeCover.w, &beforeCover.h);
    covering = true;
    SDL_SetWindowBordered(w, SDL_FALSE);
    SDL_SetWindowPosition(w, screen.x, screen.y);
    SDL_SetWindowSize(w, screen.w, screen.h);
  }

  void updateViewport() {
    int pw = 0, ph = 0, ww = 0, wh = 0;
    SDL_GetRendererOutputSize(renderer.get(), &pw, &ph);
    SDL_GetWindowSize(window.get(), &ww, &wh);
    pixelsPerPoint = ww > 0 ? float(pw) / float(ww) : 1.0f;
    Viewport now = Viewport::fit(canvasFor(options.canvases, pw, ph), pw, ph);
    if (!(now == view)) {
      view = now;
      pictures->clear();  // every picture is wanted at a new size
    }
    // A phone turned, a window made wide: the scene moves what stands beside the board.
    engine.setCanvas(view.canvas);
  }

  void chooseVsync() {
    if (options.offscreen) return;
    bool want = displayIsSixtyHertz(window.get());
    if (want != vsync && SDL_RenderSetVSync(renderer.get(), want ? 1 : 0) == 0) vsync = want;
  }

  const InputField* focusedField() const {
    Scene* scene = engine.scene();
    if (!scene) return nullptr;
    for (const Object* o : scene->objects())
      if (auto* f = o->get<InputField>(); f && f->enabled && f->focused && o->activeInHierarchy()) return f;
    return nullptr;
  }

  void pointAt(float px, float py) {
    Vec3 p = view.toScene(px, py);
    // The bars beside the canvas are not the game's.
    if (!view.canvas.contains(p)) return;
    engine.queueInput({InputEvent::Kind::ClickAt, {}, p, {}});
    if (Scene* scene = engine.scene())
      if (const Object* b = ScenePainter::buttonAt(*scene, p)) {
        painter->showPressed(*b, engine.clock().time());
        redrawSoon();
      }
  }

  bool press(const KeyBinding& binding) {
    Scene* scene = engine.scene();
    if (!scene) return false;
    for (const std::string& cover : binding.unlessShown)
      if (scene->find(cover)) return false;
    for (const std::string& name : binding.buttons) {
      Object* o = scene->find(name);
      Button* b = o ? o->get<Button>() : nullptr;
      if (!b || !b->enabled) continue;
      engine.queueInput({InputEvent::Kind::ClickNamed, name, {}, {}});
      painter->showPressed(*o, engine.clock().time());
      redrawSoon();
      return true;
    }
    return false;
  }

  void keyDown(const SDL_KeyboardEvent& e) {
    SDL_Keycode k = e.keysym.sym;
    bool typing = focusedField() != nullptr;
    if (k == SDLK_BACKSPACE) {
      if (typing) engine.queueInput({InputEvent::Kind::BackspaceFocused, {}, {}, {}});
      return;  // held down, it keeps rubbing out
    }
    if (k == SDLK_v && (e.keysym.mod & KMOD_CTRL)) {
      if (typing && SDL_HasClipboardText())
        if (char* pasted = SDL_GetClipboardText()) {
          engine.queueInput({InputEvent::Kind::TypeFocused, {}, {}, pasted});
          SDL_free(pasted);
        }
      return;
    }
    if (e.repeat) return;  // a key held down presses its button once
    if (k == SDLK_F11) {
      toggleFullScreen();
      return;
    }
    // While a name is being typed, the keys that type are the name's, not shortcuts.
    if (typing && k >= SDLK_SPACE && k < SDLK_DELETE) return;
    for (const Key& key : keys)
      if (key.code == k && press(key.binding)) return;
  }

  void updateTextInput() {
    const InputField* field = focusedField();
    if (field && !SDL_IsTextInputActive()) {
      const Object& o = field->object();
      SDL_FRect r{view.toPixelX(o.position().x - field->size.x / 2), view.toPixelY(o.position().y + field->size.y / 2),
                  field->size.x * view.scale, field->size.y * view.scale};
      // An input method shows its window by the field (in window points).
      SDL_Rect at{int(r.x / pixelsPerPoint), int(r.y / pixelsPerPoint), int(r.w / pixelsPerPoint),
                  int(r.h / pixelsPerPoint)};
      SDL_SetTextInputRect(&at);
      SDL_StartTextInput();
    } else if (!field && SDL_IsTextInputActive()) {
      SDL_StopTextInput();
    }
  }

  // Events are taken in the order they came, each on the screen as it was then: a tap made
  // before the window turned or was resized maps onto the picture it was made on (the last
  // one drawn), and the new shape is taken when its event comes.
  bool handleEvents() {
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
      switch (e.type) {
        case SDL_QUIT: quit = true; break;
        case SDL_WINDOWEVENT:
          if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) updateViewport();
          if (e.window.event == SDL_WINDOWEVENT_DISPLAY_CHANGED) chooseVsync();
          // Uncovered or shown again, the window's pixels may be gone.
          if (e.window.event == SDL_WINDOWEVENT_EXPOSED || e.window.event == SDL_WINDOWEVENT_SHOWN ||
              e.window.event == SDL_WINDOWEVENT_RESTORED)
            repaintSoon();
          break;
        case SDL_MOUSEBUTTONDOWN:
          // A tap also comes as a mouse click; it is taken as the tap below instead.
          if (e.button.which != SDL_TOUCH_MOUSEID && e.button.button == SDL_BUTTON_LEFT)
            pointAt(float(e.button.x) * pixelsPerPoint, float(e.button.y) * pixelsPerPoint);
          break;
        case SDL_FINGERDOWN:
          pointAt(e.tfinger.x * float(view.pixelWidth), e.tfinger.y * float(view.pixelHeight));
          break;
        case SDL_KEYDOWN: keyDown(e.key); break;
        case SDL_TEXTINPUT:
          if (focusedField()) engine.queueInput({InputEvent::Kind::TypeFocused, {}, {}, e.text.text});
          break;
        default: break;
      }
    }
    updateViewport();
    updateTextInput();
    return !quit;
  }

  Capture capture() {
    Capture c;
    SDL_GetRendererOutputSize(renderer.get(), &c.width, &c.height);
    c.pixels.resize(std::size_t(c.width) * std::size_t(c.height));
    if (SDL_RenderReadPixels(renderer.get(), nullptr, SDL_PIXELFORMAT_RGBA8888, c.pixels.data(), c.width * 4) != 0)
      c.pixels.assign(c.pixels.size(), 0);
    return c;
  }
};

GameWindow::GameWindow(Engine& engine, WindowOptions options)
    : impl_(std::make_unique<Impl>(engine, std::move(options))) {
  impl_->open();
}

GameWindow::~GameWindow() = default;

bool GameWindow::handleEvents() { return impl_->handleEvents(); }

void GameWindow::draw() {
  impl_->updateViewport();
  impl_->painter->paint(impl_->engine.scene(), impl_->view, impl_->engine.clock().time());
  if (!impl_->shown) impl_->noteDrawn();
}

void GameWindow::drawFirstFrame() { impl_->drawFirstFrame(); }
bool GameWindow::prepareFirstFrame(double seconds) { return impl_->prepareFirstFrame(seconds); }

bool GameWindow::drawIfChanged() {
  if (!impl_->wantsDrawing()) return false;
  draw();
  present();
  return true;
}

void GameWindow::present() { SDL_RenderPresent(impl_->renderer.get()); }

void GameWindow::run(const std::function<void()>& afterFirstFrame, const std::function<void()>& beforeEachFrame) {
  FramePacer pacer(kFrameSeconds, impl_->vsync);
  FramePacer::Pace pace;
  // For scripts/bench-window: when the first frame reached the screen, on the clock that
  // the script's own start is taken on; and the slowest frame after it, from taking the
  // input to the picture presented.
  const bool noteFirstFrame = std::getenv("XMARKS_FIRST_FRAME_NOTE") != nullptr;
  const bool noteFrames = std::getenv("XMARKS_FRAME_NOTE") != nullptr;
  double slowest = 0;
  long frames = 0;
  bool first = true;
  for (double began = secondsNow(); handleEvents(); began = secondsNow()) {
    for (int i = 0; i < pace.steps; ++i) {
      if (beforeEachFrame) beforeEachFrame();
      impl_->engine.frame(kFrameSeconds);
    }
    // A frame that would show what is on screen is not drawn: the pacer's wait below, a
    // sleep, is then all the frame costs.
    if (first) {
      drawFirstFrame();
      present();
    } else {
      drawIfChanged();
    }
    if (first) {
      first = false;
      if (noteFirstFrame) {
        double at = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
        std::fprintf(stderr, "first frame %.6f\n", at);
      }
      if (afterFirstFrame) afterFirstFrame();
    }
    const double now = secondsNow();
    if (frames++ > 0) slowest = std::max(slowest, now - began);
    if (pacer.vsync() != impl_->vsync) pacer.setVsync(impl_->vsync);
    pace = pacer.afterPresent(now);
    if (pace.wait > 0) std::this_thread::sleep_for(std::chrono::duration<double>(pace.wait));
  }
  if (noteFrames)
    std::fprintf(stderr, "slowest frame %.1f ms of %ld (%s renderer)\n", slowest * 1000, frames,
                 rendererName().c_str());
}

void GameWindow::openSound() { impl_->openSound(); }

bool GameWindow::makeNextClip() { return impl_->audio && impl_->audio->makeNextClip(); }

void GameWindow::typeText(const std::string& text) {
  if (impl_->focusedField()) impl_->engine.queueInput({InputEvent::Kind::TypeFocused, {}, {}, text});
}

bool GameWindow::typing() const { return impl_->focusedField() != nullptr; }

bool GameWindow::press(const std::string& name) {
  Scene* scene = impl_->engine.scene();
  Object* o = scene ? scene->find(name) : nullptr;
  if (!o || !o->activeInHierarchy()) return false;
  if (auto* f = o->get<InputField>(); f && f->enabled) {
    impl_->engine.queueInput({InputEvent::Kind::ClickAt, {}, o->position(), {}});
    return true;
  }
  return impl_->press({.key = {}, .buttons = {name}});
}

void GameWindow::pressKey(const std::string& name) {
  SDL_KeyboardEvent key{};
  key.keysym.sym = SDL_GetKeyFromName(name.c_str());
  if (key.keysym.sym != SDLK_UNKNOWN) impl_->keyDown(key);
}

Capture GameWindow::capture() { return impl_->capture(); }

bool GameWindow::savePng(const std::string& path, std::string& error) {
  Capture c = capture();
  SurfacePtr surface(SDL_CreateRGBSurfaceWithFormatFrom(c.pixels.data(), c.width, c.height, 32, c.width * 4,
                                                        SDL_PIXELFORMAT_RGBA8888));
  if (!surface) {
    error = std::string("could not make the picture: ") + SDL_GetError();
    return false;
  }
  // Made in memory first, so that the file is written, and checked, in one place.
  std::string png;
  SDL_RWops* sink = stringSink(png);
  if (!sink) {
    error = std::string("could not make the picture: ") + SDL_GetError();
    return false;
  }
  if (IMG_SavePNG_RW(surface.get(), sink, 1) != 0) {
    error = std::string("could not make the picture: ") + IMG_GetError();
    return false;
  }
  return replaceFile(path, png, error);
}

Viewport GameWindow::viewport() const { return impl_->view; }
float GameWindow::pixelsPerPoint() const { return impl_->pixelsPerPoint; }
bool GameWindow::vsync() const { return impl_->vsync; }
bool GameWindow::hasSound() const { return impl_->audio != nullptr; }
const std::string& GameWindow::soundNote() const { return impl_->soundNote; }
std::string GameWindow::rendererName() const {
  SDL_RendererInfo info;
  return SDL_GetRendererInfo(impl_->renderer.get(), &info) == 0 && info.name ? info.name : "";
}
std::string GameWindow::videoDriver() const {
  const char* d = SDL_GetCurrentVideoDriver();
  return d ? d : "";
}

}  // namespace platform::sdl
