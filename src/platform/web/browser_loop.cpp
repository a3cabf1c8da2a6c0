#include <emscripten.h>
#include <emscripten/eventloop.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>

#include "platform/components.hpp"
#include "platform/object.hpp"
#include "platform/readable.hpp"
#include "platform/web/browser.hpp"
#include "platform/web/json.hpp"

namespace platform::web {

namespace {

// A browser frame runs at most this many game steps: after a long pause the game goes on
// from where it was instead of catching up.
constexpr int kMostStepsPerFrame = 4;
// Before the first frame its pictures are made in turns of about this long, so that the
// page's script never holds the browser for long (a phone's taps, its loading bar): a
// phone four times slower than this machine still has each turn well under 50 ms.
constexpr double kPrepareSeconds = 0.003;

struct Page {
  Engine* engine = nullptr;
  sdl::GameWindow* window = nullptr;
  std::function<PageState()> state;
  std::function<void()> afterFirstFrame;
  std::function<void()> atFirstGesture;
  double last = -1;
  double owed = 0;  // game time the browser's frames have run ahead of the game
  bool shown = false;
  long framesDrawn = 0;  // for the page's tests: a still screen is not drawn again
  std::string answer;  // the text handed to the page's script last
  std::string read;    // what the page's screen-reader layer was given last
};

Page page;

EM_JS(char*, xmarks_page_text, (const char* what), {
  const parts = { origin: location.origin, path: location.pathname, query: location.search.slice(1) };
  return stringToNewUTF8(parts[UTF8ToString(what)]);
});

EM_JS(void, xmarks_page_message, (const char* line), {
  const element = document.getElementById("message");
  if (element) {
    element.textContent = UTF8ToString(line);
    element.hidden = false;
  }
  if (Module.xmarksRefused) Module.xmarksRefused(UTF8ToString(line));
});

// What a screen reader is to have of the scene: its words and its controls (see readable.hpp),
// given again whenever they change.
EM_JS(void, xmarks_page_read, (const char* json), {
  if (Module.xmarksRead) Module.xmarksRead(JSON.parse(UTF8ToString(json)));
});

EM_JS(void, xmarks_page_shown, (), {
  if (Module.xmarksShown) Module.xmarksShown();
});

// A page put out of sight may never come back (a phone closes hidden tabs as it likes): the
// game is paused then, while its script still runs.
EM_JS(void, xmarks_watch_visibility, (), {
  document.addEventListener("visibilitychange", () => {
    if (document.visibilityState === "hidden") Module.ccall("xmarks_page_hidden", null, [], []);
  });
});

// Before the game's own handlers (the capture phase of the window), so that what it starts
// is ready for the gesture itself.
EM_JS(void, xmarks_watch_first_gesture, (), {
  const kinds = ["pointerdown", "touchstart", "keydown"];
  const once = () => {
    for (const kind of kinds) window.removeEventListener(kind, once, true);
    Module.ccall("xmarks_first_gesture", null, [], []);
  };
  for (const kind of kinds) window.addEventListener(kind, once, true);
});

std::string pageText(const char* what) {
  char* text = xmarks_page_text(what);
  std::string out = text ? text : "";
  std::free(text);
  return out;
}

// A box of the scene as the fields of a JSON object: its centre and size in the canvas's
// CSS pixels, as they are or to the whole pixel.
enum class Pixels { AsTheyAre, Whole };
std::string cssBox(Vec3 centre, Vec3 size, Pixels pixels = Pixels::AsTheyAre) {
  const sdl::Viewport view = page.window->viewport();
  const float perPoint = page.window->pixelsPerPoint();
  const auto css = [&](float devicePixels) {
    const float v = devicePixels / perPoint;
    return jsonNumber(pixels == Pixels::Whole ? std::round(v) : v);
  };
  return "\"x\":" + css(view.toPixelX(centre.x)) + ",\"y\":" + css(view.toPixelY(centre.y)) +
         ",\"width\":" + css(std::fabs(size.x) * view.scale) + ",\"height\":" + css(std::fabs(size.y) * view.scale);
}

// Where an object stands in the canvas's CSS pixels: its centre, and the box of `size` at its
// parent's scale (not its own, which a hint's pulse swells).
std::string placeOf(const Object& o, Vec3 size) {
  const Vec3 scale = o.parent() ? o.parent()->worldScale() : Vec3{1, 1, 1};
  return cssBox(o.position(), scaled(size, scale), Pixels::Whole);
}

void tellWhatIsRead() {
  Scene* scene = page.engine->scene();
  if (!scene) return;
  const ReadableScene seen = readScene(*scene);
  std::string json = "{\"scene\":" + jsonString(scene->name()) + ",\"lines\":[";
  for (const ReadLine& line : seen.lines) {
    if (json.back() != '[') json += ',';
    json += "{\"id\":" + std::to_string(reinterpret_cast<std::uintptr_t>(line.object)) +
            ",\"text\":" + jsonString(line.text) + ",\"urgent\":" + (line.speech == Speech::Urgent ? "true" : "false") +
            ",\"said\":" + std::to_string(line.said) + "}";
  }
  json += "],\"controls\":[";
  for (const ReadControl& control : seen.controls) {
    if (control.covered) continue;
    const Object& o = *control.object;
    const Vec3 size = control.field ? o.get<InputField>()->size : o.get<Button>()->size;
    if (json.back() != '[') json += ',';
    json += "{\"object\":" + jsonString(o.name()) + ",\"name\":" + jsonString(control.name) +
            ",\"field\":" + (control.field ? "true" : "false") + "," + placeOf(o, size) + "}";
  }
  json += "]}";
  if (json == page.read) return;
  page.read = std::move(json);
  xmarks_page_read(page.read.c_str());
}

void frame() {
  const double step = sdl::kFrameSeconds;
  const double now = emscripten_get_now() / 1000.0;
  if (page.last < 0) page.last = now - step;
  page.owed = std::min(page.owed + (now - page.last), kMostStepsPerFrame * step);
  page.last = now;
  page.window->handleEvents();
  // A display at 60 Hz gives frames a little early or late: a quarter of a step early
  // counts as due, so such a display runs one step a frame rather than none, then two.
  int steps = 0;
  while (page.owed > step * 0.75 && steps < kMostStepsPerFrame) {
    page.engine->frame(step);
    page.owed -= step;
    ++steps;
  }
  // A frame that would show what the canvas shows is not drawn: the canvas keeps it.
  if (page.framesDrawn == 0) {
    page.window->draw();
    page.window->present();
    ++page.framesDrawn;
  } else if (page.window->drawIfChanged()) {
    ++page.framesDrawn;
  }
  if (!page.shown && page.engine->scene()) {
    page.shown = true;
    xmarks_page_shown();
    // A task of its own, after this frame's: the browser shows the frame first.
    if (page.afterFirstFrame) emscripten_async_call([](void*) { page.afterFirstFrame(); }, nullptr, 0);
  }
  tellWhatIsRead();
}

// One turn of making the first frame's pictures, the next one posted as a task of its own
// (a message, not a timer, which the browser holds back by a few milliseconds), then the
// frames.
void prepareFirstFrame(void*) {
  if (page.window->prepareFirstFrame(kPrepareSeconds)) {
    emscripten_set_immediate(prepareFirstFrame, nullptr);
    return;
  }
  // Frames come with the browser's: at the display's rate, and none in a hidden tab.
  emscripten_set_main_loop(frame, 0, false);
}

void addButton(std::string& out, const Object& o, Vec3 size, bool shown) {
  if (out.size() > 1) out += ',';
  out += "{\"name\":" + jsonString(o.name()) + "," + cssBox(o.position(), scaled(size, o.worldScale())) +
         ",\"shown\":" + (shown ? "true" : "false") + "}";
}

}  // namespace

std::string pageQuery() { return pageText("query"); }
std::string pageOrigin() { return pageText("origin"); }
std::string pagePath() { return pageText("path"); }
void showPageMessage(const std::string& line) { xmarks_page_message(line.c_str()); }

void atFirstGesture(std::function<void()> then) {
  page.atFirstGesture = std::move(then);
  xmarks_watch_first_gesture();
}

void inTurns(std::function<bool()> step) {
  auto* kept = new std::function<bool()>(std::move(step));
  emscripten_async_call(
      [](void* arg) {
        auto* step = static_cast<std::function<bool()>*>(arg);
        if ((*step)())
          inTurns(std::move(*step));
        delete step;
      },
      kept, 0);
}

void runInPage(Engine& engine, sdl::GameWindow& window, std::function<PageState()> state,
               std::function<void()> afterFirstFrame) {
  page.engine = &engine;
  page.window = &window;
  page.state = std::move(state);
  page.afterFirstFrame = std::move(afterFirstFrame);
  xmarks_watch_visibility();
  // Not in this task: it has opened the window and its renderer, long enough already.
  emscripten_set_immediate(prepareFirstFrame, nullptr);
}

}  // namespace platform::web

// What the page's script asks of the game. Each answer stays valid until the next call.
extern "C" {

EMSCRIPTEN_KEEPALIVE const char* xmarks_state() {
  using namespace platform::web;
  PageState s = page.state ? page.state() : PageState{};
  page.answer = "{\"scene\":" + jsonString(s.scene) + ",\"level\":" + std::to_string(s.level) +
                ",\"equation\":" + jsonString(s.equation) + ",\"message\":" + jsonString(s.message) +
                ",\"ready\":" + (s.ready ? "true" : "false") + ",\"framesDrawn\":" + std::to_string(page.framesDrawn) +
                ",\"hint\":" + jsonString(s.hint) + ",\"notice\":" + jsonString(s.notice) +
                ",\"board\":" + (s.board ? "{" + cssBox(s.board->centre, s.board->size) + "}" : "null") + "}";
  return page.answer.c_str();
}

// The buttons and input fields of the scene, their centres and sizes in the canvas's CSS
// pixels.
EMSCRIPTEN_KEEPALIVE const char* xmarks_buttons() {
  using namespace platform::web;
  using namespace platform;
  page.answer = "[";
  if (Scene* scene = page.engine ? page.engine->scene() : nullptr)
    for (const Object* o : scene->objects()) {
      if (o->destroyed()) continue;
      if (auto* b = o->get<Button>()) addButton(page.answer, *o, b->size, b->enabled && o->activeInHierarchy());
      if (auto* f = o->get<InputField>()) addButton(page.answer, *o, f->size, f->enabled && o->activeInHierarchy());
    }
  page.answer += "]";
  return page.answer.c_str();
}

// The page's first tap, click or key press (atFirstGesture).
EMSCRIPTEN_KEEPALIVE void xmarks_first_gesture() {
  using namespace platform::web;
  if (auto then = std::exchange(page.atFirstGesture, nullptr)) then();
}

// The page has gone out of sight: the game hands on what it must (Engine::pause).
EMSCRIPTEN_KEEPALIVE void xmarks_page_hidden() {
  using namespace platform::web;
  if (page.engine) page.engine->pause();
}

// 1 while the player is typing into a field of the game: the page then raises the
// on-screen keyboard for it.
EMSCRIPTEN_KEEPALIVE int xmarks_typing() {
  using namespace platform::web;
  return page.window && page.window->typing() ? 1 : 0;
}

// Text from the page's keyboard field, typed into the game's focused field.
EMSCRIPTEN_KEEPALIVE void xmarks_type(const char* text) {
  using namespace platform::web;
  if (page.window && text) page.window->typeText(text);
}

// A press of the scene's button or field of that name from the page's own control over it;
// 0 when there is no such one to press.
EMSCRIPTEN_KEEPALIVE int xmarks_press(const char* name) {
  using namespace platform::web;
  return page.window && name && page.window->press(name) ? 1 : 0;
}

// A key from the page's keyboard field, by SDL's name ("Backspace", "Return").
EMSCRIPTEN_KEEPALIVE void xmarks_key(const char* name) {
  using namespace platform::web;
  if (page.window && name) page.window->pressKey(name);
}

}  // extern "C"
