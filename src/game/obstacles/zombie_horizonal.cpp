/*
 * Steps x by speed per update, unscaled by time; each new overlap reverses it.
 */
#include "game/obstacles/zombie_horizonal.hpp"

#include "platform/object.hpp"

void Zombie_Horizonal::update(float) { object().localPosition.x += isGoingRight ? speed : -speed; }

void Zombie_Horizonal::onOverlapEnter(platform::Collider&) { isGoingRight = !isGoingRight; }
