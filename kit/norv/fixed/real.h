// Conversions between Fixed and double-precision reals, and the math functions on Fixed. The one
// range test of the toolkit lives here: a real outside -32767.0 to +32767.0 is reported to the host
// as NORV_REPORT_REAL_OUT_OF_RANGE and converted all the same.
//
// Part of the toolkit's surface, which holds more than the servers call: see norv/server.h.
#pragma once

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include <norv/host_services.h>

#include <norv/fixed/fixed.h>

namespace norv {

// The error code a real out of the Fixed range is reported with.
inline constexpr std::int32_t kRangeErrorCode = NORV_REPORT_REAL_OUT_OF_RANGE;

// The largest magnitude FixedFromReal converts without a report.
inline constexpr double kFixedRealLimit = 32767.0;

// The range test: true when FixedFromReal converts x without a report (-32767.0 to +32767.0, not
// a NaN). At run time one comparison of the magnitude covers both limits and the NaN.
constexpr bool InFixedRange(double x) {
  if (std::is_constant_evaluated()) return x <= kFixedRealLimit && x >= -kFixedRealLimit;
  return std::fabs(x) <= kFixedRealLimit;
}

// raw / 65536.0, exact.
constexpr double FixedToReal(Fixed a) { return a.Raw() / 65536.0; }

// The conversions below are inline: they sit in the inner loops of the components, where a call
// costs more than the conversion itself. None of them tests the sign of its input.

// The low 32 bits of v truncated toward zero to a signed 64-bit integer; a NaN or a magnitude
// of 2^63 or more becomes -2^63, whose low 32 bits are 0.
inline std::int32_t TruncateToRaw(double v) {
  constexpr double kTwoPow63 = 9223372036854775808.0;
  const std::int64_t whole =
      (v < kTwoPow63 && v > -kTwoPow63) ? static_cast<std::int64_t>(v) : INT64_MIN;
  return static_cast<std::int32_t>(whole);
}

// x × 65536 with a half added away from zero, ready for truncation. The half takes the sign bit of
// x, so it is +0.5 rather than -0.5 only for +0.0, where both sums truncate to 0.
inline double ScaledHalfAway(double x) { return x * 65536.0 + std::copysign(0.5, x); }

// x × 65536 rounded half away from zero, wrapped to 32 bits; no range test.
inline Fixed RoundToFixed(double x) { return Fixed::FromRaw(TruncateToRaw(ScaledHalfAway(x))); }

namespace real_detail {

// RoundToFixed for an x the caller has already found in range (InFixedRange), or knows to be (a
// sine, say): the rounded value then fits in 32 bits, so a 32-bit truncation gives the same raw
// value. Not for any other x, whose truncation would not fit; the toolkit's own conversions are
// the only callers, each after its range test.
inline Fixed RoundInRange(double x) {
  return Fixed::FromRaw(static_cast<std::int32_t>(ScaledHalfAway(x)));
}

}  // namespace real_detail

// FixedFromReal for an x outside -32767.0 to +32767.0, or a NaN: reports, then converts.
Fixed FixedFromRealOutOfRange(double x);

// RoundToFixed after the range test: reports 32000 (detail 0) for x above 32767.0, below
// -32767.0 or NaN, then converts all the same.
inline Fixed FixedFromReal(double x) {
  if (!InFixedRange(x)) [[unlikely]] {
    return FixedFromRealOutOfRange(x);
  }
  return real_detail::RoundInRange(x);
}

namespace real_detail {

// The bit pattern of |c|. For single-precision values these patterns order as the magnitudes do,
// and every NaN's lies above that of infinity.
constexpr std::uint32_t MagnitudeBits(float c) {
  return std::bit_cast<std::uint32_t>(c) & 0x7FFFFFFFu;
}
// InFixedRange of a single-precision value widened to double, on its magnitude's bit pattern
// (exact, as the limit is a single-precision value too).
constexpr bool InFixedRangeBits(std::uint32_t magnitudeBits) {
  static_assert(static_cast<double>(static_cast<float>(kFixedRealLimit)) == kFixedRealLimit);
  return magnitudeBits <= std::bit_cast<std::uint32_t>(static_cast<float>(kFixedRealLimit));
}

}  // namespace real_detail

// A block of single-precision values to Fixed: stores FixedFromReal(in[i] widened to double), raw,
// as the i-th 32-bit value of the storage at `out`, for i = 0 to count - 1 (for instance the 48
// coordinates of a patch, x y z point by point). The values go out through memcpy, so `out` may be
// any object with that many 32-bit fields in a row. One range test, on the largest magnitude,
// covers the block, and the in-range conversion of each value is the same arithmetic with no test
// of its own, so a loop over the block needs no per-value decision. A block holding a value out of
// range goes through FixedFromReal value by value, in order, which reports 32000 for each such
// value and converts it all the same.
inline void FixedFromFloatBlock(const float* in, void* out, int count) {
  auto* bytes = static_cast<unsigned char*>(out);
  std::uint32_t largest = 0;
  for (int i = 0; i < count; ++i) largest = std::max(largest, real_detail::MagnitudeBits(in[i]));
  if (!real_detail::InFixedRangeBits(largest)) [[unlikely]] {
    for (int i = 0; i < count; ++i) {
      const std::int32_t raw = FixedFromReal(in[i]).Raw();
      std::memcpy(bytes + sizeof raw * static_cast<std::size_t>(i), &raw, sizeof raw);
    }
    return;
  }
  for (int i = 0; i < count; ++i) {
    const std::int32_t raw = real_detail::RoundInRange(in[i]).Raw();
    std::memcpy(bytes + sizeof raw * static_cast<std::size_t>(i), &raw, sizeof raw);
  }
}

// As FixedFromReal, except that with a flag an out-of-range x sets *overflow to 1 and gives
// kFixedMax (x > 0) or kFixedMin, with no report. The flag is never cleared.
Fixed FixedFromRealClamped(double x, std::uint8_t* overflow);

// Angles in radians unless named degrees. Results are rounded like RoundToFixed.
// A sine or cosine lies in -1.0 to 1.0, well in range.
inline Fixed FixedSin(Fixed a) { return real_detail::RoundInRange(std::sin(FixedToReal(a))); }
inline Fixed FixedCos(Fixed a) { return real_detail::RoundInRange(std::cos(FixedToReal(a))); }
// Stores the sine, then the cosine, both of the same angle taken side by side (so that one
// reduction of the angle can serve both).
inline void FixedSinCos(Fixed a, Fixed* sine, Fixed* cosine) {
  const double radians = FixedToReal(a);
  const Fixed s = real_detail::RoundInRange(std::sin(radians));
  const Fixed c = real_detail::RoundInRange(std::cos(radians));
  *sine = s;
  *cosine = c;
}
// The angle is first turned into radians by FixedMul with kFixedRadPerDeg (so 90 degrees gives a
// cosine of raw -16, not 0).
void FixedSinCosDegrees(Fixed a, Fixed* sine, Fixed* cosine);
// The angle of the point (x, y): raw 0 to 411775 (kFixedTwoPi); (0, 0) gives 0.
Fixed FixedAtan2(Fixed y, Fixed x);
Fixed FixedAtan2Degrees(Fixed y, Fixed x);
Fixed RadiansToDegrees(Fixed a);
Fixed DegreesToRadians(Fixed a);

// The square root of a non-negative value, truncated toward zero.
Fixed FixedSqrt(Fixed a);
// The length of (a, b) with both operands passed through single precision, truncated; meaningful
// below 32768.0.
Fixed FixedHypot(Fixed a, Fixed b);
// pow of the two values, converted with FixedFromReal (so a result out of range, or a NaN from a
// negative base with a fractional exponent, is reported).
Fixed FixedPow(Fixed a, Fixed b);

// ---- Other spellings (see norv/server.h) ----
// The members of Fixed over these functions are declared with the type (Fixed::SinCos, ...).

// FixedToReal, FixedSin, FixedCos and FixedSqrt storing the result at `out`; the last three read
// their operand through `a`.
inline void FixedToReal(Fixed a, double* out) { *out = FixedToReal(a); }
void FixedSin(const Fixed* a, Fixed* out);
void FixedCos(const Fixed* a, Fixed* out);
void FixedSqrt(const Fixed* a, Fixed* out);

}  // namespace norv
