/*
 * Steps an attempt through plain state changes: attemptAtStart builds it, press moves the target
 * and the equation at once, and the touch functions then judge what the piece meets against that
 * target. None of them refuses an attempt that is already over, so callers decide when to stop.
 * The blocks passed to touch must come from switchableBlocks on the same level. pressFromRest
 * chains these steps into one whole slide for boards where nothing walks.
 */
#include "game/rules/attempt.hpp"

namespace game {

// Holds no state: touch works out the two flags and applies the effect. A door lets a key holder
// through without using the key up, so one key serves for every door.
TouchEffect touchEffect(TileRule rule, bool keyHeld, bool blockClosed) {
  switch (rule) {
    case TileRule::Fails:
    case TileRule::Zombie: return TouchEffect::Fails;
    case TileRule::Key: return TouchEffect::TakeKey;
    case TileRule::Door: return keyHeld ? TouchEffect::Nothing : TouchEffect::Fails;
    case TileRule::SwitchA:
    case TileRule::SwitchB: return TouchEffect::CloseBlock;
    case TileRule::BlockA:
    case TileRule::BlockB: return blockClosed ? TouchEffect::Fails : TouchEffect::Nothing;
    case TileRule::Floor:
    case TileRule::Trap: break;
  }
  return TouchEffect::Nothing;
}

SwitchableBlocks switchableBlocks(const Level& level) {
  SwitchableBlocks blocks;
  for (int cell = 0; cell < 64; ++cell) {
    const TileRule rule = tileRule(level.map[std::size_t(cell)]);
    if (rule == TileRule::BlockA && blocks.firstA < 0) blocks.firstA = cell;
    if (rule == TileRule::BlockB && blocks.firstB < 0) blocks.firstB = cell;
  }
  return blocks;
}

namespace {

bool walksItsColumn(const Level& level, int cell) {
  return tileKind(level.map[std::size_t(cell)]).behaviour == TileBehaviour::ZombieVertical;
}

// Whatever ends an attempt loses it, a win too: a zombie that meets the stopped piece
// before the next level takes the win back.
void lose(Attempt& attempt) { attempt.outcome = Outcome::Lost; }

}  // namespace

// With cells of 100 units, a zombie on cell 10 (row 1, column 2) starts at 250 if it walks its
// row, or at -150 if it walks its column.
Attempt attemptAtStart(const Level& level, float cell) {
  Attempt a;
  a.column = level.start % 8;
  a.row = level.start / 8;
  a.shown = level.shown;
  a.equation = equationFor(level, 0);
  // A zombie starts at its cell's middle, in the board's own units (y down the board is
  // negative), and walks forward: right along its row, down its column.
  for (int at = 0; at < 64; ++at)
    if (tileRule(level.map[std::size_t(at)]) == TileRule::Zombie)
      a.walkers.push_back({at, walksItsColumn(level, at) ? -(float(at / 8) * cell + cell / 2) : float(at % 8) * cell + cell / 2,
                           true});
  return a;
}

Step press(const Level& level, Attempt& attempt, Press press) {
  const int step = level.stepOf(press);
  attempt.column += wayOf(press).column * step;
  attempt.row += wayOf(press).row * step;
  attempt.equation = afterPress(attempt.equation, press, step);
  return {Happened::Moved, attempt.row * 8 + attempt.column};
}

Step touch(const Level& level, const SwitchableBlocks& blocks, Attempt& attempt, int cell) {
  const TileRule rule = tileRule(level.map[std::size_t(cell)]);
  // Only the first block of a letter can count as closed, so touching a second one does nothing
  // even after its switch was used.
  const bool closed = (rule == TileRule::BlockA && cell == blocks.firstA && attempt.closedA) ||
                      (rule == TileRule::BlockB && cell == blocks.firstB && attempt.closedB);
  switch (touchEffect(rule, attempt.keyHeld(), closed)) {
    case TouchEffect::Fails: lose(attempt); return {Happened::Lost, cell};
    // The 1 is widened before the shift because cells run to 63, past the width of an int.
    case TouchEffect::TakeKey: attempt.keysTaken |= std::uint64_t(1) << cell; return {Happened::TookKey, cell};
    case TouchEffect::CloseBlock: {
      // A switch whose block is not on the board closes nothing.
      const int block = rule == TileRule::SwitchA ? blocks.firstA : blocks.firstB;
      // Leaves the switch for the empty step at the end, with neither closed flag set.
      if (block < 0) break;
      (rule == TileRule::SwitchA ? attempt.closedA : attempt.closedB) = true;
      return {Happened::ClosedBlock, block};
    }
    case TouchEffect::Nothing: break;
  }
  return {};
}

Step touchChest(const Level& level, Attempt& attempt) {
  // The column is checked because the sum alone can mislead: row 0, column 8 gives 8, the same
  // number as row 1, column 0.
  if (attempt.row * 8 + attempt.column == level.end && attempt.column >= 0 && attempt.column < 8) {
    // A lost attempt stays lost, though the step returned still says Won.
    if (attempt.outcome == Outcome::Playing) attempt.outcome = Outcome::Won;
    return {Happened::Won, level.end};
  }
  lose(attempt);
  return {Happened::Lost, level.end};
}

Step standOnTrap(Attempt& attempt) {
  // With neither up nor left shown the trap stays armed, since nothing was swapped.
  if (!attempt.trapArmed || !(attempt.shown & (kUp | kLeft))) return {};
  attempt.shown = swappedButtons(attempt.shown);
  attempt.trapArmed = false;
  return {Happened::SwappedButtons, attempt.row * 8 + attempt.column};
}

void leaveTrap(Attempt& attempt) { attempt.trapArmed = true; }

void walk(const Level& level, Attempt& attempt, std::size_t zombie) {
  Walker& w = attempt.walkers[zombie];
  // Forward is +x along a row and -y down a column.
  const bool positive = w.forward != walksItsColumn(level, w.cell);
  w.along += positive ? kZombieUnitsPerFrame : -kZombieUnitsPerFrame;
}

void tick(const Level& level, Attempt& attempt) {
  for (std::size_t zombie = 0; zombie < attempt.walkers.size(); ++zombie) walk(level, attempt, zombie);
}

void turn(Attempt& attempt, std::size_t zombie) { attempt.walkers[zombie].forward = !attempt.walkers[zombie].forward; }

// Searches by the cell a zombie was laid out on, which does not change as it walks; the result is
// the index that walk and turn expect.
std::optional<std::size_t> zombieOf(const Attempt& attempt, int cell) {
  for (std::size_t zombie = 0; zombie < attempt.walkers.size(); ++zombie)
    if (attempt.walkers[zombie].cell == cell) return zombie;
  return std::nullopt;
}

bool touchEnds(const Level& level, const SwitchableBlocks& blocks, Attempt& attempt, int cell) {
  return touch(level, blocks, attempt, cell).what == Happened::Lost;
}

Outcome pressFromRest(const Level& level, const SwitchableBlocks& blocks, Attempt& attempt, Press pressed) {
  const int fromColumn = attempt.column, fromRow = attempt.row;
  // Moves the target before any cell is touched, because touchChest compares the chest with the
  // target. The starting column and row are kept above for the slide.
  press(level, attempt, pressed);
  const int step = level.stepOf(pressed);
  const int cells = step < 0 ? -step : step;
  // A negative step reverses the slide: -2 gives two cells with sign -1, so a press to the right
  // visits the two cells on the left.
  const int sign = step < 0 ? -1 : 1;
  const int dc = wayOf(pressed).column * sign, dr = wayOf(pressed).row * sign;
  for (int k = 1; k <= cells; ++k) {
    const int c = fromColumn + k * dc, r = fromRow + k * dr;
    // Skips the cell and does not stop, since a slide that starts off the board can come back onto
    // it.
    if (c < 0 || c > 7 || r < 0 || r > 7) continue;
    const int cell = r * 8 + c;
    // The chest's box is met before the tile under it; a tile there that ends the attempt
    // spoils the win.
    const bool chest = cell == level.end;
    if (chest && touchChest(level, attempt).what == Happened::Lost) return Outcome::Lost;
    // Runs even after the chest has set Won, so a failing tile on the same cell turns the outcome
    // to Lost.
    if (touchEnds(level, blocks, attempt, cell)) return Outcome::Lost;
    if (chest) return Outcome::Won;
  }
  // Checked before the map is read, as the target may lie outside its 64 cells.
  const bool onBoard = attempt.column >= 0 && attempt.column < 8 && attempt.row >= 0 && attempt.row < 8;
  // Leaving a trap arms them all again; one that the piece comes to rest on springs.
  leaveTrap(attempt);
  if (onBoard && tileRule(level.map[std::size_t(attempt.row * 8 + attempt.column)]) == TileRule::Trap)
    standOnTrap(attempt);
  return Outcome::Playing;
}

std::uint8_t swappedButtons(std::uint8_t shown) {
  // Up is tested first, so a screen showing all four buttons is left with only left and right.
  // Bits other than the four directions are kept.
  if (shown & kUp) return std::uint8_t((shown & ~(kUp | kDown)) | kLeft | kRight);
  if (shown & kLeft) return std::uint8_t((shown & ~(kLeft | kRight)) | kUp | kDown);
  return shown;
}

}  // namespace game
