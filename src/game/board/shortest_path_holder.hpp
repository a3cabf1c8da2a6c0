#pragma once

#include "game/generator/shortest_path.hpp"
#include "platform/behaviour.hpp"

// The game scene's route search, on the object tagged "ShortestPathController", where the
// level controller finds it for the levels it generates past the last record.
class ShortestPathHolder : public platform::Behaviour {
 public:
  ShortestPath path;
};
