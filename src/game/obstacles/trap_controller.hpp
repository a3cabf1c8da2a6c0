#pragma once

#include "platform/behaviour.hpp"

class LevelFlow;

// A trap swaps the offered pair of direction buttons when something comes to rest exactly
// on it: an up/down level turns into a left/right one and back. Whether the traps are armed
// is the board's attempt's (one swap per visit, and any overlap that ends re-arms them all).
class Trap_Controller : public platform::Behaviour {
 public:
  void start() override;
  void onOverlapStay(platform::Collider& other) override;
  void onOverlapExit(platform::Collider& other) override;

 private:
  LevelFlow* gameController = nullptr;
};
