#pragma once

#include <string>

#include "platform/behaviour.hpp"

// Scene content that removes itself (or a named child), once made or when called by name:
// "DestroyChildObject", "DisableChildObject", "DestroySelf".
class Destroyer : public platform::Behaviour {
 public:
  Destroyer();

  bool destroyOnCreate = false;
  float createDestroyDelay = 0;
  bool findChild = false;
  std::string namedChild;

  void awake() override;

 private:
  void DestroyChildObject();
  void DisableChildObject();
  void DestroySelf();
};
