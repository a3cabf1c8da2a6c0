#include "game/obstacles/variable_block_controller.hpp"

#include "platform/object.hpp"

// The animator is the block's own, so it is taken as soon as the block exists: the switch
// may be touched before the block's first frame.
void Variable_Block_Controller::awake() { anim = &object().require<platform::Animator>(); }

void Variable_Block_Controller::start() { anim = &object().require<platform::Animator>(); }

void Variable_Block_Controller::close() {
  isBlocked = true;
  anim->setTrigger(closeHash);
}
