// The colour a GradientBackground answers, modelled from its documented rules on the exact
// toolkit model: the sun derived from a parameter block, then the colour of one direction. Shared
// by the reference test and the server's fuzz target.
#pragma once

#include <cstdint>

#include <norv/skyfill.h>

#include "tests/support/toolkit_reference.h"

namespace norv::test::ref {

// What ParametersChanged derives from a block: the direction towards the sun (its z is 0) and the
// cosine of half the disc's diameter.
struct Sun {
  std::int32_t x, y;
  std::int32_t edge;
};

// The 16.16 value of π/180 by which degrees become radians.
inline constexpr std::int32_t kRadiansPerDegree = 0x478;

// The sun towards (sin -azimuth, cos -azimuth, 0).
inline Sun DeriveSun(const BackgroundParameters& p) {
  const std::int32_t turn = Mul(Wrap32(-i128{p.sunAzimuth}), kRadiansPerDegree);
  return {Sin(turn), Cos(turn), Cos(Mul(ShiftRight(p.sunDiameter, 1), kRadiansPerDegree))};
}

// Which rule gave the colour; kOverflow is the sky where the dot product was too large for 16.16.
enum class SkyRule { kGround, kSunDisc, kSunward, kFarSide, kOverflow };
inline constexpr int kSkyRules = 5;

struct SkyAnswer {
  Colour colour;
  SkyRule rule;
};

// The colour seen in `direction` with the block's colours and the sun `sun`, written over a
// record that held `before`.
inline SkyAnswer SkyColour(const BackgroundParameters& p, const Sun& sun, const Point3& direction,
                           const Colour& before) {
  const i128 exact = i128{direction.x} * sun.x + i128{direction.y} * sun.y;
  const std::int32_t d = Narrow(exact);
  if (direction.z < 0) return {p.groundColour, SkyRule::kGround};
  if (d > sun.edge) return {p.sunColour, SkyRule::kSunDisc};
  const bool sunward = d > 0;
  const Colour& other = sunward ? p.sunwardColour : p.awayColour;
  const std::int32_t weight = Wrap32(i128{0x10000} + (sunward ? -i128{d} : i128{d}));
  const auto channel = [&](std::int32_t zenith, std::int32_t far) {
    return Wrap32(i128{Mul(zenith, weight)} + Mul(sunward ? far : Wrap32(-i128{far}), d));
  };
  const Colour& z = p.zenithColour;
  const Colour sky = {0, channel(z.red, other.red), channel(z.green, other.green),
                      channel(z.blue, other.blue), before.reserved};
  const bool fits = exact >= -kTwo47 && exact < kTwo47;
  return {sky, !fits ? SkyRule::kOverflow : sunward ? SkyRule::kSunward : SkyRule::kFarSide};
}

}  // namespace norv::test::ref
