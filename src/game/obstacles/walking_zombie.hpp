#pragma once

#include "platform/behaviour.hpp"
#include "platform/vec.hpp"

class LevelFlow;

// A zombie on the board: it stands where the board's attempt has walked it (game::walk, at the
// rules' pace of units per frame) and turns round whenever it touches anything (game::turn).
// The two kinds differ only in the axis they walk.
class WalkingZombie : public platform::Behaviour {
 public:
  void update(float dt) override;
  void onOverlapEnter(platform::Collider& other) override;

 protected:
  explicit WalkingZombie(float platform::Vec3::*axis) : axis(axis) {}
  // Right along a row, down a column.
  bool goingForward() const;

 private:
  // The cell it was laid out on, found at its first frame: how the board's attempt knows it.
  int cellOf();

  float platform::Vec3::*axis;
  LevelFlow* gameController = nullptr;
  int cell = -1;
};
