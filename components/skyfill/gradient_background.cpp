#include "gradient_background.h"

#include <norv/fixed/constants.h>
#include <norv/fixed/real.h>

namespace norv {

namespace {

constexpr Colour MakeColour(Fixed red, Fixed green, Fixed blue) {
  return Colour{0, red.Raw(), green.Raw(), blue.Raw(), 0};
}

// 153/255, 102/255 and 51/255 by the truncating quotient: raw 0x9999, 0x6666, 0x3333.
constexpr Fixed GroundChannel(std::int16_t numerator) {
  return FixedDiv(Fixed::FromInt(numerator), Fixed::FromInt(255));
}

constexpr BackgroundParameters kDefaults = {
    MakeColour(kFixedOne, kFixedZero, kFixedZero),
    kFixedHalf.Raw(),
    Fixed::FromInt(180).Raw(),
    MakeColour(kFixedZero, kFixedZero, kFixedHalf),
    MakeColour(kFixedOne, kFixedHalf, kFixedZero),
    MakeColour(kFixedZero, kFixedZero, kFixedZero),
    MakeColour(GroundChannel(153), GroundChannel(102), GroundChannel(51)),
};
static_assert(kDefaults.groundColour.red == 0x9999 && kDefaults.groundColour.green == 0x6666 &&
              kDefaults.groundColour.blue == 0x3333);

// Fills `out` with kind 0 and, per channel, zenith × weight + other × d (each product a FixedMul,
// the sum wrapping); `other` is negated channel by channel first when kNegate is set. The
// reserved word is not touched.
template <bool kNegate>
void BlendSky(const Colour& zenith, Fixed weight, const Colour& other, Fixed d, Colour* out) {
  const auto channel = [&](FixedValue zenithChannel, FixedValue otherChannel) {
    const Fixed far = kNegate ? -Fixed::FromRaw(otherChannel) : Fixed::FromRaw(otherChannel);
    return (FixedMul(Fixed::FromRaw(zenithChannel), weight) + FixedMul(far, d)).Raw();
  };
  out->kind = 0;
  out->red = channel(zenith.red, other.red);
  out->green = channel(zenith.green, other.green);
  out->blue = channel(zenith.blue, other.blue);
}

}  // namespace

GradientBackground::GradientBackground() : Component(kDefaults) { Recompute(); }

void GradientBackground::CopyStateFrom(const GradientBackground& source) {
  sunDirection_ = source.sunDirection_;
  sunEdgeCosine_ = source.sunEdgeCosine_;
}

void GradientBackground::Recompute() {
  // Azimuth 0 points along +y, 90 along -x: the sun lies towards (sin -a, cos -a, 0).
  Fixed sine, cosine;
  FixedSinCosDegrees(-Fixed::FromRaw(Parameters().sunAzimuth), &sine, &cosine);
  sunDirection_ = Vec3(sine, cosine, kFixedZero);
  Fixed unused;
  FixedSinCosDegrees(Fixed::FromRaw(Parameters().sunDiameter) >> 1, &unused, &sunEdgeCosine_);
}

// Called once for every direction the host samples, so the common paths run straight through:
// the ground test comes first (it needs no dot product), a dot product that overflows and a
// direction inside the sun disc are the rare cases, and the sky needs six products.
Status GradientBackground::EvaluateColour(const Point3* direction, Colour* colour) noexcept {
  if (direction == nullptr || colour == nullptr) return NORV_E_POINTER;
  if (direction->z < 0) {
    *colour = Parameters().groundColour;
    return NORV_S_OK;
  }

  // Dot(direction, sunDirection_): sunDirection_.z is always zero (Recompute sets it, Clone copies
  // it), so the sun is a horizontal vector.
  const Vec3 view(Fixed::FromRaw(direction->x), Fixed::FromRaw(direction->y),
                  Fixed::FromRaw(direction->z));
  const Fixed d = DotWithHorizontal(view, Vec2(sunDirection_.x, sunDirection_.y));

  if (d > sunEdgeCosine_) [[unlikely]] {
    *colour = Parameters().sunColour;
    return NORV_S_OK;
  }
  // 1 - d towards the sun, 1 + d away from it: with d > 0 bounded by the edge cosine and d >=
  // -2^31, neither weight wraps.
  if (d > kFixedZero) {
    BlendSky<false>(Parameters().zenithColour, kFixedOne - d, Parameters().sunwardColour, d,
                    colour);
  } else {
    BlendSky<true>(Parameters().zenithColour, kFixedOne + d, Parameters().awayColour, d, colour);
  }
  return NORV_S_OK;
}

NORV_SERVER_CLASS(GradientBackground);

}  // namespace norv
