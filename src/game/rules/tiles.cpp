/*
 * Holds one constant table of tile kinds and answers lookups in it by cell code or by tag. A code
 * is the row's index: tileKind checks it and picks the row, tileRule reads that row's rule, and
 * hasWalkers and withoutWalkers ask tileRule about the cells of a level's map. The table is fixed
 * at compile time, so the references and pointers handed out stay valid while the program runs.
 */
#include "game/rules/tiles.hpp"

#include <stdexcept>
#include <string>

#include "game/levels/cell_codes.hpp"

namespace game {

namespace {

using B = TileBehaviour;
using R = TileRule;
using S = TouchSound;

// Rows share these touches, so a change to one reaches each tile that uses it. The values follow
// the order of Touch's fields; those left out keep their defaults, which is why kKeyTaken stops
// nothing and kQuiet has no message, sound or delay.
constexpr Touch kWall{"You bumped into a Wall!", S::Bumped, Stopping::Halt, 0.5f};
constexpr Touch kBlocked{"You bumped into a block!", S::Bumped, Stopping::KnockBack, 1.0f};
constexpr Touch kBomb{"You hit a bomb!", S::Explosion, Stopping::KnockBack, 1.0f, true};
constexpr Touch kBlackhole{"Blackhole!", S::Blackhole, Stopping::Halt, 0.5f};
constexpr Touch kCampfire{"You stepped into a campfire!", S::Blackhole, Stopping::Halt, 1.0f};
constexpr Touch kKeyTaken{"Got key!", S::GotKey};
constexpr Touch kNoKey{"No Key!", S::Bumped, Stopping::Halt, 1.0f};
constexpr Touch kZombie{"You hit a zombie!", S::Bumped, Stopping::KnockBack, 1.0f};
constexpr Touch kQuiet{};

}  // namespace

// The plain obstacles differ only in their look. The three blocks (blockh, blockj, blockk)
// say "Blocked" and knock the piece back; the rest say "Wall" and halt it. blueYSphere is in
// no level; it looks as solid as the other spheres, so it is a wall too. Zombies and traps
// are triggers so that they feel the walls and the piece around them.
namespace {

// A row's position must equal its code, because tileKind indexes by code without comparing the
// two. Dropping or inserting a row before the trap moves it off index 31, and the static_assert
// below then fails to compile.
constexpr std::array<TileKind, kTileKinds> kKinds{{
      {0, "empty", "tile/empty", "", false, false, B::None, R::Floor, kQuiet},
      {1, "squareWood", "tile/squareWood", "Wall", true, false, B::None, R::Fails, kWall},
      {2, "triangleWood", "tile/triangleWood", "Wall", true, false, B::None, R::Fails, kWall},
      {3, "bomb", "tile/bomb", "Bomb", true, false, B::None, R::Fails, kBomb},
      {4, "lwoodsphere", "tile/lwoodsphere", "Wall", true, false, B::None, R::Fails, kWall},
      {5, "bluetriangle", "tile/bluetriangle", "Wall", true, false, B::None, R::Fails, kWall},
      {6, "rocksphere", "tile/rocksphere", "Wall", true, false, B::None, R::Fails, kWall},
      {7, "bluesquare", "tile/bluesquare", "Wall", true, false, B::None, R::Fails, kWall},
      {8, "dwoodtriangle", "tile/dwoodtriangle", "Wall", true, false, B::None, R::Fails, kWall},
      {9, "liquidsquare", "tile/liquidsquare", "Wall", true, false, B::None, R::Fails, kWall},
      {10, "rocktriangle", "tile/rocktriangle", "Wall", true, false, B::None, R::Fails, kWall},
      {11, "blockh", "tile/blockh", "Blocked", true, false, B::None, R::Fails, kBlocked},
      {12, "liquidsphere", "tile/liquidsphere", "Wall", true, false, B::None, R::Fails, kWall},
      {13, "blockj", "tile/blockj", "Blocked", true, false, B::None, R::Fails, kBlocked},
      {14, "blockk", "tile/blockk", "Blocked", true, false, B::None, R::Fails, kBlocked},
      {15, "blackhole", "tile/blackhole", "Blackhole", true, false, B::None, R::Fails, kBlackhole},
      {16, "key", "tile/key", "Key", true, false, B::None, R::Key, kKeyTaken},
      {17, "door", "tile/door", "Door", true, false, B::None, R::Door, kNoKey},
      {18, "variableBlockATrigger", "tile/switchA", "Variable_Block_A_Trigger", true, false, B::None, R::SwitchA,
       kQuiet},
      {19, "variableBlockA", "tile/blockA", "Variable_Block_A", true, false, B::VariableBlock, R::BlockA, kBlocked},
      {20, "variableBlockBTrigger", "tile/switchB", "Variable_Block_B_Trigger", true, false, B::None, R::SwitchB,
       kQuiet},
      {21, "variableBlockB", "tile/blockB", "Variable_Block_B", true, false, B::VariableBlock, R::BlockB, kBlocked},
      {22, "wood_r_a_t", "tile/wood_r_a_t", "Wall", true, false, B::None, R::Fails, kWall},
      {23, "bluesphere", "tile/bluesphere", "Wall", true, false, B::None, R::Fails, kWall},
      {24, "blue_r_a_t", "tile/blue_r_a_t", "Wall", true, false, B::None, R::Fails, kWall},
      {25, "greysphere", "tile/greysphere", "Wall", true, false, B::None, R::Fails, kWall},
      {26, "campfire", "tile/campfire", "Campfire", true, false, B::None, R::Fails, kCampfire},
      {27, "zombieVertical", "tile/zombieVertical", "Zombie", true, true, B::ZombieVertical, R::Zombie, kZombie},
      // "Horizonal" as the picture's file and the level controller's slot are named: kept.
      {28, "zombieHorizonal", "tile/zombieHorizonal", "Zombie", true, true, B::ZombieHorizontal, R::Zombie, kZombie},
      {29, "metalTriangle", "tile/metalTriangle", "Wall", true, false, B::None, R::Fails, kWall},
      {30, "blueYSphere", "tile/blueYSphere", "Wall", true, false, B::None, R::Fails, kWall},
      {31, "trap", "tile/trap", "", true, true, B::Trap, R::Trap, kQuiet},
}};

// The codes that the generator and the class page name (levels/cell_codes.hpp) are this
// table's.
constexpr bool names(int code, std::string_view slot) {
  // Checks both position and slot. A code outside the table is no constant expression here, so it
  // stops the build too.
  return kKinds[std::size_t(code)].code == code && kKinds[std::size_t(code)].slot == slot;
}
// The leading :: is needed: kBomb, kBlackhole and kCampfire also name touches in this file, which
// would be found first. Rows not listed here, such as 4 to 14, rely on being kept in order by
// hand.
static_assert(names(::kEmpty, "empty") && names(::kSquareWood, "squareWood") && names(::kTriangleWood, "triangleWood") &&
              names(::kBomb, "bomb") && names(::kBlackhole, "blackhole") && names(::kKey, "key") && names(::kDoor, "door") &&
              names(::kVariableBlockATrigger, "variableBlockATrigger") && names(::kVariableBlockA, "variableBlockA") &&
              names(::kVariableBlockBTrigger, "variableBlockBTrigger") && names(::kVariableBlockB, "variableBlockB") &&
              names(::kCampfire, "campfire") && names(::kZombieVertical, "zombieVertical") &&
              names(::kZombieHorizonal, "zombieHorizonal") && names(::kBlueYSphere, "blueYSphere") && names(::kTrap, "trap"));

}  // namespace

const std::array<TileKind, kTileKinds>& tileKinds() { return kKinds; }

const TileKind& tileKind(int code) {
  // The range test comes before the cast, since -1 as a std::size_t would be a huge index. The
  // functions below that go through tileKind throw for a bad code as well.
  if (code < 0 || code >= kTileKinds)
    throw std::invalid_argument("cell code: " + std::to_string(code) + " names no tile, expected 0 to 31");
  return tileKinds()[std::size_t(code)];
}

const TileKind* tileKindWithTag(std::string_view tag) {
  // The empty cell and the trap both have an empty tag; without this test an untagged thing would
  // be taken for the empty cell.
  if (tag.empty()) return nullptr;
  // Several rows share a tag, and the lowest code wins: "Wall" gives squareWood (1) and "Zombie"
  // gives zombieVertical (27). Rule and touch are the same across such rows, but slot and picture
  // are not, so don't use the result to tell which tile was touched.
  for (const TileKind& kind : tileKinds())
    if (kind.tag == tag) return &kind;
  return nullptr;
}

TileRule tileRule(int code) { return tileKind(code).rule; }

bool hasWalkers(const Level& level) {
  // Stops at the first zombie, so a bad code after it goes unnoticed, while withoutWalkers looks
  // at every cell and throws.
  for (int code : level.map)
    if (tileRule(code) == TileRule::Zombie) return true;
  return false;
}

Level withoutWalkers(Level level) {
  // Both zombie kinds, 27 and 28, carry the Zombie rule, and 0 is the empty row, whose rule is
  // Floor.
  for (int& code : level.map)
    if (tileRule(code) == TileRule::Zombie) code = 0;
  return level;
}

}  // namespace game
