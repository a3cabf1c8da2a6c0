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

namespace {
constexpr float kT = layout::kTileCollider;
using B = TileBehaviour;
}  // namespace

// The plain obstacles differ only in their look. The three blocks (blockh, blockj, blockk)
// say "Blocked" and knock the piece back; the rest say "Wall" and halt it. blueYSphere is in
// no level; it looks as solid as the other spheres, so it is a wall too. Zombies and traps
// are triggers so that they feel the walls and the piece around them.
const std::array<TileKind, 32>& tileKinds() {
  static const std::array<TileKind, 32> kinds{{
      {0, "empty", "tile/empty", "", 0, false, B::None},
      {1, "squareWood", "tile/squareWood", "Wall", kT, false, B::None},
      {2, "triangleWood", "tile/triangleWood", "Wall", kT, false, B::None},
      {3, "bomb", "tile/bomb", "Bomb", kT, false, B::None},
      {4, "lwoodsphere", "tile/lwoodsphere", "Wall", kT, false, B::None},
      {5, "bluetriangle", "tile/bluetriangle", "Wall", kT, false, B::None},
      {6, "rocksphere", "tile/rocksphere", "Wall", kT, false, B::None},
      {7, "bluesquare", "tile/bluesquare", "Wall", kT, false, B::None},
      {8, "dwoodtriangle", "tile/dwoodtriangle", "Wall", kT, false, B::None},
      {9, "liquidsquare", "tile/liquidsquare", "Wall", kT, false, B::None},
      {10, "rocktriangle", "tile/rocktriangle", "Wall", kT, false, B::None},
      {11, "blockh", "tile/blockh", "Blocked", kT, false, B::None},
      {12, "liquidsphere", "tile/liquidsphere", "Wall", kT, false, B::None},
      {13, "blockj", "tile/blockj", "Blocked", kT, false, B::None},
      {14, "blockk", "tile/blockk", "Blocked", kT, false, B::None},
      {15, "blackhole", "tile/blackhole", "Blackhole", kT, false, B::None},
      {16, "key", "tile/key", "Key", kT, false, B::None},
      {17, "door", "tile/door", "Door", kT, false, B::None},
      {18, "variableBlockATrigger", "tile/switchA", "Variable_Block_A_Trigger", kT, false, B::None},
      {19, "variableBlockA", "tile/blockA", "Variable_Block_A", kT, false, B::VariableBlock},
      {20, "variableBlockBTrigger", "tile/switchB", "Variable_Block_B_Trigger", kT, false, B::None},
      {21, "variableBlockB", "tile/blockB", "Variable_Block_B", kT, false, B::VariableBlock},
      {22, "wood_r_a_t", "tile/wood_r_a_t", "Wall", kT, false, B::None},
      {23, "bluesphere", "tile/bluesphere", "Wall", kT, false, B::None},
      {24, "blue_r_a_t", "tile/blue_r_a_t", "Wall", kT, false, B::None},
      {25, "greysphere", "tile/greysphere", "Wall", kT, false, B::None},
      {26, "campfire", "tile/campfire", "Campfire", kT, false, B::None},
      {27, "zombieVertical", "tile/zombieVertical", "Zombie", kT, true, B::ZombieVertical},
      {28, "zombieHorizonal", "tile/zombieHorizonal", "Zombie", kT, true, B::ZombieHorizontal},
      {29, "metalTriangle", "tile/metalTriangle", "Wall", kT, false, B::None},
      {30, "blueYSphere", "tile/blueYSphere", "Wall", kT, false, B::None},
      {31, "trap", "tile/trap", "", kT, true, B::Trap},
  }};
  return kinds;
}

platform::TemplateRef makeTileTemplate(const TileKind& kind) {
  return platform::makeTemplate(std::string(kind.slot), [kind](platform::Object& tile) {
    tile.setTag(std::string(kind.tag));
    auto& image = tile.add<platform::Image>(platform::Picture{std::string(kind.picture)},
                                            platform::Vec3{layout::kCell, layout::kCell, 0});
    if (kind.behaviour == TileBehaviour::ZombieVertical || kind.behaviour == TileBehaviour::ZombieHorizontal)
      image.layer = layout::kMovingLayer;
    if (kind.collider > 0) tile.add<platform::Collider>(platform::Vec3{kind.collider, kind.collider, 0}, kind.trigger);
    switch (kind.behaviour) {
      case TileBehaviour::None: break;
      case TileBehaviour::ZombieVertical: tile.add<Zombie_Vertical>(); break;
      case TileBehaviour::ZombieHorizontal: tile.add<Zombie_Horizonal>(); break;
      case TileBehaviour::Trap: tile.add<Trap_Controller>(); break;
      case TileBehaviour::VariableBlock: {
        // Closing shows the block shut: its picture turns to the closed one.
        auto& anim = tile.add<platform::Animator>();
        std::string closed = std::string(kind.picture) + "_closed";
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
    destroyer.destroyOnCreate = true;
    destroyer.createDestroyDelay = lifetime;
  });
}

}  // namespace content
