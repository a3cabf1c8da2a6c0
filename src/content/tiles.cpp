/*
 * Makes templates for board tiles and for short-lived effects. Each template holds a function that
 * dresses a bare object with its components, and that function keeps copies of its inputs, since
 * it runs after the maker has returned. A tile's row in the tile table decides its picture, box
 * and behaviour.
 */
#include "content/tiles.hpp"

#include <string>

#include "content/layout.hpp"
#include "game/obstacles/destroyer.hpp"
#include "game/obstacles/trap_controller.hpp"
#include "game/obstacles/variable_block_controller.hpp"
#include "game/obstacles/zombie_horizonal.hpp"
#include "game/obstacles/zombie_vertical.hpp"
#include "platform/components.hpp"
#include "platform/object.hpp"

namespace content {

platform::TemplateRef makeTileTemplate(const game::TileKind& kind) {
  using game::TileBehaviour;
  return platform::makeTemplate(std::string(kind.slot), [kind](platform::Object& tile) {
    tile.setTag(std::string(kind.tag));
    auto& image = tile.add<platform::Image>(platform::Picture{std::string(kind.picture)},
                                            platform::Vec3{layout::kCell, layout::kCell, 0});
    if (kind.behaviour == TileBehaviour::ZombieVertical || kind.behaviour == TileBehaviour::ZombieHorizontal)
      image.layer = layout::kMovingLayer;
    // The box is centred in its cell with 5 units free on each side. A resting piece, 60 wide,
    // reaches 30 from its centre, and the next tile's box begins at 100 - 45 = 55, so they stay 25
    // apart.
    if (kind.collider)
      tile.add<platform::Collider>(platform::Vec3{layout::kTileCollider, layout::kTileCollider, 0}, kind.trigger);
    switch (kind.behaviour) {
      case TileBehaviour::None: break;
      case TileBehaviour::ZombieVertical: tile.add<Zombie_Vertical>(); break;
      case TileBehaviour::ZombieHorizontal: tile.add<Zombie_Horizonal>(); break;
      case TileBehaviour::Trap: tile.add<Trap_Controller>(); break;
      case TileBehaviour::VariableBlock: {
        // Closing shows the block shut: its picture turns to the closed one.
        auto& anim = tile.add<platform::Animator>();
        std::string closed = std::string(kind.picture) + "_closed";
        // Triggers arrive as hashes, so the name is hashed to compare; a trigger other than
        // "Close" leaves the picture alone. A picture named "block" would turn to "block_closed".
        anim.onTrigger = [closed](platform::Animator& a, int hash) {
          if (hash == platform::Animator::stringToHash("Close")) a.object().require<platform::Image>().picture = {closed};
        };
        tile.add<Variable_Block_Controller>();
        break;
      }
    }
  });
}

platform::TemplateRef makeEffectTemplate(std::string name, std::string picture, float lifetime, float size) {
  return platform::makeTemplate(name, [picture, lifetime, size](platform::Object& effect) {
    effect.add<platform::Image>(platform::Picture{picture}, platform::Vec3{size, size, 0});
    auto& destroyer = effect.add<Destroyer>();
    // The countdown belongs to each effect made, so several can overlap and still go one by one.
    destroyer.destroyOnCreate = true;
    destroyer.createDestroyDelay = lifetime;
  });
}

}  // namespace content
