// Conversions between Fixed and double-precision reals, and the math functions on Fixed. The one
// range test of the toolkit lives here: a real outside -32767.0 to +32767.0 is reported to the host
// as code 32000 and converted all the same.
#pragma once

#include <cstdint>

#include "fixed/fixed.h"

namespace norv {

// The error code a real out of the Fixed range is reported with.
inline constexpr std::int32_t kRangeErrorCode = 32000;

// raw / 65536.0, exact.
constexpr double FixedToReal(Fixed a) { return a.Raw() / 65536.0; }
inline void FixedToReal(Fixed a, double* out) { *out = FixedToReal(a); }

// The low 32 bits of v truncated toward zero to a signed 64-bit integer; a NaN or a magnitude
// of 2^63 or more becomes -2^63, whose low 32 bits are 0.
std::int32_t TruncateToRaw(double v);

// x × 65536 rounded half away from zero, wrapped to 32 bits; no range test.
Fixed RoundToFixed(double x);
// RoundToFixed after the range test: reports 32000 (detail 0) for x above 32767.0, below
// -32767.0 or NaN, then converts all the same.
Fixed FixedFromReal(double x);
// As FixedFromReal, except that with a flag an out-of-range x sets *overflow to 1 and gives
// kFixedMax (x > 0) or kFixedMin, with no report. The flag is never cleared.
Fixed FixedFromRealClamped(double x, std::uint8_t* overflow);

// Angles in radians unless named degrees. Results are rounded like RoundToFixed.
Fixed FixedSin(Fixed a);
Fixed FixedCos(Fixed a);
void FixedSin(const Fixed* a, Fixed* out);
void FixedCos(const Fixed* a, Fixed* out);
void FixedSinCos(Fixed a, Fixed* sine, Fixed* cosine);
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
