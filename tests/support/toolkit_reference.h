// An independent model of the toolkit's arithmetic, shared by the reference tests and the
// differential fuzz target. Integer operations are computed exactly with 128-bit integers (the
// tests' portable two-word integer, so the model needs no compiler extension) from what each
// operation means (a floored or truncated quotient, a range test, a value modulo 2^32 or 2^64),
// never from the steps the toolkit takes. Conversions through floating point follow the documented
// double- and single-precision steps one by one. Nothing here includes the code under test:
// operands and results are plain raw integers and doubles.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>

#include "tests/support/int128.h"

namespace norv::test::ref {

using i128 = Int128;

inline constexpr std::int32_t kMaxRaw = 0x7FFF0000;   // +32767.0
inline constexpr std::int32_t kMinRaw = -0x7FFF0000;  // -32767.0
inline constexpr i128 kOne = 65536;
inline constexpr i128 kTwo31 = i128{1} << 31;
inline constexpr i128 kTwo47 = i128{1} << 47;

// ---- Exact integers -------------------------------------------------------------------------

inline i128 FloorDiv(i128 n, i128 d) {  // d > 0
  const i128 q = n / d;
  return (n % d != 0 && n < 0) ? q - 1 : q;
}
inline i128 Abs(i128 n) { return n < 0 ? -n : n; }
inline i128 Pow2(int n) { return i128{1} << n; }
inline std::int32_t Wrap32(i128 n) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(n));
}
inline std::int64_t Wrap64(i128 n) {
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(n));
}

// ---- Fixed ----------------------------------------------------------------------------------

inline std::int32_t Mul(std::int32_t a, std::int32_t b) {
  return Wrap32(FloorDiv(i128{a} * b, kOne));
}

struct Clamped {
  std::int32_t raw;
  bool inside;
};
// Kept when the floored product lies in -32768.0 .. 32768.0 (exclusive), else the limit of its
// sign; `inside` when the stored value is neither limit.
inline Clamped MulClamped(std::int32_t a, std::int32_t b) {
  const i128 p = i128{a} * b;
  const std::int32_t raw = (p >= -kTwo47 && p < kTwo47)
                               ? static_cast<std::int32_t>(FloorDiv(p, kOne))
                           : p > 0 ? kMaxRaw
                                   : kMinRaw;
  return {raw, raw != kMaxRaw && raw != kMinRaw};
}

// a × 65536 / b truncated toward zero (b != 0), exact.
inline i128 Quotient(std::int32_t a, std::int32_t b) {
  const i128 m = Abs(i128{a} * kOne) / Abs(i128{b});
  return ((a < 0) != (b < 0)) ? -m : m;
}
inline bool DivDefined(std::int32_t a, std::int32_t b) {
  if (b == 0) return false;
  const i128 q = Quotient(a, b);
  return q >= -kTwo31 && q < kTwo31;
}
inline std::int32_t Div(std::int32_t a, std::int32_t b) {
  return static_cast<std::int32_t>(Quotient(a, b));
}
// A quotient of magnitude below 2^31 is kept; otherwise the signs choose the limit (a zero
// divisor counting as not positive), and 0 / 0 is 0.
inline std::int32_t DivClamped(std::int32_t a, std::int32_t b) {
  if (b != 0 && Abs(Quotient(a, b)) < kTwo31) return Div(a, b);
  if (a == 0) return 0;
  return (a > 0) == (b > 0) ? kMaxRaw : kMinRaw;
}

inline std::int32_t MulInt(std::int32_t f, std::int16_t n) { return Wrap32(i128{f} * n); }
inline std::int32_t Floor(std::int32_t a) {
  return static_cast<std::int32_t>(FloorDiv(a, kOne) * kOne);
}
// Defined up to 32767.0, where the ceiling is representable.
inline std::int32_t Ceil(std::int32_t a) {
  return static_cast<std::int32_t>(-FloorDiv(-i128{a}, kOne) * kOne);
}
inline std::int16_t BitLength(std::int32_t a) {  // a >= 0
  std::int16_t bits = 0;
  for (i128 v = a; v != 0; v /= 2) ++bits;
  return bits;
}
inline std::int32_t ShiftRight(std::int32_t a, int n) {
  return static_cast<std::int32_t>(FloorDiv(a, Pow2(n)));
}
inline std::int32_t ShiftLeft(std::int32_t a, int n) { return Wrap32(i128{a} * Pow2(n)); }

// ---- Wide (as its signed 64-bit value) ------------------------------------------------------

inline std::int64_t WideShiftRight(std::int64_t v, int n) {
  return static_cast<std::int64_t>(FloorDiv(v, Pow2(n)));
}
inline std::int64_t WideShiftLeft(std::int64_t v, int n) { return Wrap64(i128{v} * Pow2(n)); }
inline std::int32_t Sign(i128 v) { return v > 0 ? 1 : v < 0 ? -1 : 0; }
inline std::int32_t HighestBit(std::int64_t v) {
  if (v < 0) return 64;
  std::int32_t bits = 0;
  for (i128 x = v; x != 0; x /= 2) ++bits;
  return bits;
}
// A 32.32 value narrowed to 16.16: floored when it lies in -2^47 .. 2^47 - 1, else zero.
inline std::int32_t Narrow(i128 v) {
  return (v >= -kTwo47 && v < kTwo47) ? static_cast<std::int32_t>(FloorDiv(v, kOne)) : 0;
}
// The words of a 64-bit value: signed high, unsigned low.
inline std::array<std::int64_t, 2> Words(std::int64_t v) {
  const std::uint64_t bits = static_cast<std::uint64_t>(v);
  return {static_cast<std::int32_t>(bits >> 32), static_cast<std::uint32_t>(bits)};
}

// ---- Conversions through floating point -----------------------------------------------------

// x × 65536, +0.5 when x > 0 and -0.5 otherwise (zero and NaN included), truncated toward zero
// to 64 bits; NaN and magnitudes from 2^63 give -2^63, whose low 32 bits are 0.
inline std::int32_t RoundToFixed(double x) {
  const double scaled = x * 65536.0;
  const double sum = x > 0 ? scaled + 0.5 : scaled - 0.5;
  if (!(sum > -9223372036854775808.0 && sum < 9223372036854775808.0)) return 0;
  return Wrap32(static_cast<std::int64_t>(sum));
}
// The low 32 bits of v truncated to a signed 64-bit integer (0 for NaN and beyond 2^63).
inline std::int32_t Truncate(double v) {
  if (!(v > -9223372036854775808.0 && v < 9223372036854775808.0)) return 0;
  return Wrap32(static_cast<std::int64_t>(v));
}
inline bool OutOfRange(double x) { return x > 32767.0 || !(x >= -32767.0); }

inline std::int32_t Sin(std::int32_t a) { return RoundToFixed(std::sin(a / 65536.0)); }
inline std::int32_t Cos(std::int32_t a) { return RoundToFixed(std::cos(a / 65536.0)); }
inline std::int32_t Atan2(std::int32_t y, std::int32_t x) {
  double theta = std::atan2(static_cast<double>(y), static_cast<double>(x));
  if (theta < 0) theta += 6.283185307;
  return RoundToFixed(theta);
}

// The square root of raw × 2^-16 (exact in double), scaled back to raw units and truncated.
inline std::int32_t Sqrt(std::int32_t a) {
  return Truncate(std::sqrt(static_cast<double>(a) * 0x1p-16) * 65536.0);
}
// Each raw value rounded to single precision; squares summed and rooted in double.
inline std::int32_t Hypot(std::int32_t a, std::int32_t b) {
  const double x = static_cast<float>(a), y = static_cast<float>(b);
  return Truncate(std::sqrt(x * x + y * y));
}
// The double nearest to the 64-bit value, rooted and truncated.
inline std::int32_t WideSqrt(std::int64_t v) { return Truncate(std::sqrt(static_cast<double>(v))); }
// The high word times 2^32 rounded to single precision, plus the low word in double.
inline double SingleImage(std::int64_t v) {
  const std::array<std::int64_t, 2> w = Words(v);
  const float high = static_cast<float>(static_cast<std::int32_t>(w[0])) * 4294967296.0f;
  return static_cast<double>(high) + static_cast<double>(static_cast<std::uint32_t>(w[1]));
}
inline std::int32_t WideRatio(std::int64_t a, std::int64_t b) {
  const double dividend = static_cast<float>(SingleImage(a));
  const double r = dividend / SingleImage(b);
  if (r > -32767.0 && r < 32767.0) return RoundToFixed(r);
  if (r >= 32767.0) return kMaxRaw;
  return kMinRaw;  // r <= -32767, and a NaN
}

// Length of a vector of raw components: single-precision components, double sum of squares in
// component order, double root, truncated.
template <std::size_t N>
std::int32_t Length(const std::array<std::int32_t, N>& v) {
  double sum = 0;
  for (std::size_t i = 0; i < N; ++i) {
    const double f = static_cast<float>(v[i]);
    sum = i == 0 ? f * f : sum + f * f;
  }
  return Truncate(std::sqrt(sum));
}

template <std::size_t N>
struct Normalized {
  std::array<std::int32_t, N> unit;  // the unit components, raw
  bool zero;                         // the root was exactly zero
  std::int32_t length;               // the root rounded to single precision, truncated
};
template <std::size_t N>
Normalized<N> Normalize(const std::array<std::int32_t, N>& v) {
  std::array<float, N> f;
  double sum = 0;
  for (std::size_t i = 0; i < N; ++i) {
    f[i] = static_cast<float>(v[i]);
    const double d = f[i];
    sum = i == 0 ? d * d : sum + d * d;
  }
  const double root = std::sqrt(sum);
  const float length = static_cast<float>(root);
  Normalized<N> out{};
  out.zero = root == 0;
  for (std::size_t i = 0; i < N; ++i) {
    const float unit = out.zero ? f[i] : f[i] / length;
    out.unit[i] = Truncate(static_cast<double>(unit) * 65536.0);
  }
  out.length = Truncate(length);
  return out;
}

}  // namespace norv::test::ref
