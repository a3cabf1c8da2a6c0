#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/behaviour.hpp"
#include "platform/components.hpp"
#include "platform/object.hpp"
#include "platform/template.hpp"
#include "platform/vec.hpp"

namespace platform {

class Engine;

// One scene: its objects in creation order and the frame's bookkeeping (overlaps,
// delayed calls, waiting routines, destruction).
class Scene {
 public:
  Scene(Engine& engine, std::string name);
  Scene(const Scene&) = delete;
  Scene& operator=(const Scene&) = delete;
  ~Scene();

  Engine& engine() const { return *engine_; }
  const std::string& name() const { return name_; }

  // A new empty object at the top level or as the last child of `parent`.
  Object& create(std::string name, Object* parent = nullptr);
  // A fresh copy of the template's tree at a world position, turned by `rotation`
  // degrees about the axis out of the screen, at the top level.
  Object& instantiate(const Template& recipe, Vec3 position, float rotation = 0);

  // The object leaves the scene at the end of the frame (after `delay` seconds, then at
  // the end of that frame); until then it stays, inactive, among its parent's children.
  void destroy(Object& object, float delay = 0);

  // The first active object in creation order with that tag or name, or nullptr.
  Object* findWithTag(std::string_view tag) const;
  Object* find(std::string_view name) const;
  std::vector<Object*> findAllWithTag(std::string_view tag) const;
  // Like the finders above, but a missing object is an error naming what was looked for.
  Object& requireWithTag(std::string_view tag) const;
  Object& require(std::string_view name) const;

  // Every object, in creation order (destroyed ones included until they are removed).
  std::vector<Object*> objects() const;
  // Top-level objects in creation order: the drawing order of a backend.
  std::vector<Object*> roots() const;

  // Where sounds "at the main camera" are played.
  Vec3 mainCameraPosition{0, 0, -10};

  // Pending work: delayed calls, delayed destroys, routines waiting.
  bool hasPendingCalls() const { return !calls_.empty() || !delayedDestroys_.empty(); }
  bool hasWaitingRoutines() const { return !frameWaiters_.empty() || !requestWaiters_.empty(); }

  // The frame, step by step (the engine calls these in its fixed order).
  void resumeFinishedRequests();
  // Starts every behaviour whose object is active and that has not started. The engine
  // runs it before each input event and again after the input, so no click reaches a scene
  // whose shown behaviours have not started.
  void startBehaviours();
  void updateBehaviours(float dt);
  // Tells every started behaviour that the game stops being played for now (Engine::pause).
  void pauseBehaviours();
  // Tells every awoken behaviour that the screen shows another canvas (Engine::setCanvas).
  void tellCanvasChanged();
  void stepPhysics(float dt);
  void runDueCalls();
  void removeDestroyed();
  void layOutGrids();
  void resumeFrameWaiters();

  // Awakes every behaviour of active objects that has not been awoken yet.
  void awakePending();

 private:
  friend class Object;
  friend class Behaviour;
  friend struct EndOfFrame;
  friend struct RequestAwaiter;

  struct Call {
    double due;
    std::uint64_t order;
    Behaviour* behaviour;
    std::string name;
  };
  struct DelayedDestroy {
    double due;
    Object* object;
  };
  struct FrameWaiter {
    Behaviour* behaviour;
    Routine::Handle handle;
  };
  struct RequestWaiter {
    Behaviour* behaviour;
    Routine::Handle handle;
    std::shared_ptr<HttpRequest> request;
  };
  using PairKey = std::pair<std::uint64_t, std::uint64_t>;
  struct Contact {
    Collider* a;
    Collider* b;
  };

  std::uint64_t nextId() { return ++lastId_; }
  void registerComponent(Component& component);
  void markDestroyed(Object& object);
  void deliver(Collider& self, Collider& other, int kind);
  void dropBehaviour(Behaviour& behaviour);
  bool canStart(const Behaviour& behaviour) const;
  void start(Behaviour& behaviour);

  Engine* engine_;
  std::string name_;
  std::uint64_t lastId_ = 0;
  std::uint64_t callOrder_ = 0;
  std::vector<std::unique_ptr<Object>> objects_;
  std::vector<Behaviour*> behaviours_;
  std::vector<Behaviour*> unstarted_;  // in creation order, until their start has run
  std::vector<Collider*> colliders_;
  std::vector<Body2D*> bodies_;
  std::vector<GridContainer*> grids_;
  std::vector<Call> calls_;
  std::vector<DelayedDestroy> delayedDestroys_;
  std::vector<FrameWaiter> frameWaiters_;
  std::vector<RequestWaiter> requestWaiters_;
  std::map<PairKey, Contact> contacts_;
  bool anyDestroyed_ = false;
};

}  // namespace platform
