// Bit-exact values of the plane and space vectors: component-wise arithmetic, the exact products
// and their narrowing, and the single-precision lengths.
#include <gtest/gtest.h>

#include <cstdint>

#include <norv/geometry/vec.h>
#include "raw_values.h"

namespace norv {
namespace {

using test::F;
using test::R;
using test::Raw2;
using test::Raw3;
using test::Raws;
using test::V;
using test::Words;
using test::WordsOf;

// The products and their narrowing are usable in constant expressions.
static_assert(Dot(V(1.5, -2, 0.25), V(2, 0.5, -4)).Raw() == 65536);
// Raw 65536 times raw 65536 is 2^32, so a plane cross of 1.0 by 1.0 leaves exactly 1 in the high
// word: the high word holds the whole part, the low word the fraction.
static_assert(Cross(V(1, 0), V(0, 1)).High() == 1);
static_assert(Cross(V(1, 0, 0), V(0, 1, 0)) == V(0, 0, 1));
static_assert(V(1, 2, 2).LengthSquared().High() == 9);
static_assert(V(1, 2) * F(0.5) == V(0.5, 1));

// Raw products carry 32 fraction bits, so narrowing drops 16 of them, rounding down, and the
// result must fit in 32 bits. For example 2^47 - 1 becomes 2^31 - 1, the largest raw value, while
// 2^47 would become 2^31 and gives zero instead.
TEST(VecDot, PlaneNarrowsTheExactSumOrGivesZero) {
  struct Case {
    Vec2 a, b;
    std::int32_t raw;
  };
  const Case cases[] = {
      {V(200, 200), V(200, 200), 0},              // 80000.0 does not fit
      {Vec2(R(1), R(0)), Vec2(R(-1), R(0)), -1},  // -2^-32 rounds down, not to zero
      {Vec2(R(1 << 23), R(1)), Vec2(R(1 << 24), R(-1)), INT32_MAX},    // 2^47 - 1, the top
      {Vec2(R(1 << 23), R(0)), Vec2(R(1 << 24), R(0)), 0},             // 2^47, one past it
      {Vec2(R(-(1 << 23)), R(0)), Vec2(R(1 << 24), R(0)), INT32_MIN},  // -2^47, the bottom
      {Vec2(R(-(1 << 23)), R(1)), Vec2(R(1 << 24), R(-1)), 0},         // -2^47 - 1
      // Huge products whose exact sum is small: 2^62 - (2^62 - 2^31) = 2^31, that is 0.5.
      {Vec2(R(INT32_MIN), R(INT32_MIN)), Vec2(R(INT32_MIN), R(INT32_MAX)), 0x8000},
      // 2^62 + 2^62 wraps to -2^63: zero, not a wrapped value.
      {Vec2(R(INT32_MIN), R(INT32_MIN)), Vec2(R(INT32_MIN), R(INT32_MIN)), 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Dot(c.a, c.b).Raw(), c.raw) << c.a.x.Raw() << " " << c.a.y.Raw();
    // The swapped order must agree bit for bit, because the sum is formed exactly before its
    // single rounding.
    EXPECT_EQ(Dot(c.b, c.a).Raw(), c.raw) << c.a.x.Raw() << " " << c.a.y.Raw();
  }
}

// The range check applies to the sum after it has wrapped at 64 bits. Three products of 2^62 wrap
// to -2^62, which is still far outside ±2^47 and therefore gives zero.
TEST(VecDot, SpaceNarrowsTheExactSumOrGivesZero) {
  const Vec3 extreme(R(INT32_MIN), R(INT32_MIN), R(INT32_MIN));
  struct Case {
    Vec3 a, b;
    std::int32_t raw;
  };
  const Case cases[] = {
      {V(1.5, -2, 0.25), V(2, 0.5, -4), 65536},
      {V(1, 2, 3), V(4, -5, 6), 12 * 65536},
      {Vec3(R(1), R(1), R(-3)), Vec3(R(1), R(1), R(1)), -1},  // -2^-32 rounds down
      {V(100, 100, 100), V(100, 100, 100), 30000 * 65536},
      {Vec3(R(1 << 23), R(1), R(0)), Vec3(R(1 << 24), R(-1), R(0)), INT32_MAX},
      {V(128, 0, 0), V(256, 0, 0), 0},  // 32768.0 does not fit
      {extreme, extreme, 0},            // 3 × 2^62 wraps to -2^62
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Dot(c.a, c.b).Raw(), c.raw)
        << c.a.x.Raw() << " " << c.a.y.Raw() << " " << c.a.z.Raw();
  }
}

// The dot product with a horizontal vector is the space dot product with zero height: the height
// of the first vector, however large, takes no part.
TEST(VecDot, WithHorizontalIsTheSpaceDotWithZeroHeight) {
  struct Case {
    Vec3 a;
    Vec2 h;
    std::int32_t raw;
  };
  // The row with 0.6 and 0.8 cancels exactly although neither value is exact in 16.16: F truncates
  // toward zero, so the raw values are 39321 and 52428 with either sign, and 39321 × 52428 - 52428
  // × 39321 is 0.
  const Case cases[] = {
      {V(1.5, -2, 0.25), V(2, 0.5), 2 * 65536},
      {V(0.6, 0.8, 7), V(0.8, -0.6), 0},
      {Vec3(R(1), R(0), R(INT32_MIN)), Vec2(R(-1), R(0)), -1},  // -2^-32 rounds down
      {Vec3(R(1 << 23), R(1), R(INT32_MAX)), Vec2(R(1 << 24), R(-1)), INT32_MAX},  // 2^47 - 1
      {Vec3(R(1 << 23), R(0), R(5)), Vec2(R(1 << 24), R(0)), 0},                   // 2^47
      {Vec3(R(-(1 << 23)), R(0), R(5)), Vec2(R(1 << 24), R(0)), INT32_MIN},        // -2^47
      {Vec3(R(INT32_MIN), R(INT32_MIN), R(1)), Vec2(R(INT32_MIN), R(INT32_MAX)), 0x8000},
      {Vec3(R(INT32_MIN), R(INT32_MIN), R(1)), Vec2(R(INT32_MIN), R(INT32_MIN)), 0},  // wraps
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DotWithHorizontal(c.a, c.h).Raw(), c.raw) << c.a.x.Raw() << " " << c.a.y.Raw();
    // The same expected value is checked through the space dot product, which ties the two
    // functions together even where the sum rounds, wraps or falls out of range.
    EXPECT_EQ(Dot(c.a, Vec3(c.h.x, c.h.y, kFixedZero)).Raw(), c.raw) << c.a.x.Raw();
  }
}

TEST(VecCross, PlaneIsExactAndAntisymmetric) {
  struct Case {
    Vec2 a, b;
    Words cross;  // of a × b; b × a is its negation
  };
  const Case cases[] = {
      {V(1, 0), V(0, 1), {1, 0}},
      {Vec2(R(1), R(0)), Vec2(R(0), R(1)), {0, 1}},  // 2^-32, kept exactly
      {V(3, 4), V(6, 8), {0, 0}},                    // parallel
      {V(1.5, -2), V(0.25, 4), {6, 0x80000000u}},    // 6.5
      // The largest magnitude, 2^62 + 2^62 - 2^31, still fits: the plane cross never wraps.
      {Vec2(R(INT32_MIN), R(INT32_MAX)),
       Vec2(R(INT32_MIN), R(INT32_MIN)),
       {0x7FFFFFFF, 0x80000000u}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(WordsOf(Cross(c.a, c.b)), c.cross) << c.a.x.Raw() << " " << c.a.y.Raw();
    // The reversed product is derived from the listed words instead of being listed too. Negating
    // 6.5, held as {6, 0x80000000}, gives {-7, 0x80000000}, since the low word is an unsigned
    // fraction added to the high word.
    EXPECT_EQ(WordsOf(Cross(c.b, c.a)), WordsOf(-Wide::FromWords(c.cross.first, c.cross.second)));
  }
}

// Unlike the plane cross, the space cross yields 16.16 components, so every product is narrowed on
// its own and the rounding errors can show in the difference. It also wraps where the dot product
// would answer zero: 32768.0 comes out as -32768.0 here.
TEST(VecCross, SpaceRoundsEachTermBeforeTheDifference) {
  struct Case {
    Vec3 a, b;
    Raw3 cross;
  };
  const Case cases[] = {
      {V(1, 0, 0), V(0, 1, 0), {0, 0, 65536}},
      {V(0, 1, 0), V(1, 0, 0), {0, 0, -65536}},
      {V(0, 1, 0), V(0, 0, 1), {65536, 0, 0}},
      {V(0, 0, 1), V(1, 0, 0), {0, 65536, 0}},
      {V(1, 2, 3), V(4, 5, 6), {-3 * 65536, 6 * 65536, -3 * 65536}},
      // z = FixedMul(1, 1) - FixedMul(1, -1) = 0 - (-1): the exact 2^-31 would round to 0.
      {Vec3(R(1), R(1), R(0)), Vec3(R(-1), R(1), R(0)), {0, 0, 1}},
      // 256.0 × 128.0 wraps to -32768.0.
      {V(256, 0, 0), V(0, 128, 0), {0, 0, INT32_MIN}},
  };
  for (const Case& c : cases) EXPECT_EQ(Raws(Cross(c.a, c.b)), c.cross);
}

TEST(VecLength, SquaredIsExactAndWraps) {
  EXPECT_EQ(WordsOf(V(1, 2, 2).LengthSquared()), (Words{9, 0}));
  EXPECT_EQ(WordsOf(V(3, 4).LengthSquared()), (Words{25, 0}));
  // Each square of one raw unit is 2^-32, the lowest bit of the low word, so the sum of two is 2
  // with nothing rounded away.
  EXPECT_EQ(WordsOf(Vec2(R(1), R(-1)).LengthSquared()), (Words{0, 2}));
  // Both components -32768.0: 2^62 + 2^62 wraps to -2^63.
  EXPECT_EQ(WordsOf(Vec2(R(INT32_MIN), R(INT32_MIN)).LengthSquared()), (Words{INT32_MIN, 0}));
  // These two lines bracket the point where three equal squares pass 2^31 in the high word: 3 ×
  // 26756^2 is 2147650608, above 2147483648, so the sign flips, while 3 × 26754^2 is 2147329548
  // and still fits.
  EXPECT_EQ(V(26756, 26756, 26756).LengthSquared().Sign(), -1);
  EXPECT_EQ(V(26754, 26754, 26754).LengthSquared().Sign(), 1);
}

TEST(VecLength, ThroughSinglePrecisionTruncated) {
  EXPECT_EQ(V(3, 4).Length().Raw(), 327680);
  EXPECT_EQ(Vec2(R(1), R(1)).Length().Raw(), 1);  // 1.414 truncated
  EXPECT_EQ(V(1, 2, 2).Length().Raw(), 196608);
  EXPECT_EQ(Vec3(R(3), R(-4), R(12)).Length().Raw(), 13);
  // The component 16777217 rounds to 16777216 in single precision.
  EXPECT_EQ(Vec2(R(16777217), R(0)).Length().Raw(), 16777216);
  // The expected 405832264 is not a multiple of 32, the spacing of single-precision values between
  // 2^28 and 2^29. The root must therefore not be rounded to single precision before it is
  // truncated.
  EXPECT_EQ(Vec2(R(0x12345678), R(0x0FEDCBA9)).Length().Raw(), 405832264);
  // 46340.95 is beyond 32768.0: only the low 32 bits of the truncated root remain.
  EXPECT_EQ(Vec2(R(INT32_MIN), R(INT32_MIN)).Length().Raw(), -1257966797);
  EXPECT_EQ(Vec3(R(0), R(0), R(0)).Length().Raw(), 0);
}

TEST(VecNormalize, IntoDestinationReturnsTheSinglePrecisionLength) {
  {
    // The destination starts with nonzero junk so that a component left unwritten would show.
    Vec2 unit(R(7), R(7));
    EXPECT_EQ(V(3, 4).NormalizeInto(unit).Raw(), 327680);
    // The exact units are 39321.6 and 52428.8 raw, and both are truncated.
    EXPECT_EQ(Raws(unit), (Raw2{39321, 52428}));
  }
  {
    Vec3 unit(R(7), R(7), R(7));
    EXPECT_EQ(V(-2, 0, 0).NormalizeInto(unit).Raw(), 131072);
    EXPECT_EQ(Raws(unit), (Raw3{-65536, 0, 0}));
  }
  struct Case2 {
    Vec2 v;
    Raw2 unit;
    std::int32_t length;
  };
  // The unit is not the vector divided by the returned length: for raw (1, 1) that length is
  // truncated to 1, which would give 65536 instead of 46340. Negative components truncate toward
  // zero, so -46340.95 becomes -46340, not -46341. For the largest vector the single-precision
  // root is 3037000448, whose low 32 bits read as -1257966848.
  const Case2 plane[] = {
      {Vec2(R(1), R(1)), {46340, 46340}, 1},
      // Above 256.0 the single-precision length loses raw units that Length keeps.
      {Vec2(R(0x12345678), R(0x0FEDCBA9)), {49320, 43155}, 405832256},
      {Vec2(R(INT32_MIN), R(INT32_MIN)), {-46340, -46340}, -1257966848},
      {V(0, 0), {0, 0}, 0},
  };
  for (const Case2& c : plane) {
    Vec2 unit(R(7), R(7));
    // A zero vector returns length 0 and must still overwrite the destination with zeros, not
    // leave the 7s in place.
    EXPECT_EQ(c.v.NormalizeInto(unit).Raw(), c.length);
    EXPECT_EQ(Raws(unit), c.unit);
  }
  struct Case3 {
    Vec3 v;
    Raw3 unit;
    std::int32_t length;
  };
  const Case3 space[] = {
      {V(1, 2, 2), {21845, 43690, 43690}, 196608},
      {Vec3(R(3), R(-4), R(12)), {15123, -20164, 60494}, 13},
      {Vec3(R(-123456789), R(98765432), R(5555555)), {-51143, 40914, 2301}, 158199408},
      {V(0, 0, 0), {0, 0, 0}, 0},
  };
  for (const Case3& c : space) {
    Vec3 unit(R(7), R(7), R(7));
    EXPECT_EQ(c.v.NormalizeInto(unit).Raw(), c.length);
    EXPECT_EQ(Raws(unit), c.unit);
  }
}

TEST(VecNormalize, InPlaceAndIntoSelf) {
  Vec2 a = V(3, 4);
  a.Normalize();
  EXPECT_EQ(Raws(a), (Raw2{39321, 52428}));
  Vec3 b = V(-2, 0, 0);
  b.Normalize();
  EXPECT_EQ(Raws(b), (Raw3{-65536, 0, 0}));
  Vec3 c(R(3), R(-4), R(12));
  // Source and destination are the same object, so the results must still follow from the original
  // components even though writing them replaces the input.
  EXPECT_EQ(c.NormalizeInto(c).Raw(), 13);
  EXPECT_EQ(Raws(c), (Raw3{15123, -20164, 60494}));

  // Normalizing in place offers no length to test, so a caller sees a zero vector only by its
  // staying zero.
  Vec2 zero2 = V(0, 0);
  zero2.Normalize();
  EXPECT_EQ(Raws(zero2), (Raw2{0, 0}));
  Vec3 zero3 = V(0, 0, 0);
  zero3.Normalize();
  EXPECT_EQ(Raws(zero3), (Raw3{0, 0, 0}));
}

TEST(VecScale, ProductsAndClampedQuotients) {
  EXPECT_EQ(Raws(V(1.5, -2, 3) * F(2)), (Raw3{3 * 65536, -4 * 65536, 6 * 65536}));
  // FixedMul rounds toward minus infinity and wraps.
  EXPECT_EQ(Raws(Vec2(R(-1), R(1)) * F(0.5)), (Raw2{-1, 0}));
  // Both components end at INT32_MIN for different reasons: 256 × 128 is 32768.0 and wraps, while
  // -256 × 128 is -32768.0 and fits exactly.
  EXPECT_EQ(Raws(V(256, -256) * F(128)), (Raw2{INT32_MIN, INT32_MIN}));
  EXPECT_EQ(Raws(V(1, -3) / F(2)), (Raw2{32768, -98304}));
  // Dividing by zero does not trap. A nonzero component gives 32767.0 in magnitude with the sign
  // opposite to its own, and a zero component stays zero.
  EXPECT_EQ(Raws(V(1, -1, 0) / F(0)), (Raw3{-0x7FFF0000, 0x7FFF0000, 0}));
  // Quotients clamp where products wrap: 16384 / 0.5 would be 32768.0 and is held at 32767.0,
  // while 16383 / 0.5 is 32766.0 and passes unchanged.
  EXPECT_EQ(Raws(V(16384, 16383, 1) / F(0.5)), (Raw3{0x7FFF0000, 32766 * 65536, 131072}));
}

// The difference decides what a chained assignment changes. In space both steps act on the vector
// itself, so 1 becomes 2 and then 4.
TEST(VecScale, SpaceReturnsItselfPlaneReturnsACopy) {
  Vec3 a = V(1, 2, 3);
  (a *= F(2)) *= F(2);
  EXPECT_EQ(Raws(a), (Raw3{4 * 65536, 8 * 65536, 12 * 65536}));
  (a /= F(2)) /= F(2);
  EXPECT_EQ(Raws(a), (Raw3{65536, 2 * 65536, 3 * 65536}));
  EXPECT_EQ(&(a *= F(1)), &a);

  Vec2 b = V(1, 2);
  // The second step doubles only the returned copy, so b stops at (2, 4) and the copy reaches (4,
  // 8). Code that chains on a plane vector must use the result, not the variable.
  const Vec2 scaled = (b *= F(2)) *= F(2);
  EXPECT_EQ(Raws(b), (Raw2{2 * 65536, 4 * 65536}));
  EXPECT_EQ(Raws(scaled), (Raw2{4 * 65536, 8 * 65536}));
  (b /= F(2)) /= F(2);
  EXPECT_EQ(Raws(b), (Raw2{65536, 2 * 65536}));
}

TEST(VecComponents, AdditiveOperationsWrap) {
  Vec3 a(R(INT32_MAX), R(-5), R(INT32_MIN));
  a += Vec3(R(1), R(2), R(-1));
  EXPECT_EQ(Raws(a), (Raw3{INT32_MIN, -3, INT32_MAX}));
  // Subtracting the same vector restores the start, which holds only if both directions wrap
  // modulo 2^32 instead of clamping.
  a -= Vec3(R(1), R(2), R(-1));
  EXPECT_EQ(Raws(a), (Raw3{INT32_MAX, -5, INT32_MIN}));
  EXPECT_EQ(Raws(-a), (Raw3{-INT32_MAX, 5, INT32_MIN}));  // -(-32768.0) stays
  EXPECT_EQ(Raws(Vec2(R(INT32_MAX), R(1)) + Vec2(R(1), R(2))), (Raw2{INT32_MIN, 3}));
  EXPECT_EQ(Raws(Vec2(R(INT32_MIN), R(1)) - Vec2(R(1), R(2))), (Raw2{INT32_MAX, -1}));
  EXPECT_EQ(Raws(-Vec2(R(INT32_MIN), R(1))), (Raw2{INT32_MIN, -1}));
  EXPECT_EQ(Raws(Vec3(R(1), R(2), R(3)) - Vec3(R(3), R(2), R(1))), (Raw3{-2, 0, 2}));
}

TEST(VecComponents, ShiftsAreArithmeticOnEachComponent) {
  const Vec3 a(R(-3), R(0x40000001), R(7));
  // A right shift rounds down, so -3 becomes -2, not -1. A left shift drops the bits pushed out
  // and may change the sign: 0x40000001 becomes 0x80000002.
  EXPECT_EQ(Raws(a >> 1), (Raw3{-2, 0x20000000, 3}));
  EXPECT_EQ(Raws(a << 1), (Raw3{-6, INT32_MIN + 2, 14}));
  EXPECT_EQ(Raws(a >> 31), (Raw3{-1, 0, 0}));
  EXPECT_EQ(Raws(a >> 0), Raws(a));
  Vec3 b = a;
  // The compound shifts change the vector itself, and bits lost on the way right do not return: 7
  // goes to 1 and then to 8.
  b >>= 2;
  EXPECT_EQ(Raws(b), (Raw3{-1, 0x10000000, 1}));
  b <<= 3;
  EXPECT_EQ(Raws(b), (Raw3{-8, INT32_MIN, 8}));

  const Vec2 c(R(-3), R(0x40000001));
  EXPECT_EQ(Raws(c >> 1), (Raw2{-2, 0x20000000}));
  EXPECT_EQ(Raws(c << 2), (Raw2{-12, 4}));
  Vec2 d = c;
  d <<= 1;
  EXPECT_EQ(Raws(d), (Raw2{-6, INT32_MIN + 2}));
  // Shifting back does not undo the left shift once a bit has reached the sign: 0x80000002 returns
  // as 0xC0000001, which is -0x3FFFFFFF.
  d >>= 1;
  EXPECT_EQ(Raws(d), (Raw2{-3, -0x3FFFFFFF}));
}

TEST(VecComponents, EqualityAndSubscript) {
  const Vec3 a(R(1), R(2), R(3));
  // One component changes per pass, so an equality that skipped any of them would fail here. The
  // source keeps its values 1, 2, 3, which also fixes the subscript order.
  for (std::int16_t i = 0; i < 3; ++i) {
    Vec3 b = a;
    b[i] = R(-9);
    EXPECT_FALSE(a == b) << i;
    EXPECT_TRUE(a != b) << i;
    EXPECT_EQ(b[i].Raw(), -9);
    EXPECT_EQ(a[i].Raw(), i + 1);
  }
  EXPECT_TRUE(a == Vec3(R(1), R(2), R(3)));
  EXPECT_FALSE(a != Vec3(R(1), R(2), R(3)));

  const Vec2 c(R(1), R(2));
  for (std::int16_t i = 0; i < 2; ++i) {
    Vec2 d = c;
    d[i] = R(-9);
    EXPECT_FALSE(c == d) << i;
    EXPECT_TRUE(c != d) << i;
    EXPECT_EQ(c[i].Raw(), i + 1);
  }
  EXPECT_TRUE(c == Vec2(R(1), R(2)));
}

TEST(VecWide, WideningAndNarrowingRoundTrip) {
  // The values cover both signs, the edges of the 16-bit fraction and the two ends of the range.
  const std::int32_t raws[] = {0,       1,          -1,        0xFFFF,    0x1FFFF,  -0x10000,
                               0x10000, 0x7FFF0000, INT32_MAX, INT32_MIN, 12345678, -87654321};
  for (std::int32_t raw : raws) {
    const Wide w = ToWide(R(raw));
    EXPECT_EQ(w.ToInt64(), std::int64_t{raw} * 65536) << raw;
    EXPECT_EQ(w.ToFixed().Raw(), raw);
  }
  // The high word is the floor and the low word the fraction above it, so 1.5 splits into 1 and
  // half of 2^32.
  EXPECT_EQ(WordsOf(ToWide(F(1.5))), (Words{1, 0x80000000u}));
  EXPECT_EQ(WordsOf(ToWide(F(-1))), (Words{-1, 0}));
  EXPECT_EQ(Wide::FromWords(0x8000, 0).ToFixed().Raw(), 0);  // 32768.0 does not fit
  EXPECT_EQ(Wide::FromWords(0x7FFF, 0xFFFFFFFFu).ToFixed().Raw(), INT32_MAX);
  EXPECT_EQ(Wide::FromWords(-0x8000, 0).ToFixed().Raw(), INT32_MIN);
  // This is 2^-32 below -32768.0. Narrowing rounds down, which takes it out of range and gives
  // zero, whereas 2^-32 below zero rounds to -1.
  EXPECT_EQ(Wide::FromWords(-0x8001, 0xFFFFFFFFu).ToFixed().Raw(), 0);
  EXPECT_EQ(Wide::FromWords(0, 0xFFFF).ToFixed().Raw(), 0);
  EXPECT_EQ(Wide::FromWords(-1, 0xFFFFFFFFu).ToFixed().Raw(), -1);
}

}  // namespace
}  // namespace norv
