#pragma once

#include "game/rules/attempt.hpp"
#include "platform/behaviour.hpp"

// A zombie that walks up and down its column and turns round whenever it touches anything.
class Zombie_Vertical : public platform::Behaviour {
 public:
  void update(float dt) override;
  void onOverlapEnter(platform::Collider& other) override;
  bool goingDown() const { return isGoingDown; }

 private:
  // Units per frame, like the other zombie.
  float speed = game::kZombieUnitsPerFrame;
  bool isGoingDown = true;
};
