#pragma once

#include "game/obstacles/walking_zombie.hpp"

// A zombie that walks along its row and turns round whenever it touches anything. "Horizonal"
// stays as it is: error lines name the behaviour by its class, and the tile it walks on is
// "zombieHorizonal" in level files and in its picture's file name.
class Zombie_Horizonal : public WalkingZombie {
 public:
  Zombie_Horizonal() : WalkingZombie(&platform::Vec3::x) {}
  bool goingRight() const { return goingForward(); }
};
