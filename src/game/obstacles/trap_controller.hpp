#pragma once

#include "platform/behaviour.hpp"

class Game_Controller2;

// A trap swaps the offered pair of direction buttons when something comes to rest exactly
// on it: an up/down level turns into a left/right one and back.
class Trap_Controller : public platform::Behaviour {
 public:
  void start() override;
  void onOverlapStay(platform::Collider& other) override;
  void onOverlapExit(platform::Collider& other) override;

  static int getSwitchCount() { return switchCount; }

 private:
  Game_Controller2* gameController = nullptr;
  platform::Object* gameControllerObject = nullptr;
  // Shared by every trap: one swap per visit, and any overlap that ends re-arms them all.
  static inline int switchCount = 0;
};
