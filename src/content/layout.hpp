#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "platform/canvas.hpp"
#include "platform/vec.hpp"

// Where things stand on the canvas and how fast they go: the values an editor would hold.
// The scene's origin is the tall canvas's centre, half-way across the board; up is +y. One
// board cell is 100 units, so the piece and the tiles share one space. The board stays
// where it is whatever the screen's shape: a phone held upright shows the tall canvas around
// it, one held sideways (or a wide window) the wide canvas, with the board at its left and
// everything else beside it.
namespace content::layout {

using platform::Canvas;
using platform::Vec3;

// A phone held upright: the board in the middle, the equation above it, the buttons below.
inline constexpr Canvas kUprightCanvas{{0, 0, 0}, {900, 1600, 0}};
// A phone held sideways, a wide desktop window: the board at the left, taking most of the
// height, the equation and the buttons in a column beside it. 16:9, a laptop's screen; a
// phone's longer screen has bars at its two ends, where its notch and rounded corners are.
inline constexpr Canvas kSidewaysCanvas{{350, 20, 0}, {1600, 900, 0}};
// A window at least this much wider than tall is shown the wide canvas. At 1 the two
// canvases would show the board just as big; below 1.2 the tall one, the game's own shape,
// loses little, and a square or split-screen window keeps it. Every wide screen a child
// meets is wider than 1.2: a tablet at 4:3 is 1.33, a laptop 1.6 to 1.78, a phone about 2.2.
inline constexpr float kSidewaysFromAspect = 1.2f;

enum class Shape { Upright, Sideways };
constexpr Shape shapeOf(const Canvas& canvas) { return canvas == kSidewaysCanvas ? Shape::Sideways : Shape::Upright; }
constexpr const Canvas& canvasOf(Shape shape) { return shape == Shape::Sideways ? kSidewaysCanvas : kUprightCanvas; }

// Where a thing stands (its local position) and how big its boxes are, on one shape of
// screen; a size of zero leaves the sizes it was made with.
struct Spot {
  Vec3 at;
  Vec3 size{};
};
// ... on each shape of screen.
struct Places {
  Spot upright;
  Spot sideways;
  constexpr const Spot& on(Shape shape) const { return shape == Shape::Sideways ? sideways : upright; }
};

// The wide canvas's column beside the board, where the first screens put their buttons too.
inline constexpr float kBesideX = 785;
inline constexpr float kBesideWidth = 650;
// A line of words across a screen: the canvas's width but for a margin on each side. The
// wide canvas's left side, where the board is, is as wide as the tall canvas.
inline constexpr float kLineWidth = 860;

inline constexpr float kCell = 100;
inline constexpr float kBoardSide = 8 * kCell;
// The board's top-left corner; the board spans 800 × 800 below and to the right of it.
inline constexpr Vec3 kGridTopLeft{-400, 420, 0};

// Colliders are smaller than a cell: a piece at rest touches only the tile under it, and a
// piece gliding past touches every cell it crosses.
inline constexpr float kTileCollider = 90;
inline constexpr float kPieceCollider = 60;
inline constexpr float kPieceSize = 80;

// A press may take the piece past the board's edge: the rules let it go on from there,
// touching nothing, and a later press may bring it back. Its picture stops at the edge, this
// far beyond it, half over the board: within the canvas on either shape of screen (50 units
// of canvas lie beyond the board at its left, top and foot on the wide one, and the piece is
// 80 across), and under the words above the board, which are made after it.
inline constexpr float kOffBoardReach = 10;
inline constexpr platform::Bounds kPieceDrawnWithin{kGridTopLeft.x - kOffBoardReach,
                                                    kGridTopLeft.x + kBoardSide + kOffBoardReach,
                                                    kGridTopLeft.y - kBoardSide - kOffBoardReach,
                                                    kGridTopLeft.y + kOffBoardReach};

// What moves is seen over the still board. The piece, the chest and the effects are made
// after the board and drawn after it; a zombie is one of the board's own cells, so its
// picture is in a layer of its own, over the cells that come after it.
inline constexpr int kMovingLayer = 1;

// A cell in 0.2 s.
inline constexpr float kPieceSpeed = 500;

// The knock-back flight: one physics unit is one cell, and gravity pulls at the usual 9.81.
inline constexpr float kUnitsPerPhysicsUnit = 100;
inline constexpr float kGravity = -9.81f;

// How long the explosion stays on screen.
inline constexpr float kEffectLifetime = 1.0f;
inline constexpr float kEffectSize = 160;
// The win's sparkle: large and long, so that a child sees the level was won (the next level
// comes 2 s after the win).
inline constexpr float kWinFlashLifetime = 1.8f;
inline constexpr float kWinFlashSize = 420;
// The first screens' box of what became of a teacher's levels (some left out, or none
// loaded): a framed panel in the room each screen leaves under its buttons (under the words
// at the left of a wide screen), its top at the room's top and as tall as its lines; as wide
// on either shape, so that its lines break alike. A heading in the failure's red, then a line
// a level; a few, then how many more.
inline constexpr float kNoticeWidth = 840;
inline constexpr float kNoticePadding = 20;
inline constexpr float kNoticeHeadingFont = 40;
inline constexpr float kNoticeFont = 32;
inline constexpr float kNoticeRowStep = 1.3f;  // of a font's size, from one row to the next
inline constexpr std::size_t kNoticeColumns = 46;
inline constexpr std::size_t kNoticeMostLines = 3;

// The solved equation's colour while the chest is open.
inline constexpr std::uint32_t kSolvedEquationColour = 0x1b7a34ff;

// Why an attempt ended, on a strip between the equation and the board (beside it on a wide
// screen), kept there this long into the next attempt.
inline constexpr Places kFailureBanner{{{0, 466, 0}, {780, 84, 0}}, {{kBesideX, 140, 0}, {kBesideWidth, 84, 0}}};
inline constexpr float kFailureBannerFont = 44;
inline constexpr std::uint32_t kFailureBannerColour = 0x9c1c12ff;
inline constexpr float kFailureBannerAfterRetry = 1.5f;
// News that leaves the equation where it is: the key taken, a trap's swap. In the colour of
// the step's line, not the failure's red, and long enough for a child to read.
inline constexpr std::uint32_t kNewsColour = 0x1f3b5aff;
inline constexpr float kKeyNewsSeconds = 2.0f;
inline constexpr float kTrapNewsSeconds = 2.5f;

inline constexpr float kLevelFont = 48;
inline constexpr Places kLevelLabel{{{-250, 730, 0}, {400, 67, 0}}, {{660, 420, 0}, {400, 67, 0}}};
inline constexpr float kMessageFont = 84;
inline constexpr Places kMessageLabel{{{0, 570, 0}, {kLineWidth, kMessageFont * 1.4f, 0}},
                                      {{kBesideX, 300, 0}, {kBesideWidth, kMessageFont * 1.4f, 0}}};

// A row of buttons of one size, upright and sideways: each spot is the row's middle and the
// buttons' size, each distance the one from a button's centre to the next one's.
template <std::size_t N>
constexpr std::array<Places, N> rowOf(Spot upright, float uprightApart, Spot sideways, float sidewaysApart) {
  std::array<Places, N> row{};
  for (std::size_t i = 0; i < N; ++i) {
    const float fromMiddle = float(i) - float(N - 1) / 2;
    row[i] = {{upright.at + Vec3{fromMiddle * uprightApart, 0, 0}, upright.size},
              {sideways.at + Vec3{fromMiddle * sidewaysApart, 0, 0}, sideways.size}};
  }
  return row;
}

// The four direction buttons' places, left to right (up, down, left and right when all four
// are shown; a level of one pair shows it in the middle two).
inline constexpr std::array<Places, 4> kDirection =
    rowOf<4>({{0, -520, 0}, {180, 130, 0}}, 200, {{kBesideX, -110, 0}, {152, 130, 0}}, 166);

// Back, retry, hint, help and home, along the bottom at the board's width (beside the board,
// level with its foot, on a wide screen). 112 high: 48 CSS pixels on a phone, over the 44 a
// finger needs.
inline constexpr std::array<Places, 5> kControl =
    rowOf<5>({{0, -700, 0}, {156, 112, 0}}, 168, {{kBesideX, -324, 0}, {122, 112, 0}}, 132);

// The buttons a trap brings glow: a ring on each button's edge grows out and fades, twice
// in this long. Grown, two neighbours' rings stay apart (20 units lie between two buttons
// upright, 14 sideways).
inline constexpr float kGlowSeconds = 1.2f;
inline constexpr float kGlowGrowth = 0.08f;
constexpr Places glowRound(const Places& button) { return {{{}, button.upright.size}, {{}, button.sideways.size}}; }

// A hint: the button to press pulses, and an arrow lies from the piece to where it goes.
inline constexpr float kHintArrowWidth = 60;

// Each press's step, on both sides, on a line under the equation: above the failure
// banner's strip, below the equation's own line.
inline constexpr Places kStepCaption{{{0, 497, 0}}, {{kBesideX, 227, 0}}};
inline constexpr float kStepCaptionFont = 40;
inline constexpr Vec3 kStepCaptionSize{400, 48, 0};
inline constexpr std::uint32_t kStepCaptionColour = 0x1f3b5aff;

// The help's rows: a picture as big as most of a cell, the words beside it, a row a little
// taller than the picture. On a tall screen the rows stand one under the other at the
// board's width; on a wide one, those with a picture in two columns a little narrower, and
// a line of words alone across both, under them. The help's panel covers the canvas, and
// what stands on it is placed from the canvas's centre.
inline constexpr float kHelpPicture = 64;
inline constexpr float kHelpGap = 24;
inline constexpr float kHelpFont = 34;
inline constexpr float kHelpTitleFont = 64;
inline constexpr float kHelpRowStep = 70;
inline constexpr Places kHelpTitle{{{0, 620, 0}}, {{0, 375, 0}}};
inline constexpr Places kHelpClose{{{0, -650, 0}, {300, 110, 0}}, {{0, -365, 0}, {300, 110, 0}}};
inline constexpr float kHelpFirstRowY = 540;
inline constexpr float kHelpFirstRowYSideways = 280;
inline constexpr float kHelpColumnWidth = 800;
inline constexpr float kHelpColumnWidthSideways = 700;
inline constexpr std::array<float, 2> kHelpColumnsSideways{-400, 400};

}  // namespace content::layout
