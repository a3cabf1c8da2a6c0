#include "platform/engine.hpp"

#include <cstdio>

namespace platform {

Engine::Engine()
    : audio_(&silentAudio_), http_(&offlineHttp_), device_(&noDevice_), textMeasure_(&estimatedTextMeasure_) {}

Engine::~Engine() { scene_.reset(); }

void Engine::setAudio(Audio* audio) { audio_ = audio ? audio : &silentAudio_; }
void Engine::setHttp(Http* http) { http_ = http ? http : &offlineHttp_; }
void Engine::setDevice(Device* device) { device_ = device ? device : &noDevice_; }
void Engine::setTextMeasure(TextMeasure* measure) {
  textMeasure_ = measure ? measure : &estimatedTextMeasure_;
}

void Engine::setBackground(Background* background) {
  background_ = background ? background : &frameBackground_;
}

void Engine::registerScene(std::string name, SceneBuilder builder) { builders_[std::move(name)] = std::move(builder); }

void Engine::loadScene(const std::string& name) {
  if (!hasScene(name)) {
    reportError(nullptr, "loadScene", "no scene named \"" + name + "\"");
    return;
  }
  pendingScene_ = name;
}

void Engine::loadSceneNow(const std::string& name) {
  if (!hasScene(name)) {
    reportError(nullptr, "loadScene", "no scene named \"" + name + "\"");
    return;
  }
  pendingScene_.reset();
  replaceScene(name);
}

void Engine::replaceScene(const std::string& name) {
  // Everything of the old scene goes first: its routines and delayed calls die with it.
  scene_.reset();
  scene_ = std::make_unique<Scene>(*this, name);
  auto it = builders_.find(name);
  guard(nullptr, "building scene \"" + name + "\"", [&] { it->second(*scene_); });
  scene_->awakePending();
  if (onSceneLoaded) onSceneLoaded(name);
}

void Engine::frame(double dt) {
  ++frames_;
  clock_.advance(dt);
  float fdt = float(dt);

  http_->poll();
  background_->frame();
  if (scene_) {
    scene_->resumeFinishedRequests();  // 1. finished web requests
    deliverInput();                    // 2. clicks, taps, keys, each after a start pass
    scene_->startBehaviours();         // 3. start, for what the input showed
    scene_->updateBehaviours(fdt);     // 4. update
    scene_->stepPhysics(fdt);          // 5. bodies move, then overlaps
    scene_->runDueCalls();             // 6. delayed calls by name
    scene_->removeDestroyed();         // 7. destroyed objects leave, grids lay out
    scene_->layOutGrids();
    scene_->resumeFrameWaiters();      // 8. routines waiting for the end of the frame
  } else {
    input_.clear();
  }
  if (pendingScene_) {  // 9. a scene load replaces the scene
    std::string name = *pendingScene_;
    pendingScene_.reset();
    replaceScene(name);
  }
}

bool Engine::hasPendingWork() const {
  if (pendingScene_ || !input_.empty()) return true;
  return scene_ && (scene_->hasPendingCalls() || scene_->hasWaitingRoutines());
}

void Engine::setCanvas(const Canvas& canvas) {
  if (canvas == canvas_) return;
  // A tap made on the screen as it was shown lands on what it was made on: it is delivered
  // before the scene moves its buttons for the new shape.
  if (scene_ && !input_.empty()) deliverInput();
  canvas_ = canvas;
  if (scene_) scene_->tellCanvasChanged();
}

void Engine::pause() {
  if (scene_) scene_->pauseBehaviours();
}

void Engine::reportError(const Component* component, std::string_view callback, std::string_view what) {
  std::string line = "error in ";
  if (component) {
    line += component->kindName();
    line += '.';
    line += callback;
    line += " on \"";
    line += component->object().name();
    line += '"';
  } else {
    line += callback;
  }
  line += ": ";
  line += what;
  if (log_.enabled()) {
    log_.line(line);
  } else {
    // Play discards diagnostics, but an error is never silently swallowed.
    std::fprintf(stderr, "%s\n", line.c_str());
  }
}

bool Engine::clickNamed(std::string_view name) {
  if (!scene_) return false;
  Object* o = scene_->find(name);
  if (!o) return false;
  Button* button = o->get<Button>();
  if (!button || !button->enabled || !button->onClick) return false;
  guard(button, "click", [&] { button->onClick(); });
  return true;
}

namespace {
void walk(Object& o, const std::function<void(Object&)>& visit) {
  if (!o.activeInHierarchy()) return;
  visit(o);
  for (Object* c : o.children()) walk(*c, visit);
}
}  // namespace

bool Engine::clickAt(Vec3 point) {
  if (!scene_) return false;
  // The last thing drawn under the point is the one on top: it takes the click. A shown
  // panel that covers the point takes it too, so nothing below it is pressed.
  Button* hit = nullptr;
  InputField* field = nullptr;
  std::vector<InputField*> fields;
  for (Object* root : scene_->roots())
    walk(*root, [&](Object& o) {
      if (auto* image = o.get<Image>(); image && image->enabled && image->blocksClicks && image->contains(point)) {
        hit = nullptr;
        field = nullptr;
      }
      if (auto* b = o.get<Button>(); b && b->enabled && b->contains(point)) hit = b;
      if (auto* f = o.get<InputField>(); f && f->enabled) {
        fields.push_back(f);
        Vec3 c = o.position();
        if (std::abs(point.x - c.x) <= f->size.x / 2 && std::abs(point.y - c.y) <= f->size.y / 2) field = f;
      }
    });
  // A click on a field gives it the keyboard; a click on a button leaves the keyboard where
  // it was, so that Play refused for a blank name keeps the caret in the name; a click on
  // nothing takes it away.
  if (field || !hit)
    for (InputField* f : fields) f->focused = (f == field);
  if (!hit || !hit->onClick) return field != nullptr;
  guard(hit, "click", [&] { hit->onClick(); });
  return true;
}

void Engine::deliverInput() {
  std::vector<InputEvent> events = std::move(input_);
  input_.clear();
  for (const InputEvent& e : events) {
    // What was shown since the last pass (by the end of the last frame, a scene load or the
    // event before) starts before the click: a press never reaches a piece whose start,
    // which finds its partners, has not run.
    scene_->startBehaviours();
    switch (e.kind) {
      case InputEvent::Kind::ClickNamed: clickNamed(e.target); break;
      case InputEvent::Kind::ClickAt: clickAt(e.point); break;
      case InputEvent::Kind::TypeNamed:
        if (Object* o = scene_->find(e.target))
          if (auto* f = o->get<InputField>()) f->typeText(e.text);
        break;
      case InputEvent::Kind::TypeFocused:
      case InputEvent::Kind::BackspaceFocused:
        for (Object* o : scene_->objects()) {
          auto* f = o->get<InputField>();
          if (!f || !f->focused || !o->activeInHierarchy()) continue;
          if (e.kind == InputEvent::Kind::TypeFocused)
            f->typeText(e.text);
          else
            f->backspace();
        }
        break;
    }
  }
}

}  // namespace platform
