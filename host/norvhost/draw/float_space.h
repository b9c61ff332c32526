// The drawing's floating-point space (z up, as the servers'): host-side arithmetic for pictures,
// not the servers' fixed-point vectors, and the compass the sky measures its azimuth by.
#pragma once

#include <cmath>
#include <numbers>

namespace norv::tool {

struct Float3 {
  float x = 0, y = 0, z = 0;
};
inline Float3 operator+(Float3 a, Float3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Float3 operator-(Float3 a, Float3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Float3 operator*(Float3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }
inline float Dot(Float3 a, Float3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline Float3 Cross(Float3 a, Float3 b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
// a scaled to unit length; a itself when its length is 0.
inline Float3 Normalised(Float3 a) {
  const float squared = Dot(a, a);
  return squared > 0 ? a * (1.0f / std::sqrt(squared)) : a;
}

inline constexpr double kDegree = std::numbers::pi / 180.0;

// The unit direction at compass angle `degrees` (0 towards +y, 90 towards -x, as the sky's
// azimuth) and `elevation` degrees above the horizon.
inline Float3 Compass(double degrees, double elevation) {
  const double a = degrees * kDegree;
  const double e = elevation * kDegree;
  return {static_cast<float>(-std::sin(a) * std::cos(e)),
          static_cast<float>(std::cos(a) * std::cos(e)), static_cast<float>(std::sin(e))};
}

}  // namespace norv::tool
