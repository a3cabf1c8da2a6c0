/*
 * Does the geometry, text and layout work of the scene's components. Boxes are scaled by their
 * object's world scale, then compared by centre and half size, with no account of rotation. Text
 * is handled as UTF-8, counted and cut by character rather than by byte. Grids place their active
 * children and remember which ones, so that an unchanged grid is left alone.
 */
#include "platform/components.hpp"

#include <algorithm>
#include <cmath>

#include "platform/utf8.hpp"

namespace platform {

Vec3 Collider::worldCentre() const { return object().position() + scaled(offset, object().worldScale()); }

Vec3 Collider::worldHalfExtents() const {
  Vec3 s = scaled(size, object().worldScale());
  return {std::fabs(s.x) / 2, std::fabs(s.y) / 2, 0};
}

bool Collider::overlaps(const Collider& other) const {
  Vec3 a = worldCentre(), b = other.worldCentre();
  Vec3 ha = worldHalfExtents(), hb = other.worldHalfExtents();
  // Strict, so boxes that only share an edge do not overlap: half widths 5 and 5 with centres 10
  // apart give false.
  return std::fabs(a.x - b.x) < ha.x + hb.x && std::fabs(a.y - b.y) < ha.y + hb.y;
}

std::string Text::drawn(std::string_view words) const {
  if (!minusSigns) return std::string(words);
  std::string out;
  for (char c : words) out += c == '-' ? "\u2212" : std::string_view(&c, 1);
  return out;
}

namespace {
std::size_t characterCount(std::string_view text) {
  std::size_t characters = 0;
  // Moves on at least one byte even where no character can be decoded, or the loop would not end.
  for (std::string_view rest = text; !rest.empty(); ++characters)
    rest.remove_prefix(std::max<std::size_t>(firstCodePoint(rest).length, 1));
  return characters;
}
}  // namespace

float EstimatedTextMeasure::width(const Text& text, std::string_view words) {
  constexpr float kShare = 0.6f;
  const float each = kShare * text.fontSize;
  const float line = float(characterCount(text.text)) * each;
  // The shrink comes from the whole text, so part of it is measured at the same scale: at font
  // size 10, 20 characters need 120; in a box 60 wide, 5 of them measure 5 * 6 * 0.5 = 15.
  const float fit = line > text.size.x && text.size.x > 0 ? text.size.x / line : 1;
  return float(characterCount(words)) * each * fit;
}

int Animator::stringToHash(std::string_view name) {
  // FNV-1a: stable across runs and platforms.
  std::uint32_t h = 2166136261u;
  for (unsigned char c : name) {
    h ^= c;
    h *= 16777619u;
  }
  return static_cast<int>(h);
}

void Animator::setTrigger(int hash) {
  fired_.push_back(hash);
  if (onTrigger) onTrigger(*this, hash);
}

void Animator::rebind() {
  fired_.clear();
  ++rebinds_;
}

bool Animator::wasFired(std::string_view name) const {
  int h = stringToHash(name);
  for (int f : fired_)
    if (f == h) return true;
  return false;
}

bool Image::contains(Vec3 p) const {
  // Tested where the picture is drawn, which keptWithin may have moved away from its object.
  Vec3 c = drawnCentre();
  Vec3 s = scaled(size, object().worldScale());
  return std::fabs(p.x - c.x) <= std::fabs(s.x) / 2 && std::fabs(p.y - c.y) <= std::fabs(s.y) / 2;
}

Vec3 Image::drawnCentre() const {
  const Vec3 at = object().position();
  return keptWithin ? keptWithin->nearest(at) : at;
}

bool Button::contains(Vec3 p) const {
  Vec3 c = object().position();
  Vec3 s = scaled(size, object().worldScale());
  return std::fabs(p.x - c.x) <= std::fabs(s.x) / 2 && std::fabs(p.y - c.y) <= std::fabs(s.y) / 2;
}

std::size_t InputField::characterCount() const {
  std::size_t count = 0;
  for (unsigned char c : text)
    if ((c & 0xc0) != 0x80) ++count;
  return count;
}

void InputField::typeText(std::string_view utf8) {
  std::size_t count = characterCount();
  while (!utf8.empty()) {
    CodePoint ch = firstCodePoint(utf8);
    if (ch.length == 0) {
      utf8.remove_prefix(1);
      continue;
    }
    if (!isControlCharacter(ch.value)) {
      // A limit of 0 or less means none. Control characters never get here, so a trailing newline
      // does not set cut.
      if (characterLimit > 0 && count >= std::size_t(characterLimit)) {
        cut = true;  // the rest of a paste is dropped
        break;
      }
      text += utf8.substr(0, ch.length);
      ++count;
    }
    utf8.remove_prefix(ch.length);
  }
}

void InputField::backspace() {
  cut = false;
  if (text.empty()) return;
  // Steps back over continuation bytes to the lead byte, so a whole character goes.
  std::size_t i = text.size() - 1;
  while (i > 0 && (static_cast<unsigned char>(text[i]) & 0xc0) == 0x80) --i;
  text.erase(i);
}

Vec3 GridContainer::cellPosition(int k) const {
  int col = k % columns, row = k / columns;
  // Rows run downwards, and positions are cell centres: with 3 columns, cells of 10 and spacing 2,
  // k = 4 is column 1, row 1, at (17, -17).
  return {col * (cellSize.x + spacing.x) + cellSize.x / 2, -(row * (cellSize.y + spacing.y) + cellSize.y / 2), 0};
}

void GridContainer::layOutIfChanged() {
  std::vector<std::uint64_t> now;
  for (Object* child : object().children())
    if (child->activeInHierarchy()) now.push_back(child->id());
  // Compares ids in order, so adding, removing, hiding or reordering children causes a new layout,
  // but a changed cell size alone does not.
  if (now == laidOut_) return;
  layOut();
}

void GridContainer::layOut() {
  laidOut_.clear();
  int k = 0;
  for (Object* child : object().children()) {
    if (!child->activeInHierarchy()) continue;
    laidOut_.push_back(child->id());
    // k counts active children only, so hidden ones leave no gap.
    Vec3 p = cellPosition(k++);
    child->localPosition = {p.x, p.y, child->localPosition.z};
  }
}

}  // namespace platform
