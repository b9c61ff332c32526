// Bit-exact values of the fixed-point scalar, the wide integer and the real conversions.
#include <gtest/gtest.h>

#include <limits>

#include "fixed/constants.h"
#include "fixed/real.h"
#include "frame/host_services.h"
#include "host/recording_host.h"

namespace norv {
namespace {

constexpr Fixed F(double v) { return Fixed::FromRaw(static_cast<std::int32_t>(v * 65536.0)); }
constexpr Fixed R(std::int64_t raw) { return Fixed::FromRaw(static_cast<std::int32_t>(raw)); }

TEST(FixedValues, Products) {
  struct Case { Fixed a, b; std::int32_t raw; };
  const Case cases[] = {
      {F(1.5), F(-2.0), F(-3.0).Raw()}, {R(1), R(1), 0},           {R(-1), R(1), -1},
      {F(-0.5), R(3), -2},              {F(256), F(128), INT32_MIN},
  };
  for (const Case& c : cases) EXPECT_EQ(FixedMul(c.a, c.b).Raw(), c.raw) << c.a.Raw() << " " << c.b.Raw();
}

TEST(FixedValues, ClampedProducts) {
  struct Case { Fixed a, b; std::int32_t raw; bool fits; };
  const Case cases[] = {
      {F(256), F(128), 0x7FFF0000, false},
      {F(-256), F(128), INT32_MIN, true},  // -32768.0 fits: bits 47 to 63 are all equal
      {F(-512), F(128), R(0x80010000).Raw(), false},
      {F(2), F(3), F(6).Raw(), true},
      {F(32767), F(1), 0x7FFF0000, false},  // fits but equals a limit
  };
  for (const Case& c : cases) {
    Fixed a = c.a;
    EXPECT_EQ(FixedMulClamped(a, c.b), c.fits);
    EXPECT_EQ(a.Raw(), c.raw);
  }
}

TEST(FixedValues, Quotients) {
  EXPECT_EQ(FixedDiv(F(1), F(3)).Raw(), 0x5555);
  EXPECT_EQ(FixedDiv(F(-1), F(3)).Raw(), -0x5555);
  struct Case { Fixed a, b; std::int32_t raw; };
  const Case cases[] = {
      {F(1), R(0), R(0x80010000).Raw()}, {F(-1), R(0), 0x7FFF0000}, {R(0), R(0), 0},
      {F(16384), F(0.5), 0x7FFF0000},    {F(16383), F(0.5), F(32766).Raw()},
      {F(32767.5), F(1), 0x7FFF8000},    {R(INT32_MIN), F(1), R(0x80010000).Raw()},
      {F(1), R(INT32_MIN), -2},
  };
  for (const Case& c : cases) EXPECT_EQ(FixedDivClamped(c.a, c.b).Raw(), c.raw) << c.a.Raw() << " / " << c.b.Raw();
}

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

TEST(WideValues, Arithmetic) {
  using W = Wide;
  EXPECT_EQ(W::FromWords(0, 0xFFFFFFFF) + W::FromWords(0, 1), W::FromWords(1, 0));
  EXPECT_EQ(W::FromWords(1, 0) - W::FromWords(0, 1), W::FromWords(0, 0xFFFFFFFF));
  EXPECT_EQ(-W::FromWords(0, 0), W::FromWords(0, 0));
  EXPECT_EQ(-W::FromWords(0, 1), W::FromWords(-1, 0xFFFFFFFF));
  EXPECT_EQ(-W::FromWords(1, 0), W::FromWords(-1, 0));
  EXPECT_GT(W::FromWords(0, 0x80000000), W::FromWords(0, 1));
  EXPECT_LT(W::FromWords(-1, 0xFFFFFFFF), W::FromWords(0, 0));
  EXPECT_EQ(W::FromWords(0, 5).Sign(), 1);
  EXPECT_EQ(W::FromWords(-1, 0xFFFFFFFF).Sign(), -1);
  EXPECT_EQ(W::FromWords(0, 0).Sign(), 0);
  EXPECT_EQ(W::FromWords(0, 0).HighestBit(), 0);
  EXPECT_EQ(W::FromWords(0, 1).HighestBit(), 1);
  EXPECT_EQ(W::FromWords(0, 0x80000000).HighestBit(), 32);
  EXPECT_EQ(W::FromWords(1, 0).HighestBit(), 33);
  EXPECT_EQ(W::FromWords(-1, 1234).HighestBit(), 64);
}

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
  EXPECT_EQ(WideSqrt(WideProduct(F(3), F(3))), F(3));
  EXPECT_EQ(WideSqrt(WideProduct(F(2), F(1))).Raw(), 92681);
  const Fixed squares[] = {F(1), F(2), F(2)};
  EXPECT_EQ(SumOfSquares(3, squares), Wide::FromWords(9, 0));
  EXPECT_EQ(SumOfSquares(0, squares), kWideZero);
  Fixed root = R(77);
  EXPECT_EQ(DiscriminantRoot(F(1), F(2), F(1), &root), 0);
  EXPECT_EQ(root.Raw(), 0);
  EXPECT_EQ(DiscriminantRoot(F(1), F(3), F(2), &root), 1);
  EXPECT_EQ(root, F(1));
  root = R(77);
  EXPECT_EQ(DiscriminantRoot(F(1), F(1), F(1), &root), -1);
  EXPECT_EQ(root.Raw(), 77);
  EXPECT_EQ(WideRatio(Wide::FromWords(3, 0), Wide::FromWords(2, 0)), F(1.5));
  EXPECT_EQ(WideRatio(Wide::FromWords(40000, 0), Wide::FromWords(1, 0)), kFixedMax);
  EXPECT_EQ(WideRatio(Wide::FromWords(0, 1), kWideZero), kFixedMax);
  EXPECT_EQ(WideRatio(Wide::FromWords(-1, 0), kWideZero), kFixedMin);
  EXPECT_EQ(WideRatio(kWideZero, kWideZero), kFixedMin);
}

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
  struct Case { double x; std::int32_t raw; bool reported; };
  const Case cases[] = {
      {32767.0, 0x7FFF0000, false},           {-32767.0, R(0x80010000).Raw(), false},
      {32767.5, 0x7FFF8000, true},            {-32767.5, R(0x80008000).Raw(), true},
      {40000.0, R(0x9C400000).Raw(), true},   {std::numeric_limits<double>::quiet_NaN(), 0, true},
  };
  for (const Case& c : cases) {
    host.ClearReports();
    EXPECT_EQ(FixedFromReal(c.x).Raw(), c.raw) << c.x;
    EXPECT_EQ(host.reports().size(), c.reported ? 1u : 0u) << c.x;
    if (c.reported) {
      EXPECT_EQ(host.reports()[0], (devhost::Report{32000, 0}));
    }
  }
}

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
  FixedSinCosDegrees(F(90), &s, &c);
  EXPECT_EQ(s, kFixedOne);
  EXPECT_EQ(c.Raw(), -16);
  FixedSinCosDegrees(F(180), &s, &c);
  EXPECT_EQ(s.Raw(), -33);
  EXPECT_EQ(c, kFixedMinusOne);
  FixedSinCosDegrees(F(30), &s, &c);
  EXPECT_EQ(s.Raw(), 32773);
  EXPECT_EQ(FixedAtan2(R(0), F(-1)), kFixedPi);
  EXPECT_EQ(FixedAtan2(F(-1), R(0)).Raw(), 308831);
  EXPECT_EQ(FixedAtan2(F(1), R(0)).Raw(), 102944);
  EXPECT_EQ(FixedAtan2(R(-1), R(INT32_MAX)).Raw(), 411775);
  EXPECT_EQ(FixedAtan2(R(0), R(0)).Raw(), 0);
  EXPECT_EQ(FixedAtan2Degrees(F(1), R(0)).Raw(), 5898256);
  EXPECT_EQ(RadiansToDegrees(kFixedPi).Raw(), 11796455);
  EXPECT_EQ(DegreesToRadians(F(180)).Raw(), 205920);
  EXPECT_EQ(FixedSqrt(F(2)).Raw(), 92681);
  EXPECT_EQ(FixedSqrt(R(4)).Raw(), 512);
  EXPECT_EQ(FixedSqrt(F(1)), kFixedOne);
  EXPECT_EQ(FixedHypot(F(3), F(4)), F(5));
  EXPECT_EQ(FixedHypot(R(16777217), R(0)).Raw(), 16777216);
  EXPECT_TRUE(host.reports().empty());
  EXPECT_EQ(FixedPow(F(2), F(3)), F(8));
  EXPECT_TRUE(host.reports().empty());
  EXPECT_EQ(FixedPow(F(-2), F(0.5)).Raw(), 0);
  EXPECT_EQ(FixedPow(F(200), F(2)).Raw(), R(0x9C400000).Raw());
  EXPECT_EQ(host.reports().size(), 2u);
}

}  // namespace
}  // namespace norv
