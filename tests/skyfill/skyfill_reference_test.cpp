// Random parameter blocks and directions against the shared sky model (exact integer arithmetic
// and the C library's sine and cosine), compared as the 20 raw bytes the host gets back.
#include <cstdint>
#include <random>

#include "tests/skyfill/skyfill_host.h"
#include "tests/support/sky_reference.h"

namespace norv::skyfill_test {
namespace {

using test::ref::Sun;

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
        // |k × component| stays below 2^31.
        return {s.x * k / 4, s.y * k / 4, Between(0, 3)};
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
  Sun sun = test::ref::DeriveSun(*Block(object));
  int counts[test::ref::kSkyRules] = {};
  int failures = 0;
  const auto check = [&](void* target, const BackgroundParameters& b, const Sun& s, int round) {
    const Point3 p = random.AnyDirection(s);
    const Colour before = random.AnyColour();
    const test::ref::SkyAnswer expected = test::ref::SkyColour(b, s, p, before);
    ++counts[static_cast<int>(expected.rule)];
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
    sun = test::ref::DeriveSun(b);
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
  for (int rule = 0; rule < test::ref::kSkyRules; ++rule) {
    EXPECT_GT(counts[rule], 1000) << "rule " << rule;
  }
}

}  // namespace
}  // namespace norv::skyfill_test
