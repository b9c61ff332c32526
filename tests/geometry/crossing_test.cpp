// Crossings of handle pairs and of plane segments: the decisions, the parameters and depths, and
// exactly which fields a false result leaves behind.
#include <gtest/gtest.h>

#include <cstdint>

#include <norv/fixed/wide.h>
#include <norv/geometry/crossing.h>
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

// Values that no test produces, to show what a call left alone.
constexpr Fixed kUntouched = Fixed::FromRaw(0x13572468);
constexpr Wide kUntouchedWide = Wide::FromWords(0x2468, 0x1357u);

HandlePair Pair(const Vec3& p0, const Vec3& p1, const Vec3& p2, const Vec3& p3) {
  HandlePair pair;
  pair.P0 = p0;
  pair.P1 = p1;
  pair.P2 = p2;
  pair.P3 = p3;
  pair.det = pair.numS = pair.numT = kUntouchedWide;
  pair.s = pair.t = pair.zStart = pair.zEnd = kUntouched;
  return pair;
}

TEST(HandlePairTest, SetFromTangentsPlacesTheHandles) {
  HandlePair pair;
  pair.SetFromTangents(V(1, 2, 3), V(1, 1, 1), V(2, 0, -1), V(5, 5, 5));
  EXPECT_EQ(Raws(pair.P0), Raws(V(1, 2, 3)));
  EXPECT_EQ(Raws(pair.P1), Raws(V(2, 3, 4)));
  EXPECT_EQ(Raws(pair.P2), Raws(V(3, 5, 6)));
  EXPECT_EQ(Raws(pair.P3), Raws(V(5, 5, 5)));
  // The sums wrap like Fixed.
  pair.SetFromTangents(Vec3(R(INT32_MAX), R(0), R(0)), Vec3(R(1), R(0), R(0)),
                       Vec3(R(1), R(0), R(0)), Vec3(R(INT32_MIN), R(0), R(0)));
  EXPECT_EQ(pair.P1.x.Raw(), INT32_MIN);
  EXPECT_EQ(pair.P2.x.Raw(), INT32_MAX);
}

TEST(HandlePairTest, CrossingParametersAndDepths) {
  struct Case {
    const char* name;
    Vec3 p0, p1, p2, p3;
    std::int32_t s, t, zStart, zEnd;  // raw
  };
  const Case cases[] = {
      {"halfway on both", V(0, 0, 0), V(2, 0, 4), V(1, -1, 10), V(1, 1, 20), 32768, 32768,
       F(2).Raw(), F(15).Raw()},
      {"three quarters and one quarter", V(0, 0, 0), V(4, 0, 8), V(3, -1, 0), V(3, 3, -8), 49152,
       16384, F(6).Raw(), F(-2).Raw()},
      {"halfway, positive det", V(0, 0, 0), V(2, 0, 4), V(1, 1, 20), V(1, -1, 10), 32768, 32768,
       F(2).Raw(), F(15).Raw()},
      {"touching ends", V(0, 0, 1), V(2, 0, 5), V(2, 0, -3), V(2, 2, 7), 65536, 0, F(5).Raw(),
       F(-3).Raw()},
      // 1/3 is truncated to raw 21845, and the depth is FixedMul(3.0, s).
      {"a third", V(0, 0, 0), V(3, 0, 3), V(1, -1, 0), V(1, 1, 0), 21845, 32768, 65535, 0},
      // det = 2^16, the smallest that still divides: numerators stay whole, det becomes 1.
      {"smallest det", Vec3(R(0), R(0), R(0)), Vec3(R(512), R(0), F(4)), Vec3(R(128), R(-64), R(0)),
       Vec3(R(128), R(64), F(-2)), 16384, 32768, F(1).Raw(), F(-1).Raw()},
      // A 17-bit det keeps one significant bit: s = 1 comes out as raw 131071, almost 2.0.
      {"coarse quotient", Vec3(R(0), R(0), R(0)), Vec3(R(131071), R(0), F(1)),
       Vec3(R(131071), R(0), R(0)), Vec3(R(131071), R(1), R(0)), 131071, 0, 131071, 0},
  };
  for (const Case& c : cases) {
    HandlePair pair = Pair(c.p0, c.p1, c.p2, c.p3);
    EXPECT_TRUE(pair.HandlesCross()) << c.name;
    EXPECT_TRUE(pair.FindCrossingDepths()) << c.name;
    EXPECT_EQ(pair.s.Raw(), c.s) << c.name;
    EXPECT_EQ(pair.t.Raw(), c.t) << c.name;
    EXPECT_EQ(pair.zStart.Raw(), c.zStart) << c.name;
    EXPECT_EQ(pair.zEnd.Raw(), c.zEnd) << c.name;
    Fixed s = kUntouched, t = kUntouched;
    pair.GetCrossing(s, t);
    EXPECT_EQ(s.Raw(), c.s) << c.name;
    EXPECT_EQ(t.Raw(), c.t) << c.name;
  }
}

TEST(HandlePairTest, FindCrossingKeepsTheNormalisedFields) {
  HandlePair pair = Pair(V(0, 0, 0), V(2, 0, 4), V(1, -1, 10), V(1, 1, 20));
  ASSERT_TRUE(pair.HandlesCross());
  EXPECT_EQ(WordsOf(pair.det), (Words{4, 0}));
  EXPECT_EQ(WordsOf(pair.numS), (Words{2, 0}));
  EXPECT_EQ(WordsOf(pair.numT), (Words{2, 0}));
  EXPECT_EQ(pair.zStart, kUntouched);  // HandlesCross computes no parameter
  EXPECT_EQ(pair.s, kUntouched);
  // det = 2^34 has 35 bits: numerators shift by 3, det by 19.
  ASSERT_TRUE(pair.FindCrossing());
  EXPECT_EQ(WordsOf(pair.det), (Words{0, 0x8000}));
  EXPECT_EQ(WordsOf(pair.numS), (Words{0, 0x40000000u}));
  EXPECT_EQ(WordsOf(pair.numT), (Words{0, 0x40000000u}));
  EXPECT_EQ(pair.zStart, kUntouched);  // depths only from FindCrossingDepths
}

TEST(HandlePairTest, FalseResultsLeaveTheParametersAlone) {
  struct Case {
    const char* name;
    Vec3 p0, p1, p2, p3;
    bool handlesCross;
    Words det, numS, numT;  // after FindCrossingDepths
  };
  const Case cases[] = {
      // Parallel: the products keep their signs.
      {"parallel",
       V(0, 0, 0),
       V(2, 0, 0),
       V(0, -1, 0),
       V(2, -1, 0),
       false,
       {0, 0},
       {-2, 0},
       {-2, 0}},
      {"collinear and overlapping",
       V(0, 0, 0),
       V(2, 0, 0),
       V(1, 0, 0),
       V(3, 0, 0),
       false,
       {0, 0},
       {0, 0},
       {0, 0}},
      // Past a sign or range test the fields hold magnitudes.
      {"beyond the first handle's end",
       V(0, 0, 0),
       V(2, 0, 0),
       V(3, -1, 0),
       V(3, 1, 0),
       false,
       {4, 0},
       {6, 0},
       {2, 0}},
      {"before the first handle's start",
       V(0, 0, 0),
       V(2, 0, 0),
       V(-1, -1, 0),
       V(-1, 1, 0),
       false,
       {4, 0},
       {2, 0},
       {2, 0}},
      {"before the second handle's start",
       V(0, 0, 0),
       V(2, 0, 0),
       V(1, 1, 0),
       V(1, 3, 0),
       false,
       {4, 0},
       {2, 0},
       {2, 0}},
      {"beyond the second handle's end",
       V(0, 0, 0),
       V(2, 0, 0),
       V(1, -3, 0),
       V(1, -1, 0),
       false,
       {4, 0},
       {2, 0},
       {6, 0}},
      {"positive det, negative numerator",
       V(0, 0, 0),
       V(2, 0, 0),
       V(-1, 1, 0),
       V(-1, -1, 0),
       false,
       {4, 0},
       {2, 0},
       {2, 0}},
      {"positive det, beyond the end",
       V(0, 0, 0),
       V(2, 0, 0),
       V(3, 1, 0),
       V(3, -1, 0),
       false,
       {4, 0},
       {6, 0},
       {2, 0}},
      // The handles cross (s = t = 0.5) but det = 2^15 is zero after its shift by 16, so there
      // is nothing to divide by: false, with det zero and the unshifted numerator magnitudes.
      {"det too small to divide",
       Vec3(R(0), R(0), R(0)),
       Vec3(R(256), R(0), F(1)),
       Vec3(R(128), R(-64), R(0)),
       Vec3(R(128), R(64), F(1)),
       true,
       {0, 0},
       {0, 16384},
       {0, 16384}},
  };
  for (const Case& c : cases) {
    HandlePair pair = Pair(c.p0, c.p1, c.p2, c.p3);
    EXPECT_EQ(pair.HandlesCross(), c.handlesCross) << c.name;
    EXPECT_FALSE(pair.FindCrossing()) << c.name;
    EXPECT_FALSE(pair.FindCrossingDepths()) << c.name;
    EXPECT_EQ(WordsOf(pair.det), c.det) << c.name;
    EXPECT_EQ(WordsOf(pair.numS), c.numS) << c.name;
    EXPECT_EQ(WordsOf(pair.numT), c.numT) << c.name;
    EXPECT_EQ(pair.s, kUntouched) << c.name;
    EXPECT_EQ(pair.t, kUntouched) << c.name;
    EXPECT_EQ(pair.zStart, kUntouched) << c.name;
    EXPECT_EQ(pair.zEnd, kUntouched) << c.name;
  }
}

TEST(HandlePairTest, FalseAfterTrueKeepsTheEarlierParameters) {
  HandlePair pair = Pair(V(0, 0, 0), V(4, 0, 8), V(3, -1, 0), V(3, 3, -8));
  ASSERT_TRUE(pair.FindCrossingDepths());
  pair.P3 = V(3, -3, 0);  // the second handle now ends before the first one's line
  EXPECT_FALSE(pair.FindCrossingDepths());
  EXPECT_EQ(pair.s.Raw(), 49152);
  EXPECT_EQ(pair.t.Raw(), 16384);
  EXPECT_EQ(pair.zStart, F(6));
  EXPECT_EQ(pair.zEnd, F(-2));
}

TEST(IntersectSegmentsTest, EveryOutcomeInBothModes) {
  struct Case {
    const char* name;
    Vec2 p0, p1, q0, q1;
    bool meets;
    Vec2 out;             // without strict mode
    bool strictKeepsOut;  // strict mode returns false before writing
  };
  const Case cases[] = {
      {"crossing", V(0, 0), V(2, 0), V(1, -1), V(1, 1), true, V(1, 0), false},
      {"crossing, reversed", V(0, 0), V(2, 0), V(1, 1), V(1, -1), true, V(1, 0), false},
      {"crossing, diagonal", V(1, 1), V(3, 3), V(1, 3), V(3, 1), true, V(2, 2), false},
      // s = 1/3 passes through WideRatio (raw 21845) and FixedMul by 3.0.
      {"crossing at a third", V(0, 0), V(3, 0), V(1, -1), V(1, 1), true, Vec2(R(65535), R(0)),
       false},
      {"touching at p1", V(0, 0), V(2, 0), V(2, 0), V(2, 5), true, V(2, 0), false},
      {"parallel", V(0, 0), V(1, 0), V(0, 1), V(1, 1), false, V(0, 0), false},
      {"collinear", V(0.5, 0), V(2, 0), V(1, 0), V(3, 0), false, V(0.5, 0), false},
      {"s = 1.5", V(0, 0), V(2, 0), V(3, -1), V(3, 1), false, V(3, 0), true},
      {"s = -0.5", V(0, 0), V(2, 0), V(-1, -1), V(-1, 1), false, V(-1, 0), true},
      {"s = 2, still computed", V(0, 0), V(1, 0), V(2, -1), V(2, 1), false, V(2, 0), true},
      {"s = -1, still computed", V(0, 0), V(1, 0), V(-1, -1), V(-1, 1), false, V(-1, 0), true},
      {"s = -3 gives p0", V(0, 0), V(2, 0), V(-6, -1), V(-6, 1), false, V(0, 0), true},
      {"s = 5 gives p1", V(0, 0), V(1, 0), V(5, -1), V(5, 1), false, V(1, 0), true},
      {"t = -0.5", V(0, 0), V(2, 0), V(1, 1), V(1, 3), false, V(1, 0), true},
  };
  for (const Case& c : cases) {
    Vec2 out = V(7, 7);
    EXPECT_EQ(IntersectSegments(c.p0, c.p1, c.q0, c.q1, out, false), c.meets) << c.name;
    EXPECT_EQ(Raws(out), Raws(c.out)) << c.name;

    Vec2 strictOut = V(7, 7);
    EXPECT_EQ(IntersectSegments(c.p0, c.p1, c.q0, c.q1, strictOut, true), c.meets) << c.name;
    EXPECT_EQ(Raws(strictOut), c.strictKeepsOut ? Raws(V(7, 7)) : Raws(c.out)) << c.name;
  }
}

}  // namespace
}  // namespace norv
