// Random parameter blocks and directions against a reference written here from exact integer
// arithmetic (64-bit products, which hold every product and sum here exactly, and floor shifts) and
// the C library's sine and cosine, compared as the 20 raw bytes the host gets back.
#include <cmath>
#include <cstdint>
#include <random>

#include "tests/skyfill/skyfill_host.h"

namespace norv::skyfill_test {
namespace {

std::int32_t Low32(std::int64_t v) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(v)));
}
std::int32_t Negate(std::int32_t v) { return Low32(-static_cast<std::int64_t>(v)); }
// a × b / 65536 rounded toward minus infinity, wrapped to 32 bits.
std::int32_t MulFloor(std::int32_t a, std::int32_t b) { return Low32((std::int64_t{a} * b) >> 16); }
// x × 65536 rounded half away from zero (add or subtract one half, then truncate).
std::int32_t HalfAway(double x) {
  const double scaled = x * 65536.0;
  return Low32(static_cast<std::int64_t>(x > 0 ? scaled + 0.5 : scaled - 0.5));
}

// The raw 16.16 value of pi / 180 by which degrees become radians.
constexpr std::int32_t kRadiansPerDegree = 1144;

struct Sun {
  std::int32_t x, y, z;  // towards the sun
  std::int32_t edge;     // cosine of half the diameter
};

Sun Derive(const BackgroundParameters& b) {
  const double azimuth = MulFloor(Negate(b.sunAzimuth), kRadiansPerDegree) / 65536.0;
  const double half = MulFloor(b.sunDiameter >> 1, kRadiansPerDegree) / 65536.0;
  return {HalfAway(std::sin(azimuth)), HalfAway(std::cos(azimuth)), 0, HalfAway(std::cos(half))};
}

enum Outcome { kGround, kSunDisc, kSunward, kFarSide, kOverflow, kOutcomes };

struct Answer {
  Colour colour;
  Outcome outcome;
};

Answer Expected(const BackgroundParameters& b, const Sun& s, const Point3& p,
                const Colour& before) {
  // Each product is at most 2^47 in magnitude (the sun components are at most 1.0).
  const std::int64_t exact =
      std::int64_t{p.x} * s.x + std::int64_t{p.y} * s.y + std::int64_t{p.z} * s.z;
  const std::int64_t limit = std::int64_t{1} << 47;
  const bool fits = exact >= -limit && exact < limit;
  const std::int32_t d = fits ? static_cast<std::int32_t>(exact >> 16) : 0;
  if (p.z < 0) return {b.groundColour, kGround};
  if (d > s.edge) return {b.sunColour, kSunDisc};
  const bool sunward = d > 0;
  const std::int32_t weight = Low32(std::int64_t{65536} + (sunward ? -std::int64_t{d} : d));
  const Colour& other = sunward ? b.sunwardColour : b.awayColour;
  const auto channel = [&](std::int32_t zenith, std::int32_t far) {
    return Low32(std::int64_t{MulFloor(zenith, weight)} + MulFloor(sunward ? far : Negate(far), d));
  };
  const Colour& z = b.zenithColour;
  const Colour blended = {0, channel(z.red, other.red), channel(z.green, other.green),
                          channel(z.blue, other.blue), before.reserved};
  return {blended, !fits ? kOverflow : sunward ? kSunward : kFarSide};
}

class Random {
 public:
  explicit Random(std::uint64_t seed) : engine_(seed) {}
  std::int32_t Any() { return static_cast<std::int32_t>(engine_()); }
  std::int32_t Between(std::int32_t low, std::int32_t high) {
    return std::uniform_int_distribution<std::int32_t>(low, high)(engine_);
  }
  bool OneIn(int n) { return Between(0, n - 1) == 0; }

  Colour AnyColour() {
    if (OneIn(2)) return {Any(), Any(), Any(), Any(), static_cast<std::uint32_t>(Any())};
    return {Any(), Between(-0x20000, 0x20000), Between(-0x20000, 0x20000),
            Between(-0x20000, 0x20000), static_cast<std::uint32_t>(Any())};
  }

  BackgroundParameters AnyBlock() {
    constexpr std::int32_t kDegree = 0x10000;
    BackgroundParameters b;
    b.sunColour = AnyColour();
    switch (Between(0, 3)) {
      case 0:
        b.sunDiameter = Any();
        break;
      case 1:
        b.sunDiameter = Between(-4 * kDegree, 20 * kDegree);
        break;
      case 2:
        b.sunDiameter = Between(-3, 3);
        break;
      default:
        b.sunDiameter = Between(170 * kDegree, 400 * kDegree);
        break;
    }
    switch (Between(0, 2)) {
      case 0:
        b.sunAzimuth = Any();
        break;
      case 1:
        b.sunAzimuth = Between(-720 * kDegree, 720 * kDegree);
        break;
      default:
        b.sunAzimuth = Between(-4, 4) * 90 * kDegree + Between(-2, 2);
        break;
    }
    b.zenithColour = AnyColour();
    b.sunwardColour = AnyColour();
    b.awayColour = AnyColour();
    b.groundColour = AnyColour();
    return b;
  }

  // Directions of every kind: about unit length, anywhere (dot products that overflow), around
  // the edge of the sun disc, on and just below the horizon, and at the overflow limit.
  Point3 AnyDirection(const Sun& s) {
    constexpr std::int32_t kUnit = 0x10000;
    switch (Between(0, 5)) {
      case 0:
        return {Between(-2 * kUnit, 2 * kUnit), Between(-2 * kUnit, 2 * kUnit),
                Between(-kUnit, kUnit)};
      case 1:
        return {Any(), Any(), Any()};
      case 2: {
        // d lands within a few units of the edge cosine.
        return {s.x + Between(-3, 3), s.y + Between(-3, 3), Between(0, 4)};
      }
      case 3:
        return {Between(-kUnit, kUnit), Between(-kUnit, kUnit), Between(-1, 0)};
      case 4: {
        const std::int32_t big = OneIn(2) ? INT32_MIN + Between(0, 3) : INT32_MAX - Between(0, 3);
        return OneIn(2) ? Point3{Any(), big, Between(0, kUnit)}
                        : Point3{big, Between(-kUnit, kUnit), Between(0, kUnit)};
      }
      default: {
        // A multiple of the sun direction: long directions on either side.
        const std::int32_t k = Between(-20000, 20000);
        return {Low32(std::int64_t{s.x} * k / 4), Low32(std::int64_t{s.y} * k / 4), Between(0, 3)};
      }
    }
  }

 private:
  std::mt19937_64 engine_;
};

using SkyfillReference = SkyfillHost;

// Each round writes a new block: a few directions are answered before ParametersChanged (new
// colours, old sun), the rest after it, and now and then by a clone that must answer alike.
TEST_F(SkyfillReference, RandomBlocksAndDirections) {
  constexpr std::uint64_t kSeed = 0x5EED5C1F;
  Random random(kSeed);
  void* object = NewObject();
  Sun sun = Derive(*Block(object));
  int counts[kOutcomes] = {};
  int failures = 0;
  const auto check = [&](void* target, const BackgroundParameters& b, const Sun& s, int round) {
    const Point3 p = random.AnyDirection(s);
    const Colour before = random.AnyColour();
    const Answer expected = Expected(b, s, p, before);
    ++counts[expected.outcome];
    const Colour got = EvaluateOver(target, p, before);
    if (!SameBytes(got, expected.colour) && ++failures <= 10) {
      ADD_FAILURE() << "seed " << kSeed << " round " << round << " direction (" << p.x << ", "
                    << p.y << ", " << p.z << ") azimuth " << b.sunAzimuth << " diameter "
                    << b.sunDiameter << ": got " << Show(got) << ", expected "
                    << Show(expected.colour);
    }
  };
  for (int round = 0; round < 400; ++round) {
    const BackgroundParameters b = random.AnyBlock();
    *Block(object) = b;
    for (int i = 0; i < 20; ++i) check(object, b, sun, round);
    ASSERT_EQ(ParametersChanged(object), NORV_S_OK);
    sun = Derive(b);
    for (int i = 0; i < 200; ++i) check(object, b, sun, round);
    if (round % 40 == 0) {
      void* clone = Clone(object);
      ASSERT_NE(clone, nullptr);
      for (int i = 0; i < 50; ++i) check(clone, b, sun, round);
      EXPECT_EQ(Release(clone), 0u);
    }
  }
  EXPECT_EQ(Release(object), 0u);
  // Every path was taken often enough to matter.
  for (int outcome = 0; outcome < kOutcomes; ++outcome) {
    EXPECT_GT(counts[outcome], 1000) << "outcome " << outcome;
  }
}

// The reference itself against values worked out by hand, so that it cannot drift unnoticed.
TEST(SkyfillReferenceModel, KnownValues) {
  BackgroundParameters b = {};
  b.sunAzimuth = 180 << 16;
  b.sunDiameter = 0x8000;
  const Sun s = Derive(b);
  EXPECT_EQ(s.x, 33);
  EXPECT_EQ(s.y, -65536);
  EXPECT_EQ(s.edge, 65535);
  b.sunAzimuth = 90 << 16;
  EXPECT_EQ(Derive(b).y, -16);
  EXPECT_EQ(MulFloor(-1, 1), -1);
  EXPECT_EQ(MulFloor(256 << 16, 128 << 16), INT32_MIN);
  EXPECT_EQ(HalfAway(2.5 / 65536), 3);
  EXPECT_EQ(HalfAway(-2.5 / 65536), -3);
}

}  // namespace
}  // namespace norv::skyfill_test
