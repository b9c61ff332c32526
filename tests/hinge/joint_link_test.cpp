// The joint link as a host sees it: hinge.so loaded from its file, every operation called by slot
// number, every record compared as raw integers.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "tests/hinge/joint_host.h"

namespace norv::hinge_test {
namespace {

constexpr std::int32_t kQuarter = 0x4000;
constexpr std::int32_t kMaxLimit = 0x7FFF0000;
constexpr std::int32_t kMinLimit = static_cast<std::int32_t>(0x80010000u);

TEST(JointRecords, LayoutAndIdentifiers) {
  EXPECT_EQ(sizeof(JointParameters), 12u);
  EXPECT_EQ(offsetof(JointParameters, axis), 0u);
  EXPECT_EQ(offsetof(JointParameters, pitch), 4u);
  EXPECT_EQ(offsetof(JointParameters, value), 8u);
  EXPECT_EQ(sizeof(JointTransform), 48u);
  EXPECT_EQ(offsetof(JointTransform, matrix), 0u);
  EXPECT_EQ(offsetof(JointTransform, translation), 36u);

  const unsigned char classBytes[16] = {0xA0, 0x62, 0x79, 0xD8, 0xED, 0xF1, 0xCE, 0x11,
                                        0xA4, 0xF7, 0x00, 0x00, 0xE2, 0x02, 0xD5, 0xA5};
  const unsigned char interfaceBytes[16] = {0xA0, 0x01, 0x96, 0x5C, 0xC3, 0x7C, 0x1C, 0x10,
                                            0x88, 0x5F, 0x04, 0x02, 0x1C, 0x00, 0x70, 0x02};
  Guid classId, interfaceId;
  std::memcpy(&classId, classBytes, 16);  // the platform's little-endian byte order
  std::memcpy(&interfaceId, interfaceBytes, 16);
  EXPECT_TRUE(IsEqualGUID(classId, CLSID_JointLink));
  EXPECT_TRUE(IsEqualGUID(interfaceId, IID_IJointLink));
}

TEST_F(JointHost, NewObjectIsTheIdentityWithItsDefaults) {
  void* block = GetParameterBlock(link);
  EXPECT_EQ(static_cast<char*>(block) - static_cast<char*>(link),
            kParameterBlockOffset);
  std::int32_t words[3];
  std::memcpy(words, block, sizeof words);
  EXPECT_EQ(words[0], 3);
  EXPECT_EQ(words[1], kOne);
  EXPECT_EQ(words[2], 0);

  GuardedTransform out = SentinelFilled();
  EXPECT_EQ(GetTransform(link, &out.transform), NORV_S_OK);
  EXPECT_EQ(CellsOf(out.transform), (Cells{kOne, 0, 0, 0, kOne, 0, 0, 0, kOne, 0, 0, 0}));
  EXPECT_EQ(out.before, kSentinel);
  EXPECT_EQ(out.after, kSentinel);

  EXPECT_EQ(GetClassCode(link), 141);
  EXPECT_EQ(GetDegreeCount(link), 1);
  EXPECT_EQ(GetStatus(link), 0u);
  EXPECT_EQ(ParametersChanged(link), NORV_S_OK);
  EXPECT_EQ(Request(link, 7u), NORV_E_NOTIMPL);
}

TEST_F(JointHost, AnswersItsInterfaceChainWithOnePointer) {
  for (const Guid* iid : {&IID_IUnknown, &IID_IJointLink, &IID_IComponent, &IID_IComponentBase}) {
    void* out = nullptr;
    EXPECT_EQ(QueryInterface(link, *iid, &out), NORV_S_OK);
    EXPECT_EQ(out, link);
    Release(out);
  }
  void* out = &host;
  EXPECT_EQ(QueryInterface(link, IID_IClassFactory, &out), NORV_E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);

  // The factory hands out a joint link for IUnknown as well.
  void* other = nullptr;
  ASSERT_EQ(CreateInstance(factory, nullptr, IID_IUnknown, &other), NORV_S_OK);
  EXPECT_EQ(GetClassCode(other), 141);
  EXPECT_EQ(Release(other), 0u);
}

struct TransformCase {
  const char* name;
  std::int32_t axis, pitch, value;
  Cells expected;
};

// θ = value × 2π rounded toward minus infinity; a quarter turn gives raw 102943, whose sine rounds
// to 65536 and cosine to 1, and minus a quarter gives raw -102944 (sine -65536, cosine 0).
const TransformCase kTransforms[] = {
    {"quarter turn about z", 3, kOne, kQuarter, {1, kOne, 0, -kOne, 1, 0, 0, 0, kOne, 0, 0, 16384}},
    {"quarter turn about x", 1, kOne, kQuarter, {kOne, 0, 0, 0, 1, kOne, 0, -kOne, 1, 16384, 0, 0}},
    {"quarter turn about y", 2, kOne, kQuarter, {1, 0, -kOne, 0, kOne, 0, kOne, 0, 1, 0, 16384, 0}},
    {"one full turn", 3, kOne, kOne, {kOne, 0, 0, 0, kOne, 0, 0, 0, kOne, 0, 0, kOne}},
    {"minus a quarter turn",
     3,
     kOne,
     -kQuarter,
     {0, -kOne, 0, kOne, 0, 0, 0, 0, kOne, 0, 0, -16384}},
    // d = value × pitch rounds toward minus infinity: 0.25 × -(1/65536) is raw -1, not 0.
    {"pitch rounds down", 2, -1, kQuarter, {1, 0, -kOne, 0, kOne, 0, kOne, 0, 1, 0, -1, 0}},
    {"no pitch", 1, 0, kQuarter, {kOne, 0, 0, 0, 1, kOne, 0, -kOne, 1, 0, 0, 0}},
    // 2 turns × 3.5 = 7.0 along the axis, and θ = raw 823550 (the identity again).
    {"two turns, pitch 3.5",
     1,
     3 * kOne + kOne / 2,
     2 * kOne,
     {kOne, 0, 0, 0, kOne, 0, 0, 0, kOne, 7 * kOne, 0, 0}},
};

TEST_F(JointHost, TransformFollowsTheBlockWithoutParametersChanged) {
  for (const TransformCase& c : kTransforms) {
    SCOPED_TRACE(c.name);
    Set(c.axis, c.pitch, c.value);
    GuardedTransform out = SentinelFilled();
    EXPECT_EQ(GetTransform(link, &out.transform), NORV_S_OK);
    EXPECT_EQ(CellsOf(out.transform), c.expected);
    EXPECT_EQ(out.before, kSentinel);
    EXPECT_EQ(out.after, kSentinel);
  }
}

// The derivative's 2×2 block is (-2π·s, 2π·c; -2π·c, -2π·s), with -2π negated before the products:
// at a quarter turn (s = 65536, c = 1) 2π·c is 411775 >> 16 = 6 but -2π·c is -7.
const TransformCase kDerivatives[] = {
    {"at zero about z", 3, kOne, 0, {0, kTwoPi, 0, -kTwoPi, 0, 0, 0, 0, 0, 0, 0, kOne}},
    {"quarter turn about z",
     3,
     kOne,
     kQuarter,
     {-kTwoPi, 6, 0, -7, -kTwoPi, 0, 0, 0, 0, 0, 0, kOne}},
    {"quarter turn about x",
     1,
     kOne,
     kQuarter,
     {0, 0, 0, 0, -kTwoPi, 6, 0, -7, -kTwoPi, kOne, 0, 0}},
    {"quarter turn about y",
     2,
     kOne,
     kQuarter,
     {-kTwoPi, 0, -7, 0, 0, 0, 6, 0, -kTwoPi, 0, kOne, 0}},
    // sin and cos of θ = -102944 are -65536 and 0: -2π·s = +411775.
    {"minus a quarter turn, pitch -2.5",
     3,
     -(2 * kOne + kOne / 2),
     -kQuarter,
     {kTwoPi, 0, 0, 0, kTwoPi, 0, 0, 0, 0, 0, 0, -(2 * kOne + kOne / 2)}},
};

TEST_F(JointHost, DerivativeByTheJointValue) {
  for (const TransformCase& c : kDerivatives) {
    SCOPED_TRACE(c.name);
    Set(c.axis, c.pitch, c.value);
    GuardedTransform out = SentinelFilled();
    EXPECT_EQ(GetTransformDerivative(link, 1, &out.transform), NORV_S_OK);
    EXPECT_EQ(CellsOf(out.transform), c.expected);
    EXPECT_EQ(out.before, kSentinel);
    EXPECT_EQ(out.after, kSentinel);
  }
}

TEST_F(JointHost, LimitsOfDegreeOne) {
  FixedValue lower = kSentinel, upper = kSentinel;
  EXPECT_EQ(GetDegreeLimits(link, 1, &lower, &upper), NORV_S_OK);
  EXPECT_EQ(lower, kMinLimit);
  EXPECT_EQ(upper, kMaxLimit);
}

// Any degree but 1 answers NORV_S_OK and leaves its outputs and the object exactly as they were.
TEST_F(JointHost, OtherDegreesTouchNothing) {
  Set(2, 5 * kOne, kQuarter);
  for (std::int16_t degree : {0, 2, -1, INT16_MIN, INT16_MAX}) {
    SCOPED_TRACE(degree);
    GuardedTransform out = SentinelFilled();
    EXPECT_EQ(GetTransformDerivative(link, degree, &out.transform), NORV_S_OK);
    EXPECT_TRUE(AllSentinel(out));

    FixedValue lower = kSentinel, upper = kSentinel;
    EXPECT_EQ(GetDegreeLimits(link, degree, &lower, &upper), NORV_S_OK);
    EXPECT_EQ(lower, kSentinel);
    EXPECT_EQ(upper, kSentinel);

    const FixedValue increment = kOne;
    EXPECT_EQ(AddToDegree(link, degree, &increment), NORV_S_OK);
    const JointParameters after = *Block(link);
    EXPECT_EQ(after.axis, 2);
    EXPECT_EQ(after.pitch, 5 * kOne);
    EXPECT_EQ(after.value, kQuarter);
  }
}

TEST_F(JointHost, IncrementsAddExactlyAndWrapUnclamped) {
  const FixedValue half = kOne / 2;
  EXPECT_EQ(AddToDegree(link, 1, &half), NORV_S_OK);
  EXPECT_EQ(AddToDegree(link, 1, &half), NORV_S_OK);
  EXPECT_EQ(Block(link)->value, kOne);

  struct Case {
    std::int32_t start, increment, expected;
  };
  const Case cases[] = {
      {kMaxLimit, kOne / 2, 0x7FFF8000},             // past the upper limit, not clamped
      {kMinLimit, -kOne / 2, kMinLimit - kOne / 2},  // past the lower limit, not clamped
      {INT32_MAX, 1, INT32_MIN},                     // wraps modulo 2^32
      {INT32_MIN, -1, INT32_MAX},
      {kMaxLimit, 2 * kOne, static_cast<std::int32_t>(0x80010000u)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.start);
    Block(link)->value = c.start;
    EXPECT_EQ(AddToDegree(link, 1, &c.increment), NORV_S_OK);
    EXPECT_EQ(Block(link)->value, c.expected);
  }
}

// An axis outside 1 to 3 has no transform: both transform operations refuse it whatever the
// degree, and write nothing. The other slots do not depend on the axis.
TEST_F(JointHost, InvalidAxisIsRefused) {
  for (std::int32_t axis : {0, 4, -1, INT32_MIN, INT32_MAX}) {
    SCOPED_TRACE(axis);
    Set(axis, kOne, kQuarter);
    GuardedTransform out = SentinelFilled();
    EXPECT_EQ(GetTransform(link, &out.transform), NORV_E_INVALIDARG);
    EXPECT_TRUE(AllSentinel(out));
    EXPECT_EQ(GetTransformDerivative(link, 1, &out.transform), NORV_E_INVALIDARG);
    EXPECT_TRUE(AllSentinel(out));
    EXPECT_EQ(GetTransformDerivative(link, 2, &out.transform), NORV_E_INVALIDARG);
    EXPECT_TRUE(AllSentinel(out));

    EXPECT_EQ(GetDegreeCount(link), 1);
    FixedValue lower = 0, upper = 0;
    EXPECT_EQ(GetDegreeLimits(link, 1, &lower, &upper), NORV_S_OK);
    EXPECT_EQ(upper, kMaxLimit);
    const FixedValue increment = kQuarter;
    EXPECT_EQ(AddToDegree(link, 1, &increment), NORV_S_OK);
    EXPECT_EQ(Block(link)->value, 2 * kQuarter);
    EXPECT_EQ(Block(link)->axis, axis);
  }
  // Put right, the axis works again: nothing was remembered.
  Set(3, kOne, 0);
  GuardedTransform out = SentinelFilled();
  EXPECT_EQ(GetTransform(link, &out.transform), NORV_S_OK);
  EXPECT_EQ(CellsOf(out.transform), (Cells{kOne, 0, 0, 0, kOne, 0, 0, 0, kOne, 0, 0, 0}));
}

// A null pointer answers NORV_E_POINTER before anything else is looked at, writes nothing and
// leaves the object as it was.
TEST_F(JointHost, NullPointersAreRefused) {
  for (std::int32_t axis : {3, 0}) {
    SCOPED_TRACE(axis);
    Set(axis, kOne, kQuarter);
    EXPECT_EQ(GetTransform(link, nullptr), NORV_E_POINTER);
    for (std::int16_t degree : {1, 2}) {
      EXPECT_EQ(GetTransformDerivative(link, degree, nullptr), NORV_E_POINTER);
      EXPECT_EQ(AddToDegree(link, degree, nullptr), NORV_E_POINTER);
      FixedValue limit = kSentinel;
      EXPECT_EQ(GetDegreeLimits(link, degree, nullptr, &limit), NORV_E_POINTER);
      EXPECT_EQ(limit, kSentinel);
      EXPECT_EQ(GetDegreeLimits(link, degree, &limit, nullptr), NORV_E_POINTER);
      EXPECT_EQ(limit, kSentinel);
      EXPECT_EQ(GetDegreeLimits(link, degree, nullptr, nullptr), NORV_E_POINTER);
    }
    const JointParameters after = *Block(link);
    EXPECT_EQ(after.axis, axis);
    EXPECT_EQ(after.pitch, kOne);
    EXPECT_EQ(after.value, kQuarter);
  }
}

TEST_F(JointHost, CloneCopiesTheBlockAndIsIndependent) {
  Set(1, -3 * kOne, kQuarter);
  void* clone = Clone(link);
  ASSERT_NE(clone, nullptr);
  EXPECT_NE(clone, link);
  EXPECT_TRUE(host.IsLive(clone));
  EXPECT_EQ(GetClassCode(clone), 141);
  const JointParameters copied = *Block(clone);
  EXPECT_EQ(copied.axis, 1);
  EXPECT_EQ(copied.pitch, -3 * kOne);
  EXPECT_EQ(copied.value, kQuarter);

  GuardedTransform fromLink = SentinelFilled(), fromClone = SentinelFilled();
  EXPECT_EQ(GetTransform(link, &fromLink.transform), NORV_S_OK);
  EXPECT_EQ(GetTransform(clone, &fromClone.transform), NORV_S_OK);
  EXPECT_EQ(CellsOf(fromClone.transform), CellsOf(fromLink.transform));

  // Changing either leaves the other alone; the clone outlives its source.
  const FixedValue increment = kOne;
  EXPECT_EQ(AddToDegree(clone, 1, &increment), NORV_S_OK);
  Block(link)->axis = 2;
  EXPECT_EQ(Block(link)->value, kQuarter);
  EXPECT_EQ(Block(clone)->axis, 1);
  EXPECT_EQ(Release(link), 0u);
  link = nullptr;
  EXPECT_EQ(library->CanUnloadNow(), NORV_S_FALSE);
  EXPECT_EQ(GetTransform(clone, &fromClone.transform), NORV_S_OK);
  EXPECT_EQ(CellsOf(fromClone.transform),
            (Cells{kOne, 0, 0, 0, 1, kOne, 0, -kOne, 1, -3 * kOne - 3 * kOne / 4, 0, 0}));
  EXPECT_EQ(Release(clone), 0u);
}

TEST_F(JointHost, CloneWithoutMemoryGivesNothing) {
  host.RefuseAllocation(1);
  EXPECT_EQ(Clone(link), nullptr);
  EXPECT_EQ(host.refusedAllocations(), 1u);
  EXPECT_EQ(host.liveBlocks(), 2u);  // the factory and the link
}

}  // namespace
}  // namespace norv::hinge_test
