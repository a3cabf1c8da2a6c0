#pragma once

#include "game/rules/attempt.hpp"
#include "platform/behaviour.hpp"

// A zombie that walks along its row and turns round whenever it touches anything.
class Zombie_Horizonal : public platform::Behaviour {
 public:
  void update(float dt) override;
  void onOverlapEnter(platform::Collider& other) override;
  bool goingRight() const { return isGoingRight; }

 private:
  // Units per frame, not per second (the rules' pace).
  float speed = game::kZombieUnitsPerFrame;
  bool isGoingRight = true;
};
