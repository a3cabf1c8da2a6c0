#pragma once

#include "platform/behaviour.hpp"

// A zombie that walks along its row and turns round whenever it touches anything.
class Zombie_Horizonal : public platform::Behaviour {
 public:
  void update(float dt) override;
  void onOverlapEnter(platform::Collider& other) override;
  bool goingRight() const { return isGoingRight; }

 private:
  // Units per frame, not per second: the zombies' pace follows the frame rate, a cell in
  // 50 frames, as it always has.
  float speed = 2;
  bool isGoingRight = true;
};
