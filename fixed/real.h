// Conversions between Fixed and double-precision reals, and the math functions on Fixed. The one
// range test of the toolkit lives here: a real outside -32767.0 to +32767.0 is reported to the host
// as NORV_REPORT_REAL_OUT_OF_RANGE and converted all the same.
#pragma once

#include <cmath>
#include <cstdint>

#include <norv/host_services.h>

#include "fixed/fixed.h"

namespace norv {

// The error code a real out of the Fixed range is reported with.
inline constexpr std::int32_t kRangeErrorCode = NORV_REPORT_REAL_OUT_OF_RANGE;

// raw / 65536.0, exact.
constexpr double FixedToReal(Fixed a) { return a.Raw() / 65536.0; }
inline void FixedToReal(Fixed a, double* out) { *out = FixedToReal(a); }

// The conversions below are inline: they sit in the inner loops of the components, where a call
// and a branch on the sign of a random value cost more than the conversion itself.

// The low 32 bits of v truncated toward zero to a signed 64-bit integer; a NaN or a magnitude
// of 2^63 or more becomes -2^63, whose low 32 bits are 0.
inline std::int32_t TruncateToRaw(double v) {
  constexpr double kTwoPow63 = 9223372036854775808.0;
  const std::int64_t whole =
      (v < kTwoPow63 && v > -kTwoPow63) ? static_cast<std::int64_t>(v) : INT64_MIN;
  return static_cast<std::int32_t>(whole);
}

// x × 65536 with a half added away from zero, ready for truncation. The half takes the sign of x
// without a branch; that adds +0.5 rather than -0.5 only for +0.0, where both sums truncate to 0.
inline double ScaledHalfAway(double x) { return x * 65536.0 + std::copysign(0.5, x); }

// x × 65536 rounded half away from zero, wrapped to 32 bits; no range test.
inline Fixed RoundToFixed(double x) { return Fixed::FromRaw(TruncateToRaw(ScaledHalfAway(x))); }

// RoundToFixed for -32767.0 <= x <= 32767.0: the rounded value then fits in 32 bits, so one
// 32-bit truncation gives the same raw value.
inline Fixed RoundToFixedInRange(double x) {
  return Fixed::FromRaw(static_cast<std::int32_t>(ScaledHalfAway(x)));
}

// FixedFromReal for an x outside -32767.0 to +32767.0, or a NaN: reports, then converts.
Fixed FixedFromRealOutOfRange(double x);

// RoundToFixed after the range test: reports 32000 (detail 0) for x above 32767.0, below
// -32767.0 or NaN, then converts all the same.
inline Fixed FixedFromReal(double x) {
  // One test for both limits, and false for a NaN.
  if (!(std::fabs(x) <= 32767.0)) [[unlikely]] {
    return FixedFromRealOutOfRange(x);
  }
  return RoundToFixedInRange(x);
}

// As FixedFromReal, except that with a flag an out-of-range x sets *overflow to 1 and gives
// kFixedMax (x > 0) or kFixedMin, with no report. The flag is never cleared.
Fixed FixedFromRealClamped(double x, std::uint8_t* overflow);

// Angles in radians unless named degrees. Results are rounded like RoundToFixed.
inline Fixed FixedSin(Fixed a) { return RoundToFixedInRange(std::sin(FixedToReal(a))); }
inline Fixed FixedCos(Fixed a) { return RoundToFixedInRange(std::cos(FixedToReal(a))); }
void FixedSin(const Fixed* a, Fixed* out);
void FixedCos(const Fixed* a, Fixed* out);
// Stores the sine, then the cosine. Both are taken side by side, so the compiler gets them from
// one library call (one reduction of the angle).
inline void FixedSinCos(Fixed a, Fixed* sine, Fixed* cosine) {
  const double radians = FixedToReal(a);
  const Fixed s = RoundToFixedInRange(std::sin(radians));
  const Fixed c = RoundToFixedInRange(std::cos(radians));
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
void FixedSqrt(const Fixed* a, Fixed* out);
// The length of (a, b) with both operands passed through single precision, truncated; meaningful
// below 32768.0.
Fixed FixedHypot(Fixed a, Fixed b);
// pow of the two values, converted with FixedFromReal (so a result out of range, or a NaN from a
// negative base with a fractional exponent, is reported).
Fixed FixedPow(Fixed a, Fixed b);

}  // namespace norv
