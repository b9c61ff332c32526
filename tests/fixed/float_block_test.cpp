// The block conversion of single-precision values against FixedFromReal value by value: the same
// raw values and the same reports, for every kind of single-precision input.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include <norv/fixed/real.h>
#include <norv/host_link/host_link.h>
#include "host/recording_host.h"

namespace norv {
namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Zeros, ties at the 2^-16 grid, the teapot's kind of values, the range limits and what lies
// just inside and outside them, extremes of the format.
const float kEdgeValues[] = {0.0f,
                             1.4f,
                             2.5f / 65536,
                             0.5f / 65536,
                             1.5f / 65536,
                             0.49f / 65536,
                             1e-30f,
                             std::numeric_limits<float>::denorm_min(),
                             3.0f,
                             32766.5f,
                             std::nextafter(32767.0f, 0.0f),
                             32767.0f,
                             std::nextafter(32767.0f, kInf),
                             32767.5f,
                             32768.0f,
                             40000.0f,
                             3.0e38f,
                             kInf};

class FloatBlock : public ::testing::Test {
 protected:
  void SetUp() override { BindHost(&host); }
  void TearDown() override { BindHost(nullptr); }

  // Converts `values` as one block and value by value through FixedFromReal: the same raw values,
  // and the same number of reports (each 32000, detail 0).
  void ExpectSameAsToolkit(const std::vector<float>& values) {
    std::vector<FixedValue> expected;
    host.ClearReports();
    for (const float v : values) expected.push_back(FixedFromReal(v).Raw());
    const std::size_t expectedReports = host.reports().size();

    std::vector<FixedValue> actual(values.size(), 0x5A5A5A5A);
    host.ClearReports();
    FixedFromFloatBlock(values.data(), actual.data(), static_cast<int>(values.size()));
    EXPECT_EQ(host.reports().size(), expectedReports);
    for (const devhost::Report& r : host.reports()) {
      EXPECT_EQ(r, (devhost::Report{kRangeErrorCode, 0}));
    }
    for (std::size_t i = 0; i < values.size(); ++i) {
      EXPECT_EQ(actual[i], expected[i]) << std::hexfloat << values[i];
    }
  }

  devhost::RecordingHost host;
};

TEST_F(FloatBlock, RangeTestOnBitsMatchesTheToolkitsTest) {
  using real_detail::InFixedRangeBits;
  using real_detail::MagnitudeBits;
  for (const float v : kEdgeValues) {
    for (const float s : {v, -v}) {
      EXPECT_EQ(InFixedRangeBits(MagnitudeBits(s)), InFixedRange(s)) << s;
    }
  }
  EXPECT_FALSE(InFixedRangeBits(MagnitudeBits(kNaN)));
  EXPECT_FALSE(InFixedRangeBits(MagnitudeBits(-kNaN)));
  EXPECT_FALSE(InFixedRange(kNaN));
}

TEST_F(FloatBlock, EachEdgeValueAloneAndInABlock) {
  std::vector<float> all;
  for (const float v : kEdgeValues) {
    for (const float s : {v, -v}) {
      ExpectSameAsToolkit({s});
      all.push_back(s);
    }
  }
  all.push_back(kNaN);
  ExpectSameAsToolkit(all);
  EXPECT_EQ(host.reports().size(), 13u);  // 6 magnitudes beyond 32767.0, both signs, and NaN
}

// A block in range converts with no report and the same values.
TEST_F(FloatBlock, InRangeBlockMakesNoReport) {
  ExpectSameAsToolkit({1.4f, -0.784f, 2.4f, 0.0f, -0.0f, -3.0f, 32767.0f, -32767.0f});
  EXPECT_TRUE(host.reports().empty());
}

// The block's rounding against FixedFromReal over a sample of every exponent in range, both signs.
TEST_F(FloatBlock, RoundingMatchesOverTheRange) {
  const std::uint32_t limit = std::bit_cast<std::uint32_t>(32767.0f);
  std::vector<float> block;
  for (std::uint32_t bits = 0; bits <= limit; bits += 4099) {
    const float v = std::bit_cast<float>(bits);
    block.push_back(v);
    block.push_back(-v);
  }
  block.push_back(32767.0f);
  ASSERT_GT(block.size(), 500000u);
  ExpectSameAsToolkit(block);
  EXPECT_TRUE(host.reports().empty());
}

}  // namespace
}  // namespace norv
