#pragma once

#include <array>
#include <string_view>

#include "game/levels/level.hpp"

// The 32 tile kinds, once: what each looks like, how the scene makes it, and what touching
// it does. The scene's templates, the piece's overlap handler and both solvers read this
// table; nothing else lists the kinds.
namespace game {

// What a tile does besides standing there: the behaviour its template adds.
enum class TileBehaviour { None, ZombieVertical, ZombieHorizontal, Trap, VariableBlock };

// What touching a tile does, as the rules (attempt.hpp) read it.
enum class TileRule : std::uint8_t {
  Floor,    // nothing to touch (the empty cell), or a tile the piece ignores (the trap)
  Fails,    // walls, blocks, bombs, black holes and campfires end the attempt
  Key,      // picked up; the piece keeps going
  Door,     // ends the attempt unless a key is held
  SwitchA,  // closes the first switchable block A in cell order
  BlockA,   // ends the attempt once closed
  SwitchB,
  BlockB,
  Zombie,   // walks; ends the attempt when it meets the piece
  Trap,     // swaps the shown buttons when the piece comes to rest on it
};

// The sound of a touch, among the piece's clips.
enum class TouchSound { None, Bumped, Explosion, Blackhole, GotKey };

// How the piece takes a touch that ends its attempt: it stops where it is, or it is thrown
// up and to the left and falls, touching nothing further (none for a touch that ends
// nothing). How the attempt ends is game::Outcome's.
enum class Stopping { None, Halt, KnockBack };

// What the player is told and shown when the piece touches the tile (and, for a door or a
// block, when the touch ends the attempt).
struct Touch {
  std::string_view message;  // on the message label and the failure banner; none, nothing said
  TouchSound sound = TouchSound::None;
  Stopping stopping = Stopping::None;
  float delay = 0;         // seconds from the touch to the retry
  bool explodes = false;   // the piece dies in an explosion (a bomb)
};

struct TileKind {
  int code;
  std::string_view slot;     // the level controller's template slot
  std::string_view picture;  // its picture id
  std::string_view tag;      // what the piece reads when it touches the tile
  bool collider;             // a square box of the tile's size; the empty cell has none
  bool trigger;              // feels what passes through it (zombies and traps)
  TileBehaviour behaviour;
  TileRule rule;
  Touch touch;
};

inline constexpr int kTileKinds = 32;
const std::array<TileKind, kTileKinds>& tileKinds();

// The kind of a cell code; throws std::invalid_argument for a code outside 0 to 31.
const TileKind& tileKind(int code);
// The first kind with this tag, or none (the chest's "Finish" is no tile).
const TileKind* tileKindWithTag(std::string_view tag);
TileRule tileRule(int code);

// Whether anything on the board moves by itself (a zombie), so that the outcome of a press
// depends on when it is made.
bool hasWalkers(const Level& level);
// The level with every zombie taken off the board (floor where it stood): where the piece
// can go, by the rules of a board on which nothing moves.
Level withoutWalkers(Level level);

}  // namespace game
