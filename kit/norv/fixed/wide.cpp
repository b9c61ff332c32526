#include <norv/fixed/wide.h>

#include <cmath>

#include <norv/fixed/constants.h>
#include <norv/fixed/real.h>

namespace norv {

Fixed WideSqrt(Wide w) {
  // high × 2^32 is exact in double; adding the low word rounds once.
  const double value = static_cast<double>(w.High()) * static_cast<double>(kFloatTwoPow32) +
                       static_cast<double>(w.Low());
  return Fixed::FromRaw(TruncateToRaw(std::sqrt(value)));
}

// The high word scaled by 2^32 and rounded to single precision, plus the low word in double.
static double SingleImage(Wide w) {
  const float high = static_cast<float>(w.High()) * kFloatTwoPow32;
  return static_cast<double>(high) + static_cast<double>(w.Low());
}

Fixed WideRatio(Wide a, Wide b) {
  const double dividend = static_cast<float>(SingleImage(a));
  const double ratio = dividend / SingleImage(b);
  if (InFixedRange(ratio)) return real_detail::RoundInRange(ratio);
  return ratio > 0 ? kFixedMax : kFixedMin;  // a NaN (0 / 0) lands here too
}

std::int32_t DiscriminantRoot(Fixed a, Fixed b, Fixed c, Fixed* root) {
  const Wide d = WideProduct(b, b) - (WideProduct(a, c) << 2);
  const std::int32_t sign = d.Sign();
  if (sign < 0) return -1;
  *root = sign == 0 ? kFixedZero : WideSqrt(d);
  return sign;
}

}  // namespace norv
