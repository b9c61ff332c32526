// The shared reference models against the documented answers of the classes, so that a model that
// drifts from what the SDK promises fails here rather than agreeing with a server that drifted
// the same way.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "host/reference_answers.h"
#include "tests/support/joint_reference.h"
#include "tests/support/sky_reference.h"
#include "tests/support/toolkit_reference.h"

namespace norv::test {
namespace {

namespace references = devhost::references;
using ref::Sun;

TEST(ReferenceModel, SkyAnswersTheListedColours) {
  for (const references::SkyCase& c : references::kSkyCases) {
    SCOPED_TRACE(c.name);
    BackgroundParameters block = references::kSkyDefaults;
    block.sunColour.reserved = 0x5117u;
    block.groundColour.reserved = 0x6A0Du;
    Sun sun = ref::DeriveSun(block);  // a new object's sun
    switch (c.edit) {
      case references::SkyEdit::kNone:
        break;
      case references::SkyEdit::kSunDiameterZero:
        block.sunDiameter = 0;
        sun = ref::DeriveSun(block);
        break;
      case references::SkyEdit::kSunAzimuthZero:
        block.sunAzimuth = 0;
        sun = ref::DeriveSun(block);
        break;
      case references::SkyEdit::kSunAzimuthZeroUnnotified:
        block.sunAzimuth = 0;  // the sun stays where it was
        break;
    }

    const Colour before = {7, 1, 2, 3, 0xBEEFu};
    const Colour got = ref::SkyColour(block, sun, c.direction, before).colour;
    const Colour* whole = c.source == references::SkySource::kSun      ? &block.sunColour
                          : c.source == references::SkySource::kGround ? &block.groundColour
                                                                       : nullptr;
    if (whole != nullptr) {
      EXPECT_EQ(std::memcmp(&got, whole, sizeof got), 0);
    } else {
      EXPECT_EQ(got.kind, 0);
      EXPECT_EQ(got.reserved, before.reserved);
    }
    EXPECT_EQ(got.red, c.red);
    EXPECT_EQ(got.green, c.green);
    EXPECT_EQ(got.blue, c.blue);
  }
}

TEST(ReferenceModel, JointAnswersTheListedRecords) {
  for (const references::JointCase& c : references::kJointCases) {
    if (c.untouched) continue;  // the model describes only the records that are written
    SCOPED_TRACE(c.name);
    const JointTransform got = ref::JointModel({c.axis, c.pitch, c.value}, c.derivativeDegree == 1);
    EXPECT_EQ(std::memcmp(&got, &c.expected, sizeof got), 0);
  }
}

// Values worked out by hand: the default sun, a quarter turn of azimuth, the floor of a negative
// product, a product that wraps, and halves rounded away from zero.
TEST(ReferenceModel, KnownValues) {
  BackgroundParameters b = {};
  b.sunAzimuth = 180 << 16;
  b.sunDiameter = 0x8000;
  const Sun s = ref::DeriveSun(b);
  EXPECT_EQ(s.x, 33);
  EXPECT_EQ(s.y, -65536);
  EXPECT_EQ(s.edge, 65535);
  b.sunAzimuth = 90 << 16;
  EXPECT_EQ(ref::DeriveSun(b).y, -16);
  EXPECT_EQ(ref::Mul(-1, 1), -1);
  EXPECT_EQ(ref::Mul(256 << 16, 128 << 16), INT32_MIN);
  EXPECT_EQ(ref::RoundToFixed(2.5 / 65536), 3);
  EXPECT_EQ(ref::RoundToFixed(-2.5 / 65536), -3);
}

}  // namespace
}  // namespace norv::test
