#include "platform/object.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <string_view>
#include <typeinfo>

#include "platform/scene.hpp"

namespace platform {

namespace {

// The last of the names a type's mangled name is made of: "17Player_Controller" is
// Player_Controller, "N8platform6ObjectE" is Object. A name this does not read (a template, say)
// is given as it is: these names are only for error lines, and the C++ library's own reader of
// them would be some 47 KB of the browser's wasm.
std::string lastName(std::string_view mangled) {
  const bool nested = mangled.starts_with('N');
  std::size_t at = nested ? 1 : 0;
  std::string_view last;
  while (at < mangled.size() && std::isdigit(static_cast<unsigned char>(mangled[at]))) {
    std::size_t length = 0;
    while (at < mangled.size() && std::isdigit(static_cast<unsigned char>(mangled[at])) && length <= mangled.size())
      length = length * 10 + std::size_t(mangled[at++] - '0');
    if (length == 0 || length > mangled.size() - at) return std::string(mangled);
    last = mangled.substr(at, length);
    at += length;
    if (!nested) break;
  }
  const bool whole = nested ? at + 1 == mangled.size() && mangled[at] == 'E' : at == mangled.size();
  return whole && !last.empty() ? std::string(last) : std::string(mangled);
}

}  // namespace

// Error lines name the kind as the game calls it: "Player_Controller", not its namespace.
std::string demangle(const char* mangled) { return lastName(mangled ? mangled : ""); }

Scene& Component::scene() const { return object_->scene(); }
Engine& Component::engine() const { return object_->scene().engine(); }
std::string Component::kindName() const { return demangle(typeid(*this).name()); }

Object::Object(Scene& scene, std::string name, std::uint64_t id) : scene_(&scene), name_(std::move(name)), id_(id) {}

Object::~Object() = default;

bool Object::activeInHierarchy() const {
  for (const Object* o = this; o; o = o->parent_)
    if (!o->active_ || o->destroyed_) return false;
  return true;
}

void Object::setActive(bool active) {
  if (active_ == active) return;
  active_ = active;
  // Behaviours of an object made while it was inactive wake when it first shows.
  if (active && activeInHierarchy()) scene_->awakePending();
}

Object& Object::child(std::size_t i) const {
  if (i >= children_.size())
    throw std::out_of_range("object \"" + name_ + "\" has no child number " + std::to_string(i) + " (it has " +
                            std::to_string(children_.size()) + ")");
  return *children_[i];
}

Object* Object::findChild(std::string_view name) const {
  for (Object* c : children_)
    if (c->name_ == name) return c;
  return nullptr;
}

void Object::detachFromParent() {
  if (!parent_) return;
  auto& siblings = parent_->children_;
  siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
  parent_ = nullptr;
}

void Object::setParent(Object* parent, bool keepWorldPosition) {
  for (Object* p = parent; p; p = p->parent_)
    if (p == this) throw std::invalid_argument("object \"" + name_ + "\" cannot become a child of itself");
  Vec3 world = position();
  Vec3 scale = worldScale();
  detachFromParent();
  parent_ = parent;
  if (parent_) parent_->children_.push_back(this);
  if (keepWorldPosition) {
    setPosition(world);
    Vec3 ps = parent_ ? parent_->worldScale() : Vec3{1, 1, 1};
    auto div = [](float a, float b) { return b == 0 ? a : a / b; };
    localScale = {div(scale.x, ps.x), div(scale.y, ps.y), div(scale.z, ps.z)};
  }
}

Object& Object::createChild(std::string name) { return scene_->create(std::move(name), this); }

Vec3 Object::position() const {
  if (!parent_) return localPosition;
  return parent_->position() + scaled(parent_->worldScale(), localPosition);
}

void Object::setPosition(Vec3 world) {
  if (!parent_) {
    localPosition = world;
    return;
  }
  Vec3 d = world - parent_->position();
  Vec3 s = parent_->worldScale();
  auto div = [](float a, float b) { return b == 0 ? a : a / b; };
  localPosition = {div(d.x, s.x), div(d.y, s.y), div(d.z, s.z)};
}

Vec3 Object::worldScale() const {
  if (!parent_) return localScale;
  return scaled(parent_->worldScale(), localScale);
}

void Object::attach(std::unique_ptr<Component> component) {
  component->object_ = this;
  component->id_ = scene_->nextId();
  Component& ref = *component;
  components_.push_back(std::move(component));
  scene_->registerComponent(ref);
  ref.attached();
}

std::string Object::missingComponent(const char* mangled) const {
  return "object \"" + name_ + "\" has no " + demangle(mangled);
}

}  // namespace platform
