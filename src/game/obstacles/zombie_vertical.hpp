#pragma once

#include "game/obstacles/walking_zombie.hpp"

// A zombie that walks up and down its column and turns round whenever it touches anything.
class Zombie_Vertical : public WalkingZombie {
 public:
  Zombie_Vertical() : WalkingZombie(&platform::Vec3::y) {}
  bool goingDown() const { return goingForward(); }
};
