/*
 * Gathers the layout's sizes and speed into the solver's own structure, so that what it works out
 * fits the board as drawn.
 */
#include "content/geometry.hpp"

#include "content/layout.hpp"

namespace content {

solver::Geometry boardGeometry() {
  solver::Geometry g;
  g.boardTopLeft = layout::kGridTopLeft;
  g.cell = layout::kCell;
  g.tileCollider = layout::kTileCollider;
  g.pieceCollider = layout::kPieceCollider;
  g.chestCollider = layout::kTileCollider;  // the chest's box is a tile's
  g.pieceSpeed = layout::kPieceSpeed;
  g.frameSeconds = 1.0 / 60.0;
  return g;
}

}  // namespace content
