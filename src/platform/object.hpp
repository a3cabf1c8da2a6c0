#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/vec.hpp"

namespace platform {

class Engine;
class Object;
class Scene;

// Something attached to a scene object: a collider, a picture, a behaviour...
class Component {
 public:
  Component() = default;
  Component(const Component&) = delete;
  Component& operator=(const Component&) = delete;
  virtual ~Component() = default;

  Object& object() const { return *object_; }
  Scene& scene() const;
  Engine& engine() const;

  // Creation order within the scene; behaviours are updated in this order.
  std::uint64_t id() const { return id_; }

  // A disabled component takes no part: a collider touches nothing, a picture is not
  // drawn, a behaviour is not updated.
  bool enabled = true;

  // The kind of component, for error lines ("Player_Controller").
  std::string kindName() const;

 protected:
  // Called once the component is attached and its object's scene is known.
  virtual void attached() {}

 private:
  friend class Object;
  Object* object_ = nullptr;
  std::uint64_t id_ = 0;
};

// A scene object: a name, a tag, an active flag, a place in the tree and components.
class Object {
 public:
  Object(Scene& scene, std::string name, std::uint64_t id);
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;
  ~Object();

  Scene& scene() const { return *scene_; }
  std::uint64_t id() const { return id_; }

  const std::string& name() const { return name_; }
  void setName(std::string name) { name_ = std::move(name); }
  const std::string& tag() const { return tag_; }
  void setTag(std::string tag) { tag_ = std::move(tag); }

  // Active means: this object and all its parents are active, and it is not destroyed.
  bool activeSelf() const { return active_; }
  bool activeInHierarchy() const;
  void setActive(bool active);
  bool destroyed() const { return destroyed_; }

  Object* parent() const { return parent_; }
  const std::vector<Object*>& children() const { return children_; }
  std::size_t childCount() const { return children_.size(); }
  // Child number i; throws when there is none.
  Object& child(std::size_t i) const;
  // First direct child of that name, or nullptr.
  Object* findChild(std::string_view name) const;

  // Moves this object to the end of the parent's children (nullptr: the top level). With
  // keepWorldPosition the object stays where it stands on screen.
  void setParent(Object* parent, bool keepWorldPosition = true);
  // Makes a new object as the last child of this one.
  Object& createChild(std::string name);

  Vec3 localPosition{};
  Vec3 localScale{1, 1, 1};
  // Rotation about the axis out of the screen, in degrees. It turns what the object
  // shows, not the placement of its children.
  float rotation = 0;

  Vec3 position() const;
  void setPosition(Vec3 world);
  Vec3 worldScale() const;

  template <class T, class... Args>
  T& add(Args&&... args) {
    auto component = std::make_unique<T>(std::forward<Args>(args)...);
    T& ref = *component;
    attach(std::move(component));
    return ref;
  }

  template <class T>
  T* get() const {
    for (const auto& c : components_)
      if (auto* t = dynamic_cast<T*>(c.get())) return t;
    return nullptr;
  }

  // Like get, but a missing component is an error naming the object.
  template <class T>
  T& require() const {
    if (auto* t = get<T>()) return *t;
    throw std::runtime_error(missingComponent(typeid(T).name()));
  }

  template <class T>
  std::vector<T*> getAll() const {
    std::vector<T*> out;
    for (const auto& c : components_)
      if (auto* t = dynamic_cast<T*>(c.get())) out.push_back(t);
    return out;
  }

  const std::vector<std::unique_ptr<Component>>& components() const { return components_; }

 private:
  friend class Scene;
  void attach(std::unique_ptr<Component> component);
  std::string missingComponent(const char* mangled) const;
  void detachFromParent();

  Scene* scene_;
  std::string name_;
  std::string tag_;
  std::uint64_t id_;
  bool active_ = true;
  bool destroyed_ = false;
  Object* parent_ = nullptr;
  std::vector<Object*> children_;
  std::vector<std::unique_ptr<Component>> components_;
};

std::string demangle(const char* mangled);

}  // namespace platform
