// Shorthands for the geometry tests: values are built from raw integers or exact binary fractions
// and compared as raw integers, which gtest prints readably.
#pragma once

#include <array>
#include <cstdint>
#include <utility>

#include <norv/fixed/fixed.h>
#include <norv/fixed/wide.h>
#include <norv/geometry/vec.h>

namespace norv::test {

constexpr Fixed R(std::int64_t raw) { return Fixed::FromRaw(static_cast<std::int32_t>(raw)); }
// Only for values that are exact in 16.16 (whole numbers and short binary fractions).
constexpr Fixed F(double v) { return Fixed::FromRaw(static_cast<std::int32_t>(v * 65536.0)); }

constexpr Vec2 V(double x, double y) { return Vec2(F(x), F(y)); }
constexpr Vec3 V(double x, double y, double z) { return Vec3(F(x), F(y), F(z)); }

using Raw2 = std::array<std::int32_t, 2>;
using Raw3 = std::array<std::int32_t, 3>;
constexpr Raw2 Raws(const Vec2& v) { return {v.x.Raw(), v.y.Raw()}; }
constexpr Raw3 Raws(const Vec3& v) { return {v.x.Raw(), v.y.Raw(), v.z.Raw()}; }

using Words = std::pair<std::int32_t, std::uint32_t>;
constexpr Words WordsOf(const Wide& w) { return {w.High(), w.Low()}; }

}  // namespace norv::test
