/*
 * Steps y by speed per update, downwards being negative; each new overlap reverses it.
 */
#include "game/obstacles/zombie_vertical.hpp"

#include "platform/object.hpp"

void Zombie_Vertical::update(float) { object().localPosition.y += isGoingDown ? -speed : speed; }

void Zombie_Vertical::onOverlapEnter(platform::Collider&) { isGoingDown = !isGoingDown; }
