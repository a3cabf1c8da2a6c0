#pragma once

#include <string>

#include "content/layout.hpp"
#include "game/rules/tiles.hpp"
#include "platform/template.hpp"

namespace content {

// A template that makes a tile of a kind of the tile table (game/rules/tiles.hpp): its
// picture at a cell's size, its tag, its box and its behaviour.
platform::TemplateRef makeTileTemplate(const game::TileKind& kind);

// An effect (the explosion, the win's flash) that shows its picture and removes itself
// after `lifetime` seconds, so that effects do not pile up over a session.
platform::TemplateRef makeEffectTemplate(std::string name, std::string picture, float lifetime,
                                         float size = layout::kEffectSize);

}  // namespace content
