#pragma once

#include "platform/behaviour.hpp"
#include "platform/components.hpp"

// A block that is open until the piece touches its switch, then closed for the rest of the
// attempt: touching it then fails.
class Variable_Block_Controller : public platform::Behaviour {
 public:
  bool isBlocked = false;

  void awake() override;
  void start() override;
  void close();

 private:
  int closeHash = platform::Animator::stringToHash("Close");
  platform::Animator* anim = nullptr;
};
