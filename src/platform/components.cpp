#include "platform/components.hpp"

#include <cmath>

namespace platform {

Vec3 Collider::worldCentre() const { return object().position() + scaled(offset, object().worldScale()); }

Vec3 Collider::worldHalfExtents() const {
  Vec3 s = scaled(size, object().worldScale());
  return {std::fabs(s.x) / 2, std::fabs(s.y) / 2, 0};
}

bool Collider::overlaps(const Collider& other) const {
  Vec3 a = worldCentre(), b = other.worldCentre();
  Vec3 ha = worldHalfExtents(), hb = other.worldHalfExtents();
  return std::fabs(a.x - b.x) < ha.x + hb.x && std::fabs(a.y - b.y) < ha.y + hb.y;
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

bool Animator::wasFired(std::string_view name) const {
  int h = stringToHash(name);
  for (int f : fired_)
    if (f == h) return true;
  return false;
}

bool Image::contains(Vec3 p) const {
  Vec3 c = object().position();
  Vec3 s = scaled(size, object().worldScale());
  return std::fabs(p.x - c.x) <= std::fabs(s.x) / 2 && std::fabs(p.y - c.y) <= std::fabs(s.y) / 2;
}

bool Button::contains(Vec3 p) const {
  Vec3 c = object().position();
  Vec3 s = scaled(size, object().worldScale());
  return std::fabs(p.x - c.x) <= std::fabs(s.x) / 2 && std::fabs(p.y - c.y) <= std::fabs(s.y) / 2;
}

namespace {

// Length of the well-formed UTF-8 sequence at the front of `s`, or 0.
std::size_t sequenceLength(std::string_view s) {
  auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  if (s.empty()) return 0;
  unsigned char c = b(0);
  if (c < 0x80) return 1;
  std::size_t n;
  std::uint32_t cp;
  if (c >= 0xc2 && c <= 0xdf) {
    n = 2;
    cp = c & 0x1f;
  } else if (c >= 0xe0 && c <= 0xef) {
    n = 3;
    cp = c & 0x0f;
  } else if (c >= 0xf0 && c <= 0xf4) {
    n = 4;
    cp = c & 0x07;
  } else {
    return 0;
  }
  if (s.size() < n) return 0;
  for (std::size_t i = 1; i < n; ++i) {
    if ((b(i) & 0xc0) != 0x80) return 0;
    cp = (cp << 6) | (b(i) & 0x3f);
  }
  if ((n == 3 && cp < 0x800) || (n == 4 && (cp < 0x10000 || cp > 0x10ffff)) || (cp >= 0xd800 && cp <= 0xdfff))
    return 0;
  return n;
}

}  // namespace

std::size_t InputField::characterCount() const {
  std::size_t count = 0;
  for (unsigned char c : text)
    if ((c & 0xc0) != 0x80) ++count;
  return count;
}

void InputField::typeText(std::string_view utf8) {
  std::size_t count = characterCount();
  while (!utf8.empty()) {
    std::size_t n = sequenceLength(utf8);
    if (n == 0) {
      utf8.remove_prefix(1);
      continue;
    }
    std::string_view ch = utf8.substr(0, n);
    utf8.remove_prefix(n);
    if (ch == "\n" || ch == "\r") continue;
    if (characterLimit > 0 && count >= std::size_t(characterLimit)) break;
    text += ch;
    ++count;
  }
}

void InputField::backspace() {
  if (text.empty()) return;
  std::size_t i = text.size() - 1;
  while (i > 0 && (static_cast<unsigned char>(text[i]) & 0xc0) == 0x80) --i;
  text.erase(i);
}

Vec3 GridContainer::cellPosition(int k) const {
  int col = k % columns, row = k / columns;
  return {col * (cellSize.x + spacing.x) + cellSize.x / 2, -(row * (cellSize.y + spacing.y) + cellSize.y / 2), 0};
}

void GridContainer::layOutIfChanged() {
  std::vector<std::uint64_t> now;
  for (Object* child : object().children())
    if (child->activeInHierarchy()) now.push_back(child->id());
  if (now == laidOut_) return;
  layOut();
}

void GridContainer::layOut() {
  laidOut_.clear();
  int k = 0;
  for (Object* child : object().children()) {
    if (!child->activeInHierarchy()) continue;
    laidOut_.push_back(child->id());
    Vec3 p = cellPosition(k++);
    child->localPosition = {p.x, p.y, child->localPosition.z};
  }
}

}  // namespace platform
