#pragma once

#include "game/solver/solver.hpp"

namespace content {

// The game scene's sizes and speeds as the solver needs them, at the headless runner's
// 60 frames a second, which is the pace replay and check play at.
solver::Geometry boardGeometry();

}  // namespace content
