#include "game/rules/attempt.hpp"

namespace game {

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

Attempt attemptAtStart(const Level& level) {
  Attempt a;
  a.column = level.start % 8;
  a.row = level.start / 8;
  a.shown = level.shown;
  return a;
}

bool touchEnds(const Level& level, const SwitchableBlocks& blocks, Attempt& attempt, int cell) {
  const TileRule rule = tileRule(level.map[std::size_t(cell)]);
  const bool closed = (rule == TileRule::BlockA && cell == blocks.firstA && attempt.closedA) ||
                      (rule == TileRule::BlockB && cell == blocks.firstB && attempt.closedB);
  switch (touchEffect(rule, attempt.key, closed)) {
    case TouchEffect::Fails: return true;
    case TouchEffect::TakeKey:
      attempt.key = true;
      attempt.keysTaken |= std::uint64_t(1) << cell;
      break;
    case TouchEffect::CloseBlock:
      if (rule == TileRule::SwitchA) attempt.closedA = attempt.closedA || blocks.firstA >= 0;
      else attempt.closedB = attempt.closedB || blocks.firstB >= 0;
      break;
    case TouchEffect::Nothing: break;
  }
  return false;
}

PressResult pressFromRest(const Level& level, const SwitchableBlocks& blocks, Attempt& attempt, int press) {
  const int step = level.steps[std::size_t(press)];
  const int cells = step < 0 ? -step : step;
  const int sign = step < 0 ? -1 : 1;
  const int dc = kPressCells[std::size_t(press)][0] * sign, dr = kPressCells[std::size_t(press)][1] * sign;
  for (int k = 1; k <= cells; ++k) {
    const int c = attempt.column + k * dc, r = attempt.row + k * dr;
    if (c < 0 || c > 7 || r < 0 || r > 7) continue;
    const int cell = r * 8 + c;
    bool chest = false;
    if (cell == level.end) {
      if (k != cells) return PressResult::Lost;
      chest = true;
    }
    if (touchEnds(level, blocks, attempt, cell)) return PressResult::Lost;
    if (chest) return PressResult::Won;
  }
  attempt.column += cells * dc;
  attempt.row += cells * dr;
  const bool onBoard = attempt.column >= 0 && attempt.column < 8 && attempt.row >= 0 && attempt.row < 8;
  // Leaving a trap arms them all again; one that the piece comes to rest on springs.
  attempt.trapArmed = true;
  if (onBoard && tileRule(level.map[std::size_t(attempt.row * 8 + attempt.column)]) == TileRule::Trap)
    if (const std::optional<std::uint8_t> swapped = trapSwap(attempt.shown, true)) {
      attempt.shown = *swapped;
      attempt.trapArmed = false;
    }
  return PressResult::Resting;
}

std::uint8_t swappedButtons(std::uint8_t shown) {
  if (shown & kUp) return std::uint8_t((shown & ~(kUp | kDown)) | kLeft | kRight);
  if (shown & kLeft) return std::uint8_t((shown & ~(kLeft | kRight)) | kUp | kDown);
  return shown;
}

std::optional<std::uint8_t> trapSwap(std::uint8_t shown, bool armed) {
  if (!armed || !(shown & (kUp | kLeft))) return std::nullopt;
  return swappedButtons(shown);
}

}  // namespace game
