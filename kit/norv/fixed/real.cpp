/*
 * Computes angles, roots and powers of Fixed values in double precision and brings the results
 * back to 16.16. Degree functions reuse the radian ones through FixedMul, adding its downward
 * rounding. The pointer forms and Fixed members only forward, so a change to a value function
 * reaches them too.
 */
#include <norv/fixed/real.h>

#include <cmath>

#include <norv/fixed/constants.h>
#include <norv/host_link/host_link.h>

namespace norv {

Fixed FixedFromRealOutOfRange(double x) {
  HostReportError(kRangeErrorCode, 0);
  // The wrapping conversion is needed because x may not fit: 40000.0 becomes -25536.0.
  return RoundToFixed(x);
}

Fixed FixedFromRealClamped(double x, std::uint8_t* overflow) {
  // Without a flag, an out-of-range x falls through to FixedFromReal and is reported. A flagged
  // NaN fails x > 0 and gives kFixedMin.
  if (!InFixedRange(x) && overflow != nullptr) {
    *overflow = 1;
    return x > 0 ? kFixedMax : kFixedMin;
  }
  return FixedFromReal(x);
}

void FixedSinCosDegrees(Fixed a, Fixed* sine, Fixed* cosine) {
  FixedSinCos(FixedMul(a, kFixedRadPerDeg), sine, cosine);
}

Fixed FixedAtan2(Fixed y, Fixed x) {
  // The common scale 65536 cancels, so the raw values serve as they are.
  double theta = std::atan2(static_cast<double>(y.Raw()), static_cast<double>(x.Raw()));
  // A tiny negative angle rounds to kFixedTwoPi, not to 0.
  if (theta < 0) theta += 6.283185307;
  return real_detail::RoundInRange(theta);  // 0 to 2π
}

Fixed FixedAtan2Degrees(Fixed y, Fixed x) { return FixedMul(FixedAtan2(y, x), kFixedDegPerRad); }
Fixed RadiansToDegrees(Fixed a) { return FixedMul(a, kFixedDegPerRad); }
Fixed DegreesToRadians(Fixed a) { return FixedMul(a, kFixedRadPerDeg); }

Fixed FixedSqrt(Fixed a) {
  const double d = a.Raw() * static_cast<double>(kFloatFixedUnit);
  // 2.0 gives raw 92681, from 92681.9.
  return Fixed::FromRaw(TruncateToRaw(std::sqrt(d) * 65536.0));
}

Fixed FixedHypot(Fixed a, Fixed b) {
  const double x = static_cast<float>(a.Raw());
  const double y = static_cast<float>(b.Raw());
  // The root is already raw: 196608 and 262144 (3.0, 4.0) give 327680 (5.0).
  return Fixed::FromRaw(TruncateToRaw(std::sqrt(x * x + y * y)));
}

Fixed FixedPow(Fixed a, Fixed b) { return FixedFromReal(std::pow(FixedToReal(a), FixedToReal(b))); }

// ---- Other spellings ----

void FixedSin(const Fixed* a, Fixed* out) { *out = FixedSin(*a); }
void FixedCos(const Fixed* a, Fixed* out) { *out = FixedCos(*a); }
void FixedSqrt(const Fixed* a, Fixed* out) { *out = FixedSqrt(*a); }

void Fixed::SinCos(Fixed* sine, Fixed* cosine) const { FixedSinCos(*this, sine, cosine); }
void Fixed::SinCosDegrees(Fixed* sine, Fixed* cosine) const {
  FixedSinCosDegrees(*this, sine, cosine);
}
Fixed Fixed::Sqrt() const { return FixedSqrt(*this); }
void Fixed::SetAtan2(Fixed y, Fixed x) { *this = FixedAtan2(y, x); }
void Fixed::SetAtan2Degrees(Fixed y, Fixed x) { *this = FixedAtan2Degrees(y, x); }

}  // namespace norv
