#pragma once

#include <array>
#include <string>
#include <string_view>

#include "content/layout.hpp"
#include "platform/template.hpp"

namespace content {

// What a tile does besides standing there.
enum class TileBehaviour { None, ZombieVertical, ZombieHorizontal, Trap, VariableBlock };

// One tile kind: its cell code, the controller's slot, its picture, the tag the piece reacts
// to, its collider and its behaviour.
struct TileKind {
  int code;
  std::string_view slot;
  std::string_view picture;
  std::string_view tag;
  float collider;  // edge of the square collider; 0 for none
  bool trigger;
  TileBehaviour behaviour;
};

const std::array<TileKind, 32>& tileKinds();

// A template that makes a tile of that kind.
platform::TemplateRef makeTileTemplate(const TileKind& kind);

// An effect (the explosion, the win's flash) that shows its picture and removes itself
// after `lifetime` seconds, so that effects do not pile up over a session.
platform::TemplateRef makeEffectTemplate(std::string name, std::string picture, float lifetime,
                                         float size = layout::kEffectSize);

}  // namespace content
