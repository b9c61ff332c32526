// Midpoint splits and control-point boxes of plane curves, on exact integer coordinates.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>

#include <norv/geometry/curve.h>

namespace norv {
namespace {

// Filler for coordinates a test expects nobody to touch. No listed input or expected coordinate
// uses this value otherwise, so a stray write or read shows up in the comparison.
constexpr std::int32_t kJunk = 0x5A5A5A5A;

// The nine fields in order, so whole records compare and print readably.
using Fields = std::array<std::int32_t, 9>;
// Reads the members by name, while Curve below fills them by position. The two must agree on the
// order: degree first, then x and y of each point.
Fields FieldsOf(const PlaneCurve& c) {
  return {c.degree, c.x0, c.y0, c.x1, c.y1, c.x2, c.y2, c.x3, c.y3};
}
PlaneCurve Curve(const Fields& f) { return {f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7], f[8]}; }
// The degree is junk too, so a matching degree in a result proves that the split wrote it.
PlaneCurve Junk() { return Curve({kJunk, kJunk, kJunk, kJunk, kJunk, kJunk, kJunk, kJunk, kJunk}); }

// Also pins that HalfSum can be evaluated at compile time; the exact mean 0.5 goes down to 0.
static_assert(HalfSum(-3, 4) == 0);

// Negative odd sums tell the rounding apart from plain integer division: -1 and 0 have the mean
// -0.5, which must give -1, not 0. INT32_MAX and 1 sum to 2^31, which a 32-bit addition cannot
// hold, yet the half is 2^30.
TEST(CurveHalfSum, RoundsTowardMinusInfinityWithoutOverflow) {
  struct Case {
    std::int32_t a, b, half;
  };
  const Case cases[] = {
      {3, 5, 4},
      {-3, -5, -4},
      {-3, 4, 0},
      {-1, 0, -1},
      {7, -7, 0},
      {1, 0, 0},
      {-1, -1, -1},
      {INT32_MAX, INT32_MAX, INT32_MAX},
      {INT32_MIN, INT32_MIN, INT32_MIN},
      {INT32_MAX, INT32_MIN, -1},
      {INT32_MAX, INT32_MAX - 1, INT32_MAX - 1},
      {INT32_MIN, INT32_MIN + 1, INT32_MIN},
      {INT32_MAX, 1, 0x40000000},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(HalfSum(c.a, c.b), c.half) << c.a << " " << c.b;
    EXPECT_EQ(HalfSum(c.b, c.a), c.half) << c.b << " " << c.a;
  }
}

// Every averaging level rounds down by itself, and the losses add up. In the odd cubic, x runs 1,
// 4, 7, 10: the first level gives 2, 5, 8, the next 3, 6, and the last 4, although the exact
// midpoint is 5.5. Rounding once at the end would fail here.
TEST(CurveSplit, HalvesOfEachDegree) {
  struct Case {
    const char* name;
    Fields source, first, second;
  };
  // Points beyond the degree hold junk in the source and must stay junk in both halves.
  const std::int32_t J = kJunk;
  const Case cases[] = {
      {"cubic, even",
       {3, 0, 0, 0, 8, 8, 8, 8, 0},
       {3, 0, 0, 0, 4, 2, 6, 4, 6},
       {3, 4, 6, 6, 6, 8, 4, 8, 0}},
      {"cubic, odd",
       {3, 1, 3, 4, -2, 7, 7, 10, 1},
       {3, 1, 3, 2, 0, 3, 1, 4, 2},
       {3, 4, 2, 6, 3, 8, 4, 10, 1}},
      {"quadratic",
       {2, 0, 0, 4, 8, 8, 0, J, J},
       {2, 0, 0, 2, 4, 4, 4, J, J},
       {2, 4, 4, 6, 4, 8, 0, J, J}},
      {"quadratic, odd and negative",
       {2, -3, 5, 0, -1, 7, 2, J, J},
       {2, -3, 5, -2, 2, 0, 1, J, J},
       {2, 0, 1, 3, 0, 7, 2, J, J}},
      {"line",
       {1, 1, 1, 2, 2, J, J, J, J},
       {1, 1, 1, 1, 1, J, J, J, J},
       {1, 1, 1, 2, 2, J, J, J, J}},
      {"line at the extremes",
       {1, INT32_MIN, INT32_MAX, INT32_MAX, INT32_MAX, J, J, J, J},
       {1, INT32_MIN, INT32_MAX, -1, INT32_MAX, J, J, J, J},
       {1, -1, INT32_MAX, INT32_MAX, INT32_MAX, J, J, J, J}},
  };
  for (const Case& c : cases) {
    PlaneCurve first = Junk(), second = Junk();
    SplitCurve(Curve(c.source), first, second);
    EXPECT_EQ(FieldsOf(first), c.first) << c.name;
    EXPECT_EQ(FieldsOf(second), c.second) << c.name;
  }
}

TEST(CurveSplit, PointsBeyondTheDegreeAreNotRead) {
  for (std::int32_t degree = 1; degree <= 2; ++degree) {
    PlaneCurve a = Curve({degree, 1, 2, 3, 4, 5, 6, 7, 8});
    PlaneCurve b = a;
    // A quadratic still ends at point 2, so only a line may have that point changed. Degree 3 is
    // not in the loop because it uses all four points.
    if (degree == 1) b.x2 = b.y2 = -99;
    b.x3 = b.y3 = -99;
    // All four outputs start from the same junk, so fields the split leaves alone compare equal
    // and only an influence of the changed inputs can make a difference.
    PlaneCurve firstA = Junk(), secondA = Junk(), firstB = Junk(), secondB = Junk();
    SplitCurve(a, firstA, secondA);
    SplitCurve(b, firstB, secondB);
    EXPECT_EQ(FieldsOf(firstA), FieldsOf(firstB)) << degree;
    EXPECT_EQ(FieldsOf(secondA), FieldsOf(secondB)) << degree;
  }
}

TEST(CurveSplit, NoCurveWritesOnlyTheDegrees) {
  // 0 and 4 are the nearest values outside the valid degrees 1 to 3.
  for (std::int32_t degree : {0, 4, -1, INT32_MIN}) {
    PlaneCurve first = Junk(), second = Junk();
    SplitCurve(Curve({degree, 1, 2, 3, 4, 5, 6, 7, 8}), first, second);
    const Fields expected = {degree, kJunk, kJunk, kJunk, kJunk, kJunk, kJunk, kJunk, kJunk};
    EXPECT_EQ(FieldsOf(first), expected) << degree;
    EXPECT_EQ(FieldsOf(second), expected) << degree;
  }
}

// The box encloses control points, not the curve itself, so inner points count in full. Without a
// valid degree the starting values remain, giving an inverted box whose minimum exceeds its
// maximum.
TEST(CurveBounds, BoxOfTheControlPointsUpToTheDegree) {
  struct Case {
    const char* name;
    Fields curve;
    std::array<std::int32_t, 4> box;  // minX, maxX, minY, maxY
  };
  const std::int32_t J = kJunk;
  const Case cases[] = {
      {"quadratic", {2, 5, -1, -3, 7, 2, 2, J, J}, {-3, 5, -1, 7}},
      {"cubic, extremes at the end point", {3, 0, 0, 1, 1, 2, 2, -9, 9}, {-9, 2, 0, 9}},
      {"cubic, extremes inside", {3, 0, 0, 10, -4, -6, 12, 3, 3}, {-6, 10, -4, 12}},
      {"line", {1, 4, -4, -2, 6, J, J, J, J}, {-2, 4, -4, 6}},
      {"single point", {1, 7, -7, 7, -7, J, J, J, J}, {7, 7, -7, -7}},
      {"no curve", {0, 1, 2, 3, 4, 5, 6, 7, 8}, {INT32_MAX, -INT32_MAX, INT32_MAX, -INT32_MAX}},
      {"degree 4", {4, 1, 2, 3, 4, 5, 6, 7, 8}, {INT32_MAX, -INT32_MAX, INT32_MAX, -INT32_MAX}},
      // -2147483648 lies below the starting maximum, so it never raises it.
      {"line at x = -2147483648",
       {1, INT32_MIN, 0, INT32_MIN, 5, J, J, J, J},
       {INT32_MIN, -INT32_MAX, 0, 5}},
      {"line at the top",
       {1, INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX, J, J, J, J},
       {INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX}},
  };
  for (const Case& c : cases) {
    // No case expects these starting values, so an output left unwritten fails, even for an
    // invalid degree.
    std::int32_t minX = 1, maxX = 2, minY = 3, maxY = 4;
    CurveBounds(Curve(c.curve), minX, maxX, minY, maxY);
    // The extra parentheses keep the macro from splitting its argument at the commas.
    EXPECT_EQ((std::array<std::int32_t, 4>{minX, maxX, minY, maxY}), c.box) << c.name;
  }
}

}  // namespace
}  // namespace norv
