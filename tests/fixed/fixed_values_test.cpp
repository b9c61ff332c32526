// Bit-exact values of the fixed-point scalar, the wide integer and the real conversions.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <numbers>
#include <ostream>

#include <norv/fixed/constants.h>
#include <norv/fixed/real.h>
#include <norv/host_link/host_link.h>
#include "host/recording_host.h"

namespace norv {

// Failed comparisons of whole values show their raw words in hex.
void PrintTo(Fixed f, std::ostream* out) {
  // Ten characters and the terminator fit in the 16 bytes. The unsigned cast matches PRIX32 and
  // shows a negative value as its bit pattern: raw -1 prints as 0xFFFFFFFF.
  char text[16];
  std::snprintf(text, sizeof text, "0x%08" PRIX32, static_cast<std::uint32_t>(f.Raw()));
  *out << text;
}
// Like the overload for Fixed, this has to stand in namespace norv itself: googletest finds
// PrintTo through the namespace of the argument's type, and would miss it inside the unnamed
// namespace below. The high word is printed first, in the order FromWords takes its arguments.
void PrintTo(Wide w, std::ostream* out) {
  char text[32];
  std::snprintf(text, sizeof text, "(0x%08" PRIX32 ", 0x%08" PRIX32 ")",
                static_cast<std::uint32_t>(w.High()), w.Low());
  *out << text;
}

namespace {

// Scales by 2^16 and drops any fraction toward zero, so F(1.5) is raw 0x18000. The arguments in
// these tests are exact multiples of 1/65536, so nothing is lost. The scaled value must fit in 32
// signed bits: 32767.5 does, 32768.0 would not.
constexpr Fixed F(double v) { return Fixed::FromRaw(static_cast<std::int32_t>(v * 65536.0)); }
// Takes 64 bits so that a pattern with the top bit set can be written as a plain hex literal. The
// cast then keeps the low 32 bits: R(0x80010000) is raw -0x7FFF0000, which is -32767.0.
constexpr Fixed R(std::int64_t raw) { return Fixed::FromRaw(static_cast<std::int32_t>(raw)); }

// The product is floored, not truncated: raw -1 times raw 1 is a tiny negative number and gives
// -1, and -0.5 times raw 3 is raw -1.5 and gives -2. Overflow wraps: 256 × 128 is 32768.0, raw
// 2^31, which reads back as INT32_MIN.
TEST(FixedValues, Products) {
  struct Case {
    Fixed a, b;
    std::int32_t raw;
  };
  const Case cases[] = {
      {F(1.5), F(-2.0), F(-3.0).Raw()}, {R(1), R(1), 0}, {R(-1), R(1), -1}, {F(-0.5), R(3), -2},
      {F(256), F(128), INT32_MIN},
  };
  for (const Case& c : cases)
    EXPECT_EQ(FixedMul(c.a, c.b).Raw(), c.raw) << c.a.Raw() << " " << c.b.Raw();
}

// FixedMulClamped stores the product in its first operand and returns whether it fitted. The
// answer is false as soon as a limit is stored, even when the product was exactly that limit. A
// product of -32768.0 is below kFixedMin and yet passes unclamped, while -65536.0 becomes
// -32767.0.
TEST(FixedValues, ClampedProducts) {
  struct Case {
    Fixed a, b;
    std::int32_t raw;
    bool fits;
  };
  const Case cases[] = {
      {F(256), F(128), 0x7FFF0000, false},
      {F(-256), F(128), INT32_MIN, true},  // -32768.0 fits: bits 47 to 63 are all equal
      {F(-512), F(128), R(0x80010000).Raw(), false},
      {F(2), F(3), F(6).Raw(), true},
      {F(32767), F(1), 0x7FFF0000, false},  // fits but equals a limit
  };
  for (const Case& c : cases) {
    // The call overwrites its first operand, so it works on a copy and leaves the table as it was.
    Fixed a = c.a;
    EXPECT_EQ(FixedMulClamped(a, c.b), c.fits);
    EXPECT_EQ(a.Raw(), c.raw);
  }
}

// FixedDiv truncates toward zero, unlike the floored product: 65536 / 3 is 21845.33, so 1/3 and
// -1/3 give 0x5555 and -0x5555, where flooring would make the second -0x5556.
TEST(FixedValues, Quotients) {
  EXPECT_EQ(FixedDiv(F(1), F(3)).Raw(), 0x5555);
  EXPECT_EQ(FixedDiv(F(-1), F(3)).Raw(), -0x5555);
  struct Case {
    Fixed a, b;
    std::int32_t raw;
  };
  // A zero divisor gives the limit of the sign opposite to the dividend's, and 0 / 0 gives 0. A
  // quotient of 32768.0 clamps to 32767.0, but 32767.5 comes through although it lies above
  // kFixedMax. On the negative side -32768.0 does clamp, to -32767.0. In the last row 2^32 / -2^31
  // is exactly raw -2.
  const Case cases[] = {
      {F(1), R(0), R(0x80010000).Raw()},
      {F(-1), R(0), 0x7FFF0000},
      {R(0), R(0), 0},
      {F(16384), F(0.5), 0x7FFF0000},
      {F(16383), F(0.5), F(32766).Raw()},
      {F(32767.5), F(1), 0x7FFF8000},
      {R(INT32_MIN), F(1), R(0x80010000).Raw()},
      {F(1), R(INT32_MIN), -2},
  };
  for (const Case& c : cases)
    EXPECT_EQ(FixedDivClamped(c.a, c.b).Raw(), c.raw) << c.a.Raw() << " / " << c.b.Raw();
}

// Floor and ceiling go by value, not by magnitude, so raw -1 floors to -1.0. BitLength counts
// significant bits and is 0 for zero; 1.0 is raw 2^16 and therefore needs 17.
TEST(FixedValues, FloorCeilAndBits) {
  EXPECT_EQ(FixedFloor(F(-1.5)), F(-2));
  EXPECT_EQ(FixedCeil(F(-1.5)), F(-1));
  EXPECT_EQ(FixedCeil(F(1)), F(1));
  EXPECT_EQ(FixedFloor(R(-1)), F(-1));
  EXPECT_EQ(Fixed::FromInt(-1).Raw(), static_cast<std::int32_t>(0xFFFF0000u));
  EXPECT_EQ(Fixed::FromInt(-32767), kFixedMin);
  EXPECT_EQ(R(0).BitLength(), 0);
  EXPECT_EQ(R(1).BitLength(), 1);
  EXPECT_EQ(kFixedOne.BitLength(), 17);
}

// A Wide is high × 2^32 + low, with a signed high word and an unsigned low word. The operands
// force a carry, a borrow and a negation across the word boundary.
TEST(WideValues, Arithmetic) {
  using W = Wide;
  EXPECT_EQ(W::FromWords(0, 0xFFFFFFFF) + W::FromWords(0, 1), W::FromWords(1, 0));
  EXPECT_EQ(W::FromWords(1, 0) - W::FromWords(0, 1), W::FromWords(0, 0xFFFFFFFF));
  EXPECT_EQ(-W::FromWords(0, 0), W::FromWords(0, 0));
  EXPECT_EQ(-W::FromWords(0, 1), W::FromWords(-1, 0xFFFFFFFF));
  EXPECT_EQ(-W::FromWords(1, 0), W::FromWords(-1, 0));
  // With equal high words the low words must compare as unsigned; a signed comparison would put
  // 0x80000000 below 1.
  EXPECT_GT(W::FromWords(0, 0x80000000), W::FromWords(0, 1));
  EXPECT_LT(W::FromWords(-1, 0xFFFFFFFF), W::FromWords(0, 0));
  EXPECT_EQ(W::FromWords(0, 5).Sign(), 1);
  EXPECT_EQ(W::FromWords(-1, 0xFFFFFFFF).Sign(), -1);
  EXPECT_EQ(W::FromWords(0, 0).Sign(), 0);
  // HighestBit counts from 1, so 0 is left to mean that no bit is set. A negative value has its
  // sign bit set and gives 64 whatever the low word holds.
  EXPECT_EQ(W::FromWords(0, 0).HighestBit(), 0);
  EXPECT_EQ(W::FromWords(0, 1).HighestBit(), 1);
  EXPECT_EQ(W::FromWords(0, 0x80000000).HighestBit(), 32);
  EXPECT_EQ(W::FromWords(1, 0).HighestBit(), 33);
  EXPECT_EQ(W::FromWords(-1, 1234).HighestBit(), 64);
}

// Right shifts are arithmetic and floor. The counts lie below, at and above 32 because bits then
// cross between the words differently: (1, 0) >> 30 is 2^32 / 2^30 = 4, (-5, 7) >> 32 drops the 7
// and leaves -5, and 3 << 33 is 6 × 2^32. A count of 0 must leave both words alone.
TEST(WideValues, Shifts) {
  using W = Wide;
  EXPECT_EQ(W::FromWords(1, 0) >> 1, W::FromWords(0, 0x80000000));
  EXPECT_EQ(W::FromWords(1, 0) >> 30, W::FromWords(0, 4));
  EXPECT_EQ(W::FromWords(-1, 0) >> 1, W::FromWords(-1, 0x80000000));
  EXPECT_EQ(W::FromWords(5, 7) >> 32, W::FromWords(0, 5));
  EXPECT_EQ(W::FromWords(-5, 7) >> 32, W::FromWords(-1, 0xFFFFFFFB));
  EXPECT_EQ(W::FromWords(-256, 0) >> 40, W::FromWords(-1, 0xFFFFFFFF));
  EXPECT_EQ(W::FromWords(0, 3) << 33, W::FromWords(6, 0));
  EXPECT_EQ(W::FromWords(-7, 9) << 0, W::FromWords(-7, 9));
}

TEST(WideValues, RootsAndRatios) {
  // A product of two Fixed values carries the scale 2^32, so its root is back at the scale 2^16 of
  // a Fixed: the root of 9 × 2^32 is 3 × 2^16.
  EXPECT_EQ(WideSqrt(WideProduct(F(3), F(3))), F(3));
  // The root of 2 is 92681.9 in raw units, so the result is truncated rather than rounded.
  EXPECT_EQ(WideSqrt(WideProduct(F(2), F(1))).Raw(), 92681);
  const Fixed squares[] = {F(1), F(2), F(2)};
  EXPECT_EQ(SumOfSquares(3, squares), Wide::FromWords(9, 0));
  EXPECT_EQ(SumOfSquares(0, squares), kWideZero);
  // 77 is a marker that shows whether the root was written. The return value is the sign of b² -
  // 4ac: 4 - 4 gives 0 and stores a zero root, 9 - 8 gives 1 and stores 1.0, and 1 - 4 gives -1
  // and leaves the marker in place.
  Fixed root = R(77);
  EXPECT_EQ(DiscriminantRoot(F(1), F(2), F(1), &root), 0);
  EXPECT_EQ(root.Raw(), 0);
  EXPECT_EQ(DiscriminantRoot(F(1), F(3), F(2), &root), 1);
  EXPECT_EQ(root, F(1));
  root = R(77);
  EXPECT_EQ(DiscriminantRoot(F(1), F(1), F(1), &root), -1);
  EXPECT_EQ(root.Raw(), 77);
  EXPECT_EQ(WideRatio(Wide::FromWords(3, 0), Wide::FromWords(2, 0)), F(1.5));
  // A ratio beyond the range clamps. With a zero divisor a positive dividend gives kFixedMax, and
  // a negative or zero one gives kFixedMin.
  EXPECT_EQ(WideRatio(Wide::FromWords(40000, 0), Wide::FromWords(1, 0)), kFixedMax);
  EXPECT_EQ(WideRatio(Wide::FromWords(0, 1), kWideZero), kFixedMax);
  EXPECT_EQ(WideRatio(Wide::FromWords(-1, 0), kWideZero), kFixedMin);
  EXPECT_EQ(WideRatio(kWideZero, kWideZero), kFixedMin);
}

// Binds a recording host around each test, so that range reports can be counted. Googletest builds
// a new fixture per test, so each starts with no reports, and TearDown unbinds the host before the
// member is destroyed.
class RealValues : public ::testing::Test {
 protected:
  void SetUp() override { BindHost(&host); }
  void TearDown() override { BindHost(nullptr); }
  devhost::RecordingHost host;
};

TEST_F(RealValues, Conversions) {
  EXPECT_EQ(RoundToFixed(2.5 / 65536).Raw(), 3);
  EXPECT_EQ(RoundToFixed(-2.5 / 65536).Raw(), -3);
  EXPECT_EQ(RoundToFixed(0.0).Raw(), 0);
  struct Case {
    double x;
    std::int32_t raw;
    bool reported;
  };
  // FixedFromReal reports a value out of range but does not clamp it: 40000.0 is raw 0x9C400000,
  // which wraps to a negative number. A NaN gives 0 with a report. The limits ±32767.0 themselves
  // are accepted.
  const Case cases[] = {
      {32767.0, 0x7FFF0000, false},         {-32767.0, R(0x80010000).Raw(), false},
      {32767.5, 0x7FFF8000, true},          {-32767.5, R(0x80008000).Raw(), true},
      {40000.0, R(0x9C400000).Raw(), true}, {std::numeric_limits<double>::quiet_NaN(), 0, true},
  };
  for (const Case& c : cases) {
    // The host gathers reports across iterations, so they are cleared for the count below to
    // belong to this case alone.
    host.ClearReports();
    EXPECT_EQ(FixedFromReal(c.x).Raw(), c.raw) << c.x;
    EXPECT_EQ(host.reports().size(), c.reported ? 1u : 0u) << c.x;
    if (c.reported) {
      EXPECT_EQ(host.reports()[0], (devhost::Report{32000, 0}));
    }
  }
}

// Given a flag, an out-of-range value clamps and sets the flag instead of reporting. The flag is
// sticky: a later conversion in range leaves it at 1, so one flag can cover a series, and the
// caller has to clear it first. With a null flag the value wraps and is reported, as with
// FixedFromReal.
TEST_F(RealValues, ClampedConversions) {
  std::uint8_t flag = 0;
  EXPECT_EQ(FixedFromRealClamped(40000.0, &flag), kFixedMax);
  EXPECT_EQ(flag, 1);
  EXPECT_EQ(FixedFromRealClamped(-40000.0, &flag), kFixedMin);
  EXPECT_EQ(FixedFromRealClamped(1.0, &flag), kFixedOne);
  EXPECT_EQ(flag, 1);
  flag = 0;
  EXPECT_EQ(FixedFromRealClamped(1.0, &flag), kFixedOne);
  EXPECT_EQ(flag, 0);
  EXPECT_TRUE(host.reports().empty());
  EXPECT_EQ(FixedFromRealClamped(40000.0, nullptr).Raw(), R(0x9C400000).Raw());
  EXPECT_EQ(host.reports().size(), 1u);
}

TEST_F(RealValues, Functions) {
  EXPECT_EQ(FixedSin(kFixedHalfPi), kFixedOne);
  EXPECT_EQ(FixedCos(kFixedHalfPi).Raw(), 0);
  EXPECT_EQ(FixedSin(kFixedPi).Raw(), 0);
  EXPECT_EQ(FixedCos(kFixedPi), kFixedMinusOne);
  Fixed s, c;
  // The degree forms show the error of the rounded factor kFixedRadPerDeg, raw 1144. 90 × 1144 is
  // 102960, about 16 above the true quarter turn of 102943.7, so the cosine is -16 instead of 0.
  // 180 × 1144 is 205920, about 33 too far, hence the sine of -33.
  FixedSinCosDegrees(F(90), &s, &c);
  EXPECT_EQ(s, kFixedOne);
  EXPECT_EQ(c.Raw(), -16);
  FixedSinCosDegrees(F(180), &s, &c);
  EXPECT_EQ(s.Raw(), -33);
  EXPECT_EQ(c, kFixedMinusOne);
  FixedSinCosDegrees(F(30), &s, &c);
  EXPECT_EQ(s.Raw(), 32773);
  EXPECT_EQ(FixedAtan2(R(0), F(-1)), kFixedPi);
  // Angles run from 0 up to a full turn, never negative: straight down is 3π/2, and a hair below
  // the positive x axis rounds to 411775, the raw value of kFixedTwoPi. Both operands zero give 0.
  EXPECT_EQ(FixedAtan2(F(-1), R(0)).Raw(), 308831);
  EXPECT_EQ(FixedAtan2(F(1), R(0)).Raw(), 102944);
  EXPECT_EQ(FixedAtan2(R(-1), R(INT32_MAX)).Raw(), 411775);
  EXPECT_EQ(FixedAtan2(R(0), R(0)).Raw(), 0);
  // Converted through the rounded radian angle, a right angle comes out 16 raw units above 90.0,
  // which is 5898240.
  EXPECT_EQ(FixedAtan2Degrees(F(1), R(0)).Raw(), 5898256);
  EXPECT_EQ(RadiansToDegrees(kFixedPi).Raw(), 11796455);
  EXPECT_EQ(DegreesToRadians(F(180)).Raw(), 205920);
  EXPECT_EQ(FixedSqrt(F(2)).Raw(), 92681);
  EXPECT_EQ(FixedSqrt(R(4)).Raw(), 512);
  EXPECT_EQ(FixedSqrt(F(1)), kFixedOne);
  EXPECT_EQ(FixedHypot(F(3), F(4)), F(5));
  // 2^24 + 1 needs 25 significant bits and comes back as 2^24, as it would from single precision.
  EXPECT_EQ(FixedHypot(R(16777217), R(0)).Raw(), 16777216);
  EXPECT_TRUE(host.reports().empty());
  EXPECT_EQ(FixedPow(F(2), F(3)), F(8));
  EXPECT_TRUE(host.reports().empty());
  // A negative base with a fractional exponent has no real result and gives 0; 200² is 40000 and
  // wraps. Each makes one report, hence the two counted below.
  EXPECT_EQ(FixedPow(F(-2), F(0.5)).Raw(), 0);
  EXPECT_EQ(FixedPow(F(200), F(2)).Raw(), R(0x9C400000).Raw());
  EXPECT_EQ(host.reports().size(), 2u);
}

TEST(ConstantValues, FixedTable) {
  struct Case {
    const char* name;
    Fixed value;
    std::uint32_t raw;
  };
  const Case cases[] = {
      {"kFixedMinusOne", kFixedMinusOne, 0xFFFF0000},
      {"kFixedOne", kFixedOne, 0x00010000},
      {"kFixedZero", kFixedZero, 0x00000000},
      {"kFixedMax", kFixedMax, 0x7FFF0000},
      {"kFixedMin", kFixedMin, 0x80010000},
      {"kFixedTiny", kFixedTiny, 0x00000004},
      {"kFixedThird", kFixedThird, 0x00005555},
      {"kFixedTwoThirds", kFixedTwoThirds, 0x0000AAAB},
      {"kFixedQuarter", kFixedQuarter, 0x00004000},
      {"kFixedHalf", kFixedHalf, 0x00008000},
      {"kFixedPi", kFixedPi, 0x0003243F},
      {"kFixedTwoPi", kFixedTwoPi, 0x0006487F},
      {"kFixedHalfPi", kFixedHalfPi, 0x00019220},
      {"kFixedThirdPi", kFixedThirdPi, 0x00010C15},
      {"kFixedQuarterPi", kFixedQuarterPi, 0x0000C910},
      {"kFixedDegPerRad", kFixedDegPerRad, 0x00394BB8},
      {"kFixedRadPerDeg", kFixedRadPerDeg, 0x00000478},
      {"kFixed16384", kFixed16384, 0x40000000},
  };
  // The unsigned raw value widens to 64 bits without a sign, and R then wraps it: 0xFFFF0000
  // becomes -65536, the raw value of -1.0.
  for (const Case& c : cases) EXPECT_EQ(c.value, R(c.raw)) << c.name;

  // Each angle and factor is the raw value nearest to its own exact number, rounded one by one,
  // so they are not consistent with each other.
  constexpr double pi = std::numbers::pi;
  const std::pair<Fixed, double> nearest[] = {
      {kFixedPi, pi},
      {kFixedTwoPi, 2 * pi},
      {kFixedHalfPi, pi / 2},
      {kFixedThirdPi, pi / 3},
      {kFixedQuarterPi, pi / 4},
      {kFixedDegPerRad, 180 / pi},
      {kFixedRadPerDeg, pi / 180},
      {kFixedThird, 1.0 / 3},
      {kFixedTwoThirds, 2.0 / 3},
  };
  for (const auto& [value, exact] : nearest) {
    // Half a raw unit is the largest error that rounding to nearest can leave, so a truncated
    // constant would fail here.
    EXPECT_LE(std::fabs(value.Raw() - exact * 65536), 0.5) << exact;
  }
  // Twice kFixedPi is 2 × 205887 = 411774, one less than kFixedTwoPi; twice kFixedHalfPi is 2 ×
  // 102944 = 205888, one more than kFixedPi. Replacing one constant by a multiple of another would
  // change results.
  EXPECT_EQ((kFixedTwoPi - (kFixedPi + kFixedPi)).Raw(), 1);
  EXPECT_EQ((kFixedHalfPi + kFixedHalfPi).Raw(), 205888);
  EXPECT_EQ(kFixedMin, -kFixedMax);

  EXPECT_EQ(kFloatFixedScale, 65536.0f);
  EXPECT_EQ(kFloatFixedUnit, 1.0f / 65536.0f);
  EXPECT_EQ(static_cast<double>(kFloatTwoPow32), 4294967296.0);
}

// The high word counts whole units, so one is (1, 0) and a half is (0, 0x80000000). The words are
// compared separately, so that a failure tells which one differs.
TEST(ConstantValues, WideTable) {
  struct Case {
    const char* name;
    Wide value;
    std::int32_t high;
    std::uint32_t low;
  };
  const Case cases[] = {
      {"kWideOne", kWideOne, 1, 0},
      {"kWideMinusOne", kWideMinusOne, -1, 0},
      {"kWideZero", kWideZero, 0, 0},
      {"kWideHalf", kWideHalf, 0, 0x80000000},
      {"kWideMax", kWideMax, 0x7FFFFFFF, 0xFFFFFFFF},
      {"kWideMin", kWideMin, static_cast<std::int32_t>(0x80000001u), 0xFFFFFFFF},
      {"kWideTiny", kWideTiny, 0, 4},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.value.High(), c.high) << c.name;
    EXPECT_EQ(c.value.Low(), c.low) << c.name;
  }
  // kWideMin is one low word away from -kWideMax, not its negation.
  EXPECT_EQ(-kWideMax, Wide::FromWords(static_cast<std::int32_t>(0x80000000u), 1));
  EXPECT_NE(kWideMin, -kWideMax);
}

TEST(LayoutValues, WordsInMemory) {
  // A Fixed is its raw integer; a Wide keeps its high word first, the reverse of a little-endian
  // 64-bit integer.
  const Fixed fixed[2] = {R(0x12345678), kFixedMin};
  // The bytes are copied into plain integers instead of being read through a cast pointer, which
  // would break the aliasing rules. The assertion on the sizes keeps the copy within the array and
  // rules out padding.
  std::int32_t raws[2];
  static_assert(sizeof raws == sizeof fixed);
  std::memcpy(raws, fixed, sizeof fixed);
  EXPECT_EQ(raws[0], 0x12345678);
  EXPECT_EQ(raws[1], kFixedMin.Raw());

  const Wide wide = Wide::FromWords(-2, 0x89ABCDEFu);
  std::uint32_t words[2];
  static_assert(sizeof words == sizeof wide);
  std::memcpy(words, &wide, sizeof wide);
  EXPECT_EQ(words[0], 0xFFFFFFFEu);
  EXPECT_EQ(words[1], 0x89ABCDEFu);
}

// Each operand has just more bits than a floating-point type holds: 2^24 + 1 needs 25 and single
// precision has 24, 2^60 - 1 needs 60 and double has 53. An exact integer version would fail these
// lines; the last root, for one, would be 0x3FFFFFFF.
TEST(WideValues, FloatingPointImages) {
  // The dividend passes through single precision: 16777217 becomes 16777216, so 16384.0 exactly
  // instead of 16384.0009765625.
  EXPECT_EQ(WideRatio(Wide::FromWords(0, 0x01000001), Wide::FromWords(0, 0x400)), R(0x40000000));
  // The divisor keeps its low word in double precision: 32000.0 × 2^24 / (2^24 + 1) is just below
  // 32000.0, which a single-precision divisor would give.
  EXPECT_EQ(WideRatio(Wide::FromWords(0x7D, 0), Wide::FromWords(0, 0x01000001)), R(0x7CFFFF83));
  // The root of 2^60 - 1 is taken from the nearest double, 2^60.
  EXPECT_EQ(WideSqrt(Wide::FromWords(0x0FFFFFFF, 0xFFFFFFFF)), R(0x40000000));
}

TEST_F(RealValues, RoundingExtremes) {
  struct Case {
    double x;
    std::int32_t raw;
  };
  const Case cases[] = {
      {0.5 / 65536, 1},  // halves away from zero
      {-0.5 / 65536, -1},
      {-0.0, 0},
      {32768.0, INT32_MIN},  // wraps modulo 2^32
      {65536.0, 0},
      {(9223372036854775808.0 - 1024) / 65536, -1024},  // just below 2^63: the low word survives
      {9223372036854775808.0 / 65536, 0},               // 2^63 and beyond: the low word of -2^63
      {1e300, 0},
      {-1e300, 0},
      {std::numeric_limits<double>::infinity(), 0},
  };
  for (const Case& c : cases) EXPECT_EQ(RoundToFixed(c.x), R(c.raw)) << c.x;
  // RoundToFixed makes no report even for infinities; reporting belongs to FixedFromReal and the
  // clamped form without a flag.
  EXPECT_TRUE(host.reports().empty());

  // With a flag, a NaN is out of range and clamps to the lower limit without a report.
  std::uint8_t flag = 0;
  EXPECT_EQ(FixedFromRealClamped(std::numeric_limits<double>::quiet_NaN(), &flag), kFixedMin);
  EXPECT_EQ(flag, 1);
  EXPECT_EQ(FixedFromRealClamped(-32767.0, &flag), kFixedMin);
  EXPECT_TRUE(host.reports().empty());
}

// The one range test, usable in constant expressions, and the rounding of the toolkit's own
// conversions behind it: in range, the raw value RoundToFixed gives.
static_assert(InFixedRange(32767.0) && InFixedRange(-32767.0) && !InFixedRange(32767.5));

TEST_F(RealValues, RangeTestAndInRangeRounding) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    double x;
    bool inRange;
    std::int32_t raw;  // RoundToFixed(x)
  };
  const Case cases[] = {
      {0.0, true, 0},
      {-0.0, true, 0},
      {0.5 / 65536, true, 1},
      {-0.5 / 65536, true, -1},
      {1.5 / 65536, true, 2},
      {32767.0, true, 0x7FFF0000},
      {-32767.0, true, R(0x80010000).Raw()},
      {std::nextafter(32767.0, kInf), false, 0x7FFF0000},
      {std::nextafter(-32767.0, -kInf), false, R(0x80010000).Raw()},
      {32767.5, false, 0x7FFF8000},
      {-32767.5, false, R(0x80008000).Raw()},
      {32768.0, false, INT32_MIN},
      {1e300, false, 0},
      {kInf, false, 0},
      {-kInf, false, 0},
      {kNaN, false, 0},
      {-kNaN, false, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(InFixedRange(c.x), c.inRange) << c.x;
    EXPECT_EQ(RoundToFixed(c.x).Raw(), c.raw) << c.x;
    // RoundInRange is only asked about values that pass the range test, where it must agree with
    // RoundToFixed.
    if (c.inRange) {
      EXPECT_EQ(real_detail::RoundInRange(c.x).Raw(), c.raw) << c.x;
    }
  }
  EXPECT_TRUE(host.reports().empty());
}

TEST_F(RealValues, MemberAndPointerForms) {
  // sin and cos of kFixedThirdPi are raw 56756 and 32768. The sine is written first: given the
  // same place twice, the cosine is what stays.
  constexpr std::int32_t kSine = 56756, kCosine = 32768;
  Fixed s = R(0), c = R(0), both = R(0);
  FixedSinCos(kFixedThirdPi, &s, &c);
  EXPECT_EQ(s, R(kSine));
  EXPECT_EQ(c, R(kCosine));
  FixedSinCos(kFixedThirdPi, &both, &both);
  EXPECT_EQ(both, R(kCosine));
  // Cleared so that the member forms can't pass on results left by the calls above.
  s = c = both = R(0);
  kFixedThirdPi.SinCos(&s, &c);
  EXPECT_EQ(s, R(kSine));
  EXPECT_EQ(c, R(kCosine));
  kFixedThirdPi.SinCos(&both, &both);
  EXPECT_EQ(both, R(kCosine));

  F(30).SinCosDegrees(&s, &c);
  EXPECT_EQ(s, R(32773));
  FixedSinCosDegrees(F(90), &both, &both);
  EXPECT_EQ(both, R(-16));

  EXPECT_EQ(F(2).Sqrt(), R(92681));
  Fixed angle = R(12345);
  angle.SetAtan2(F(1), R(0));
  EXPECT_EQ(angle, R(102944));
  angle.SetAtan2Degrees(F(1), R(0));
  EXPECT_EQ(angle, R(5898256));

  // Forms that read the operand from one place and store the result at another, or the same.
  Fixed out = R(0);
  FixedSin(&kFixedThirdPi, &out);
  EXPECT_EQ(out, R(kSine));
  FixedCos(&kFixedThirdPi, &out);
  EXPECT_EQ(out, R(kCosine));
  FixedSqrt(&kFixedOne, &out);
  EXPECT_EQ(out, kFixedOne);
  // Operand and result share one place, so the operand must be read before the result is stored.
  Fixed x = F(2);
  FixedSqrt(&x, &x);
  EXPECT_EQ(x, R(92681));
  x = kFixedHalfPi;
  FixedCos(&x, &x);
  EXPECT_EQ(x, R(0));
  double real = 0;
  FixedToReal(R(-98304), &real);
  EXPECT_EQ(real, -1.5);
  FixedToReal(R(1), &real);
  EXPECT_EQ(real, 1.0 / 65536);
  EXPECT_TRUE(host.reports().empty());
}

#ifndef NDEBUG
// Where assertions are on, a division that breaks its precondition (a zero divisor, a quotient
// beyond 32 bits) stops there and names the condition; a quotient that just fits passes.
TEST(FixedValuesDeathTest, DivisionOutsideItsPrecondition) {
  // Volatile keeps the compiler from knowing the divisors, so the divisions are really carried out
  // at run time.
  volatile std::int32_t zero = 0, one = 1;
  EXPECT_DEATH(FixedDiv(kFixedOne, R(zero)), "zero divisor");
  // FixedDiv does not clamp: -2^31 × 2^16 / -1 is 2^47 in raw units.
  EXPECT_DEATH(FixedDiv(R(INT32_MIN), R(-one)), "quotient beyond 32 bits");
  Fixed f = F(2);
  EXPECT_DEATH(f /= R(zero), "zero divisor");
  // A death test runs its statement in a child process, so f is still 2.0 here, and 2^17 × 2^16 is
  // 2^33.
  EXPECT_DEATH(f /= R(one), "quotient beyond 32 bits");
  // -2^15 × 2^16 is exactly -2^31, the lowest quotient that fits.
  EXPECT_EQ(FixedDiv(R(-0x8000), R(one)), R(INT32_MIN));
}
#endif

}  // namespace
}  // namespace norv
