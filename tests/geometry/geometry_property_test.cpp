// The geometry primitives on seeded random input against exact references computed here with
// 128-bit integers, independently of the toolkit's own word arithmetic.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <utility>

#include <norv/geometry/crossing.h>
#include <norv/geometry/curve.h>
#include <norv/geometry/vec.h>
#include "raw_values.h"
#include "tests/support/int128.h"

namespace norv {
namespace {

using test::R;

using i128 = test::Int128;
constexpr int kCases = 40000;

// Raw values of every magnitude: a random word shifted right by a random count, with the extreme
// and boundary values now and then.
class RawSource {
 public:
  explicit RawSource(std::uint64_t seed) : rng_(seed) {}

  std::int32_t Next() {
    const std::uint64_t r = rng_();
    if ((r & 15) == 0) {
      static constexpr std::int32_t kEdges[] = {
          0, 1, -1, 0xFFFF, 0x10000, -0x10000, 0x1FFFF, INT32_MAX, INT32_MIN, -INT32_MAX};
      return kEdges[(r >> 8) % std::size(kEdges)];
    }
    return static_cast<std::int32_t>(r >> 32) >> ((r >> 4) % 32);
  }
  // A raw value in -limit..limit.
  std::int32_t Within(std::int32_t limit) {
    return static_cast<std::int32_t>(rng_() % (2 * static_cast<std::uint64_t>(limit) + 1)) - limit;
  }
  std::uint64_t Bits() { return rng_(); }

  Vec2 NextVec2() { return Vec2(R(Next()), R(Next())); }
  Vec3 NextVec3() { return Vec3(R(Next()), R(Next()), R(Next())); }

 private:
  std::mt19937_64 rng_;
};

i128 P(Fixed a, Fixed b) { return i128{a.Raw()} * b.Raw(); }

// An exact sum reduced modulo 2^64, as the 64-bit pattern a Wide holds.
std::int64_t Wrap64(i128 v) { return static_cast<std::int64_t>(static_cast<std::uint64_t>(v)); }

// The exact sum narrowed: floor(sum / 2^16) when the sum lies in -2^47..2^47-1, otherwise zero.
std::int32_t Narrowed(i128 sum) {
  const i128 limit = i128{1} << 47;
  if (sum < -limit || sum >= limit) return 0;
  return static_cast<std::int32_t>(sum >> 16);
}

// FixedMul: floor(product / 2^16) reduced modulo 2^32.
std::int32_t Term(Fixed a, Fixed b) {
  return static_cast<std::int32_t>(
      static_cast<std::uint32_t>(static_cast<std::uint64_t>(P(a, b) >> 16)));
}
std::int32_t Difference(std::int32_t a, std::int32_t b) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b));
}

TEST(GeometryProperty, ProductsMatchTheExactReference) {
  RawSource source(0x5EED0001);
  int inRange = 0;
  for (int i = 0; i < kCases; ++i) {
    const Vec2 a2 = source.NextVec2(), b2 = source.NextVec2();
    const Vec3 a3 = source.NextVec3(), b3 = source.NextVec3();

    const i128 dot2 = P(a2.x, b2.x) + P(a2.y, b2.y);
    const i128 dot3 = P(a3.x, b3.x) + P(a3.y, b3.y) + P(a3.z, b3.z);
    ASSERT_EQ(Dot(a2, b2).Raw(), Narrowed(dot2)) << i;
    ASSERT_EQ(Dot(a3, b3).Raw(), Narrowed(dot3)) << i;
    ASSERT_EQ(DotWithHorizontal(a3, b2).Raw(), Narrowed(P(a3.x, b2.x) + P(a3.y, b2.y))) << i;
    inRange += Narrowed(dot3) != 0;

    ASSERT_EQ(Cross(a2, b2).ToInt64(), Wrap64(P(a2.x, b2.y) - P(a2.y, b2.x))) << i;
    const Vec3 c = Cross(a3, b3);
    ASSERT_EQ(c.x.Raw(), Difference(Term(a3.y, b3.z), Term(a3.z, b3.y))) << i;
    ASSERT_EQ(c.y.Raw(), Difference(Term(a3.z, b3.x), Term(a3.x, b3.z))) << i;
    ASSERT_EQ(c.z.Raw(), Difference(Term(a3.x, b3.y), Term(a3.y, b3.x))) << i;

    ASSERT_EQ(a2.LengthSquared().ToInt64(), Wrap64(P(a2.x, a2.x) + P(a2.y, a2.y))) << i;
    ASSERT_EQ(a3.LengthSquared().ToInt64(), Wrap64(P(a3.x, a3.x) + P(a3.y, a3.y) + P(a3.z, a3.z)))
        << i;

    const Fixed f = a3.x;
    ASSERT_EQ(ToWide(f).ToFixed(), f) << i;
  }
  EXPECT_GT(inRange, kCases / 4);  // the narrowing is exercised both ways
  EXPECT_LT(inRange, kCases - kCases / 10);
}

using Point = std::pair<std::int64_t, std::int64_t>;
Point PointOf(const PlaneCurve& c, int k) {
  switch (k) {
    case 0:
      return {c.x0, c.y0};
    case 1:
      return {c.x1, c.y1};
    case 2:
      return {c.x2, c.y2};
    default:
      return {c.x3, c.y3};
  }
}

// The mean rounded toward minus infinity, from the halves and the parity, in 32 bits.
std::int32_t ShiftMean(std::int32_t a, std::int32_t b) { return (a >> 1) + (b >> 1) + (a & b & 1); }

// Both halves against de Casteljau's construction with the shift-and-parity mean; then the shared
// point and the boxes.
TEST(GeometryProperty, SplitHalvesMeetAndStayInsideTheBox) {
  RawSource source(0x5EED0002);
  for (int i = 0; i < kCases; ++i) {
    const std::int32_t degree = 1 + static_cast<std::int32_t>(source.Bits() % 3);
    std::int64_t px[4], py[4];
    for (int k = 0; k < 4; ++k) px[k] = source.Next(), py[k] = source.Next();
    const PlaneCurve curve{degree,
                           static_cast<std::int32_t>(px[0]),
                           static_cast<std::int32_t>(py[0]),
                           static_cast<std::int32_t>(px[1]),
                           static_cast<std::int32_t>(py[1]),
                           static_cast<std::int32_t>(px[2]),
                           static_cast<std::int32_t>(py[2]),
                           static_cast<std::int32_t>(px[3]),
                           static_cast<std::int32_t>(py[3])};

    // Each level averages neighbours; the first and last of each level belong to the halves.
    std::int32_t lx[4][4], ly[4][4];
    for (int k = 0; k <= degree; ++k) {
      lx[0][k] = static_cast<std::int32_t>(px[k]), ly[0][k] = static_cast<std::int32_t>(py[k]);
    }
    for (int level = 1; level <= degree; ++level) {
      for (int k = 0; k + level <= degree; ++k) {
        lx[level][k] = ShiftMean(lx[level - 1][k], lx[level - 1][k + 1]);
        ly[level][k] = ShiftMean(ly[level - 1][k], ly[level - 1][k + 1]);
      }
    }
    const std::int32_t a = source.Next(), b = source.Next();
    ASSERT_EQ(HalfSum(a, b), ShiftMean(a, b)) << a << " " << b;

    PlaneCurve first{}, second{};
    SplitCurve(curve, first, second);
    ASSERT_EQ(first.degree, degree);
    ASSERT_EQ(second.degree, degree);
    for (int k = 0; k <= degree; ++k) {
      ASSERT_EQ(PointOf(first, k), (Point{lx[k][0], ly[k][0]})) << i << " point " << k;
      ASSERT_EQ(PointOf(second, k), (Point{lx[degree - k][k], ly[degree - k][k]}))
          << i << " point " << k;
    }
    for (int k = degree + 1; k <= 3; ++k) {
      ASSERT_EQ(PointOf(first, k), (Point{0, 0})) << i;
      ASSERT_EQ(PointOf(second, k), (Point{0, 0})) << i;
    }
    ASSERT_EQ(PointOf(first, degree), PointOf(second, 0)) << i;

    std::int32_t minX, maxX, minY, maxY;
    CurveBounds(curve, minX, maxX, minY, maxY);
    ASSERT_EQ(minX, *std::min_element(px, px + degree + 1)) << i;
    ASSERT_EQ(minY, *std::min_element(py, py + degree + 1)) << i;
    // The search starts at -2147483647, so -2147483648 never becomes the maximum.
    ASSERT_EQ(maxX, std::max<std::int64_t>(*std::max_element(px, px + degree + 1), -INT32_MAX));
    ASSERT_EQ(maxY, std::max<std::int64_t>(*std::max_element(py, py + degree + 1), -INT32_MAX));
    for (const PlaneCurve* half : {&first, &second}) {
      std::int32_t hMinX, hMaxX, hMinY, hMaxY;
      CurveBounds(*half, hMinX, hMaxX, hMinY, hMaxY);
      ASSERT_GE(hMinX, minX) << i;
      ASSERT_LE(hMaxX, maxX) << i;
      ASSERT_GE(hMinY, minY) << i;
      ASSERT_LE(hMaxY, maxY) << i;
    }
  }
}

// Orientation of c against the directed line a→b, exact.
int Orientation(const Vec3& a, const Vec3& b, const Vec3& c) {
  const i128 v = i128{b.x.Raw() - a.x.Raw()} * (c.y.Raw() - a.y.Raw()) -
                 i128{b.y.Raw() - a.y.Raw()} * (c.x.Raw() - a.x.Raw());
  return (v > 0) - (v < 0);
}

// Closed segments that are not parallel meet exactly when each one's ends lie on opposite sides
// of the other's line, or on it.
bool SegmentsMeet(const HandlePair& h) {
  const i128 directions = i128{h.P1.x.Raw() - h.P0.x.Raw()} * (h.P3.y.Raw() - h.P2.y.Raw()) -
                          i128{h.P1.y.Raw() - h.P0.y.Raw()} * (h.P3.x.Raw() - h.P2.x.Raw());
  if (directions == 0) return false;
  return Orientation(h.P0, h.P1, h.P2) * Orientation(h.P0, h.P1, h.P3) <= 0 &&
         Orientation(h.P2, h.P3, h.P0) * Orientation(h.P2, h.P3, h.P1) <= 0;
}

// Coordinates up to 2^20 raw, so no difference or product wraps. Every other case is drawn from
// a small grid of whole numbers, where touching ends and parallel handles are common.
TEST(GeometryProperty, HandlesCrossAgreesWithOrientations) {
  RawSource source(0x5EED0003);
  int crossing = 0, parallel = 0;
  for (int i = 0; i < kCases; ++i) {
    const bool grid = (i & 1) != 0;
    auto coordinate = [&] {
      return grid ? Fixed::FromInt(static_cast<std::int16_t>(source.Within(3)))
                  : R(source.Within(1 << 20));
    };
    HandlePair pair;
    pair.P0 = Vec3(coordinate(), coordinate(), R(0));
    pair.P1 = Vec3(coordinate(), coordinate(), R(0));
    pair.P2 = Vec3(coordinate(), coordinate(), R(0));
    pair.P3 = Vec3(coordinate(), coordinate(), R(0));

    const bool expected = SegmentsMeet(pair);
    ASSERT_EQ(pair.HandlesCross(), expected)
        << i << ": " << pair.P0.x.Raw() << "," << pair.P0.y.Raw() << " " << pair.P1.x.Raw() << ","
        << pair.P1.y.Raw() << " " << pair.P2.x.Raw() << "," << pair.P2.y.Raw() << " "
        << pair.P3.x.Raw() << "," << pair.P3.y.Raw();
    crossing += expected;
    parallel += pair.det.Sign() == 0;
    // FindCrossing decides the same, except for a det too small to divide by.
    const bool divisible = pair.det.ToInt64() >= (std::int64_t{1} << 16);
    ASSERT_EQ(pair.FindCrossing(), expected && divisible) << i;
  }
  EXPECT_GT(crossing, kCases / 10);
  EXPECT_GT(parallel, kCases / 100);
}

}  // namespace
}  // namespace norv
