#pragma once

#include "game/rules/attempt.hpp"
#include "platform/behaviour.hpp"

// A zombie that walks along its row and turns round whenever it touches anything. "Horizonal"
// stays as it is: error lines name the behaviour by its class, and the tile it walks on is
// "zombieHorizonal" in level files and in its picture's file name.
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
