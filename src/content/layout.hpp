#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/vec.hpp"

// Where things stand on the canvas and how fast they go: the values an editor would hold.
// The canvas is portrait, sized like a phone held upright; the scene origin is its centre,
// up is +y. One board cell is 100 units, so the piece and the tiles share one space.
namespace content::layout {

using platform::Vec3;

inline constexpr float kCanvasWidth = 900;
inline constexpr float kCanvasHeight = 1600;

inline constexpr float kCell = 100;
// The board's top-left corner; the board spans 800 × 800 below and to the right of it.
inline constexpr Vec3 kGridTopLeft{-400, 420, 0};

// Colliders are smaller than a cell: a piece at rest touches only the tile under it, and a
// piece gliding past touches every cell it crosses.
inline constexpr float kTileCollider = 90;
inline constexpr float kPieceCollider = 60;
inline constexpr float kPieceSize = 80;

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
// The first screens' notice (a teacher's levels refused): under their last button.
inline constexpr float kNoticeY = -640;
inline constexpr float kNoticeFont = 34;
inline constexpr std::size_t kNoticeColumns = 44;

// The solved equation's colour while the chest is open.
inline constexpr std::uint32_t kSolvedEquationColour = 0x1b7a34ff;

// Why an attempt ended, on a strip between the equation and the board, kept there this long
// into the next attempt.
inline constexpr Vec3 kFailureBanner{0, 466, 0};
inline constexpr Vec3 kFailureBannerSize{780, 84, 0};
inline constexpr float kFailureBannerFont = 44;
inline constexpr std::uint32_t kFailureBannerColour = 0x9c1c12ff;
inline constexpr float kFailureBannerAfterRetry = 1.5f;

inline constexpr Vec3 kLevelLabel{-250, 730, 0};
inline constexpr Vec3 kMessageLabel{0, 570, 0};
inline constexpr float kMessageFont = 84;

// The four direction buttons, left to right: up, down, left, right.
inline constexpr float kDirectionRowY = -520;
inline constexpr float kDirectionX[4] = {-300, -100, 100, 300};
inline constexpr Vec3 kDirectionButtonSize{180, 130, 0};

// Back, retry, hint, help and home, along the bottom, at the board's width.
inline constexpr float kControlRowY = -700;
inline constexpr float kControlX[5] = {-336, -168, 0, 168, 336};
inline constexpr Vec3 kControlButtonSize{156, 100, 0};

// A hint: the button to press pulses, and an arrow lies from the piece to where it goes.
inline constexpr float kHintSeconds = 1.5f;
inline constexpr float kHintArrowWidth = 60;

// Each press's step, on both sides, on a line under the equation: above the failure
// banner's strip, below the equation's own line.
inline constexpr float kStepCaptionY = 497;
inline constexpr float kStepCaptionFont = 40;
inline constexpr Vec3 kStepCaptionSize{400, 48, 0};
inline constexpr std::uint32_t kStepCaptionColour = 0x1f3b5aff;

// The help's rows: a picture as big as most of a cell, the words beside it, a row a little
// taller than the picture.
inline constexpr float kHelpPicture = 72;
inline constexpr float kHelpGap = 24;
inline constexpr float kHelpFont = 34;
inline constexpr float kHelpFirstRowY = 540;
inline constexpr float kHelpRowStep = 76;

}  // namespace content::layout
