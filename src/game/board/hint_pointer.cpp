/*
 * Drives the hint's two signs, a swelling button and an arrow laid along the piece's way. A full
 * hint goes through pulse and then lay, a waiting one through stop and then lay. The stored
 * pointers decide what each frame does: a set piece ends the hint once it has moved, a set button
 * is swelled. A button let go gets its own scale back first.
 */
#include "game/board/hint_pointer.hpp"

#include <cmath>
#include <numbers>
#include <string>

#include "platform/components.hpp"
#include "platform/object.hpp"

namespace {
constexpr float kPulsesPerSecond = 2;
constexpr float kPulseGrowth = 0.14f;  // a button swells to this much more than its size
constexpr std::uint32_t kSolid = 0xffffffff;
constexpr std::uint32_t kFaint = 0xffffff59;  // about a third: the way, not yet
}  // namespace

void HintPointer::awake() {
  object().require<platform::Image>().enabled = false;
  if (!object().get<platform::Spoken>()) object().add<platform::Spoken>();
}

void HintPointer::update(float dt) {
  if (!shown) return;
  // A button pulsed alone has no piece set, so it goes on until stop or the next hint.
  if (piece && !platform::samePlace(piece->position(), pieceAt)) {
    stop();
    return;
  }
  if (!button) return;
  pulsing += dt;
  const float phase = pulsing * kPulsesPerSecond * 2 * std::numbers::pi_v<float>;
  // The cosine part runs from 0 to 1 and back, so the swell starts at 1 and peaks at 1.14 a
  // quarter second in.
  const float swell = 1 + kPulseGrowth * (1 - std::cos(phase)) / 2;
  button->localScale = buttonScale * swell;
}

void HintPointer::point(platform::Object& pressed, const platform::Object& movingPiece, platform::Vec3 to) {
  // This goes first: pulse forgets the piece and hides the arrow, and lay then sets both.
  pulse(pressed);
  lay(movingPiece, to, kSolid);
}

void HintPointer::preview(const platform::Object& movingPiece, platform::Vec3 to) {
  stop();
  shown = true;
  lay(movingPiece, to, kFaint);
}

void HintPointer::lay(const platform::Object& movingPiece, platform::Vec3 to, std::uint32_t tint) {
  piece = &movingPiece;
  pieceAt = movingPiece.position();
  // From where the piece is seen to where it will be seen: a piece past the board's edge is
  // drawn at the edge.
  platform::Vec3 from = pieceAt;
  if (const auto* picture = movingPiece.get<platform::Image>(); picture && picture->keptWithin) {
    from = picture->drawnCentre();
    to = picture->keptWithin->nearest(to);
  }
  const platform::Vec3 way = to - from;
  const float length = std::hypot(way.x, way.y);
  auto& arrow = object().require<platform::Image>();
  arrow.size = {std::max(length, arrowWidth), arrowWidth, 0};
  arrow.tint = tint;
  arrow.enabled = true;
  // The picture is placed by its middle: a way of (0, 120) gives an arrow 120 long, turned 90
  // degrees, centred 60 above its start.
  object().setPosition(from + way * 0.5f);
  object().rotation = std::atan2(way.y, way.x) * 180 / std::numbers::pi_v<float>;
}

void HintPointer::pulse(platform::Object& pressed) {
  // For a screen reader: the button's own words ("Up"), else its label's ("Retry").
  std::string name;
  if (auto* b = pressed.get<platform::Button>()) name = b->spokenName;
  if (const platform::Object* label = name.empty() ? pressed.findChild("Label") : nullptr)
    if (auto* t = label->get<platform::Text>()) name = t->text;
  object().require<platform::Spoken>().say("Hint: press " + name);
  if (button && button != &pressed) button->localScale = buttonScale;
  // The same button pulsed again keeps its stored scale, since its present one may be swollen and
  // would be taken for its true size.
  if (button != &pressed) {
    buttonScale = pressed.localScale;
    pulsing = 0;
  }
  button = &pressed;
  piece = nullptr;
  shown = true;
  object().require<platform::Image>().enabled = false;
}

void HintPointer::stop() {
  shown = false;
  if (auto* words = object().get<platform::Spoken>()) words->text.clear();
  piece = nullptr;
  if (button) button->localScale = buttonScale;
  button = nullptr;
  object().require<platform::Image>().enabled = false;
}
