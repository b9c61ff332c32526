// Vec2 and Vec3: plane and space vectors of Fixed components. Component-wise arithmetic stays in
// 16.16 and wraps like Fixed; dot and cross products are formed from the exact 64-bit products of
// the raw components; only the lengths and normalisation pass through floating point.
//
// Part of the toolkit's surface, which holds more than the servers call: see norv/server.h.
#pragma once

#include <cmath>
#include <cstdint>

#include <norv/fixed/fixed.h>
#include <norv/fixed/real.h>
#include <norv/fixed/wide.h>

namespace norv {

namespace vec_detail {

// The exact product of two raw values as an unsigned 64-bit pattern, so that sums of products wrap
// modulo 2^64 instead of overflowing.
constexpr std::uint64_t Product(Fixed a, Fixed b) {
  return static_cast<std::uint64_t>(std::int64_t{a.Raw()} * b.Raw());
}

constexpr Wide FromBits(std::uint64_t bits) {
  return Wide::FromInt64(static_cast<std::int64_t>(bits));
}

// The raw value rounded to the nearest single-precision number.
inline float RawToFloat(Fixed a) { return static_cast<float>(a.Raw()); }

// A unit component in single precision, scaled to raw units and truncated toward zero.
inline Fixed UnitToFixed(float unit) {
  return Fixed::FromRaw(TruncateToRaw(static_cast<double>(unit) * 65536.0));
}

}  // namespace vec_detail

class Vec2 {
 public:
  Fixed x, y;

  // Leaves the components unset; use the component constructor for a zero vector.
  Vec2() = default;
  constexpr Vec2(Fixed x, Fixed y) : x(x), y(y) {}

  // 0 is x and any other index y. The caller keeps the index in 0..1.
  constexpr Fixed& operator[](std::int16_t i) { return i == 0 ? x : y; }
  constexpr const Fixed& operator[](std::int16_t i) const { return i == 0 ? x : y; }

  constexpr void operator+=(const Vec2& b) {
    x += b.x;
    y += b.y;
  }
  constexpr void operator-=(const Vec2& b) {
    x -= b.x;
    y -= b.y;
  }
  // Shift counts 0 to 31, as for Fixed.
  constexpr void operator>>=(int n) {
    x >>= n;
    y >>= n;
  }
  constexpr void operator<<=(int n) {
    x <<= n;
    y <<= n;
  }
  constexpr Vec2 operator>>(int n) const { return Vec2(x >> n, y >> n); }
  constexpr Vec2 operator<<(int n) const { return Vec2(x << n, y << n); }
  constexpr Vec2 operator-() const { return Vec2(-x, -y); }

  // Each component by FixedMul (rounded toward minus infinity, wrapping).
  constexpr Vec2 operator*(Fixed f) const { return Vec2(FixedMul(x, f), FixedMul(y, f)); }
  // Each component by FixedDivClamped.
  constexpr Vec2 operator/(Fixed f) const {
    return Vec2(FixedDivClamped(x, f), FixedDivClamped(y, f));
  }
  // Scale in place and return a copy of the result: a further operation on the returned value
  // leaves this vector as it is (unlike Vec3, whose in-place scaling returns itself).
  constexpr Vec2 operator*=(Fixed f) { return *this = *this * f; }
  constexpr Vec2 operator/=(Fixed f) { return *this = *this / f; }

  constexpr bool operator==(const Vec2& b) const { return x == b.x && y == b.y; }
  constexpr bool operator!=(const Vec2& b) const { return x != b.x || y != b.y; }

  // x² + y², exact in units of 2^-32, wrapping modulo 2^64 (only (-32768.0, -32768.0) wraps).
  constexpr Wide LengthSquared() const {
    const Fixed values[2] = {x, y};
    return SumOfSquares(2, values);
  }

  // The length in raw units through single-precision components and a double square root,
  // truncated toward zero; only the low 32 bits are kept beyond 32768.0.
  Fixed Length() const {
    const double fx = vec_detail::RawToFloat(x), fy = vec_detail::RawToFloat(y);
    return Fixed::FromRaw(TruncateToRaw(std::sqrt(fx * fx + fy * fy)));
  }

  // Becomes the unit vector, each component divided in single precision by the length rounded
  // to single precision. A zero vector is left as it is.
  void Normalize() {
    // A zero length only comes from a zero vector, which NormalizeInto leaves zero.
    NormalizeInto(*this);
  }

  // Writes the unit vector (the zero vector for a zero length) into `unit` and returns the length
  // as rounded to single precision, truncated to raw units. `unit` may be this vector.
  Fixed NormalizeInto(Vec2& unit) const {
    float fx = vec_detail::RawToFloat(x), fy = vec_detail::RawToFloat(y);
    const double root = std::sqrt(static_cast<double>(fx) * fx + static_cast<double>(fy) * fy);
    const float length = static_cast<float>(root);
    if (root != 0) {
      fx /= length;
      fy /= length;
    }
    unit.x = vec_detail::UnitToFixed(fx);
    unit.y = vec_detail::UnitToFixed(fy);
    return Fixed::FromRaw(TruncateToRaw(length));
  }
};

class Vec3 {
 public:
  Fixed x, y, z;

  // Leaves the components unset; use the component constructor for a zero vector.
  Vec3() = default;
  constexpr Vec3(Fixed x, Fixed y, Fixed z) : x(x), y(y), z(z) {}

  // 0 is x, 1 is y and any other index z. The caller keeps the index in 0..2.
  constexpr Fixed& operator[](std::int16_t i) { return i == 0 ? x : i == 1 ? y : z; }
  constexpr const Fixed& operator[](std::int16_t i) const { return i == 0 ? x : i == 1 ? y : z; }

  constexpr void operator+=(const Vec3& b) {
    x += b.x;
    y += b.y;
    z += b.z;
  }
  constexpr void operator-=(const Vec3& b) {
    x -= b.x;
    y -= b.y;
    z -= b.z;
  }
  // Shift counts 0 to 31, as for Fixed.
  constexpr void operator>>=(int n) {
    x >>= n;
    y >>= n;
    z >>= n;
  }
  constexpr void operator<<=(int n) {
    x <<= n;
    y <<= n;
    z <<= n;
  }
  constexpr Vec3 operator>>(int n) const { return Vec3(x >> n, y >> n, z >> n); }
  constexpr Vec3 operator<<(int n) const { return Vec3(x << n, y << n, z << n); }
  constexpr Vec3 operator-() const { return Vec3(-x, -y, -z); }

  // Each component by FixedMul (rounded toward minus infinity, wrapping).
  constexpr Vec3 operator*(Fixed f) const {
    return Vec3(FixedMul(x, f), FixedMul(y, f), FixedMul(z, f));
  }
  // Each component by FixedDivClamped.
  constexpr Vec3 operator/(Fixed f) const {
    return Vec3(FixedDivClamped(x, f), FixedDivClamped(y, f), FixedDivClamped(z, f));
  }
  // Scale in place and return this vector itself, so a chained operation changes it.
  constexpr Vec3& operator*=(Fixed f) { return *this = *this * f; }
  constexpr Vec3& operator/=(Fixed f) { return *this = *this / f; }

  constexpr bool operator==(const Vec3& b) const { return x == b.x && y == b.y && z == b.z; }
  constexpr bool operator!=(const Vec3& b) const { return x != b.x || y != b.y || z != b.z; }

  // x² + y² + z², exact in units of 2^-32, wrapping modulo 2^64 (from a length of about 46341.0).
  constexpr Wide LengthSquared() const {
    const Fixed values[3] = {x, y, z};
    return SumOfSquares(3, values);
  }

  // The length in raw units through single-precision components and a double square root,
  // truncated toward zero; only the low 32 bits are kept beyond 32768.0.
  Fixed Length() const {
    const double fx = vec_detail::RawToFloat(x), fy = vec_detail::RawToFloat(y),
                 fz = vec_detail::RawToFloat(z);
    return Fixed::FromRaw(TruncateToRaw(std::sqrt(fx * fx + fy * fy + fz * fz)));
  }

  // Becomes the unit vector, each component divided in single precision by the length rounded
  // to single precision. A zero vector is left as it is.
  void Normalize() {
    // A zero length only comes from a zero vector, which NormalizeInto leaves zero.
    NormalizeInto(*this);
  }

  // Writes the unit vector (the zero vector for a zero length) into `unit` and returns the length
  // as rounded to single precision, truncated to raw units. `unit` may be this vector.
  Fixed NormalizeInto(Vec3& unit) const {
    float fx = vec_detail::RawToFloat(x), fy = vec_detail::RawToFloat(y),
          fz = vec_detail::RawToFloat(z);
    const double root = std::sqrt(static_cast<double>(fx) * fx + static_cast<double>(fy) * fy +
                                  static_cast<double>(fz) * fz);
    const float length = static_cast<float>(root);
    if (root != 0) {
      fx /= length;
      fy /= length;
      fz /= length;
    }
    unit.x = vec_detail::UnitToFixed(fx);
    unit.y = vec_detail::UnitToFixed(fy);
    unit.z = vec_detail::UnitToFixed(fz);
    return Fixed::FromRaw(TruncateToRaw(length));
  }
};

static_assert(sizeof(Vec2) == 8 && sizeof(Vec3) == 12);

constexpr Vec2 operator+(Vec2 a, const Vec2& b) {
  a += b;
  return a;
}
constexpr Vec2 operator-(Vec2 a, const Vec2& b) {
  a -= b;
  return a;
}
constexpr Vec3 operator+(Vec3 a, const Vec3& b) {
  a += b;
  return a;
}
constexpr Vec3 operator-(Vec3 a, const Vec3& b) {
  a -= b;
  return a;
}

// The exact sum of the component products, narrowed by Wide::ToFixed: bits 16 to 47 (rounded
// toward minus infinity) when the sum lies in -2^47..2^47-1, otherwise zero. A sum that wraps past
// ±2^63 always lies outside that range, so it gives zero too.
constexpr Fixed Dot(const Vec2& a, const Vec2& b) {
  using vec_detail::Product;
  return vec_detail::FromBits(Product(a.x, b.x) + Product(a.y, b.y)).ToFixed();
}
constexpr Fixed Dot(const Vec3& a, const Vec3& b) {
  using vec_detail::Product;
  return vec_detail::FromBits(Product(a.x, b.x) + Product(a.y, b.y) + Product(a.z, b.z)).ToFixed();
}

// Dot(a, Vec3(h.x, h.y, 0)) for a horizontal vector h (a sun's direction in the ground plane, say):
// the same value, with the z product, always zero, left out.
constexpr Fixed DotWithHorizontal(const Vec3& a, const Vec2& h) {
  using vec_detail::Product;
  return vec_detail::FromBits(Product(a.x, h.x) + Product(a.y, h.y)).ToFixed();
}

// a × b with every product a FixedMul, rounded before the wrapping difference is taken: not exact.
constexpr Vec3 Cross(const Vec3& a, const Vec3& b) {
  return Vec3(FixedMul(a.y, b.z) - FixedMul(a.z, b.y), FixedMul(a.z, b.x) - FixedMul(a.x, b.z),
              FixedMul(a.x, b.y) - FixedMul(a.y, b.x));
}

// a.x·b.y − a.y·b.x, exact in units of 2^-32, wrapping modulo 2^64.
constexpr Wide Cross(const Vec2& a, const Vec2& b) {
  using vec_detail::Product;
  return vec_detail::FromBits(Product(a.x, b.y) - Product(a.y, b.x));
}

}  // namespace norv
