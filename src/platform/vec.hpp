#pragma once

#include <cmath>

namespace platform {

// Positions, sizes and velocities: three 32-bit floats, up is +y, right is +x.
struct Vec3 {
  float x = 0, y = 0, z = 0;

  constexpr Vec3() = default;
  constexpr Vec3(float x_, float y_, float z_ = 0) : x(x_), y(y_), z(z_) {}

  constexpr Vec3 operator+(Vec3 o) const { return {x + o.x, y + o.y, z + o.z}; }
  constexpr Vec3 operator-(Vec3 o) const { return {x - o.x, y - o.y, z - o.z}; }
  constexpr Vec3 operator*(float k) const { return {x * k, y * k, z * k}; }
  constexpr Vec3& operator+=(Vec3 o) { return *this = *this + o; }
  constexpr Vec3& operator-=(Vec3 o) { return *this = *this - o; }
  constexpr bool operator==(const Vec3&) const = default;

  constexpr float sqrMagnitude() const { return x * x + y * y + z * z; }
  float magnitude() const { return std::sqrt(sqrMagnitude()); }
};

// Component-wise product (world scale applied to a local offset).
constexpr Vec3 scaled(Vec3 a, Vec3 b) { return {a.x * b.x, a.y * b.y, a.z * b.z}; }

// Moves from `current` toward `target` by at most `maxDistance`, landing exactly on the
// target instead of overshooting it.
inline Vec3 moveTowards(Vec3 current, Vec3 target, float maxDistance) {
  Vec3 delta = target - current;
  float dist = delta.magnitude();
  if (dist <= maxDistance || dist == 0.0f) return target;
  return current + delta * (maxDistance / dist);
}

// Two positions are the same place when they lie closer than this, squared.
inline constexpr double kSamePlaceSqr = 1e-10;

inline bool samePlace(Vec3 a, Vec3 b) {
  double dx = double(a.x) - b.x, dy = double(a.y) - b.y, dz = double(a.z) - b.z;
  return dx * dx + dy * dy + dz * dz < kSamePlaceSqr;
}

// Rotation about the axis out of the screen, in degrees, counter-clockwise.
inline Vec3 rotateZ(Vec3 v, float degrees) {
  double r = double(degrees) * 3.14159265358979323846 / 180.0;
  double c = std::cos(r), s = std::sin(r);
  return {float(v.x * c - v.y * s), float(v.x * s + v.y * c), v.z};
}

}  // namespace platform
