#pragma once

// What the piece asks of the level it is played on: to go on after a win, to lay the level
// out again after a failure, and the figures its score report carries. The level controller
// answers; the piece knows it only by this, so the two do not lean on each other.
class LevelFlow {
 public:
  virtual void lextLevel() = 0;
  virtual void retry() = 0;
  virtual int getCurrentLevel() const = 0;
  virtual int getRedosCount() const = 0;

 protected:
  ~LevelFlow() = default;
};
