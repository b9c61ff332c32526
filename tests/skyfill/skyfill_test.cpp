// The gradient background as a host sees it: the library loaded from its file, every operation
// called by slot number, the parameter block read and written as raw bytes at fixed offsets.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "tests/skyfill/skyfill_host.h"

namespace norv::skyfill_test {
namespace {

constexpr std::int32_t kOne = 0x10000;
constexpr std::int32_t kHalf = 0x8000;

// What the host finds in a record it handed over before the call: every word is visible.
constexpr Colour kBefore = {0x55, static_cast<FixedValue>(0xAAAAAAAA),
                            static_cast<FixedValue>(0xBBBBBBBB),
                            static_cast<FixedValue>(0xCCCCCCCC), 0xDEADBEEF};

// The 32-bit word at `offset` bytes into `base`, as a C host reads it.
std::int32_t WordAt(const void* base, std::size_t offset) {
  std::int32_t word;
  std::memcpy(&word, static_cast<const char*>(base) + offset, sizeof word);
  return word;
}
void SetWordAt(void* base, std::size_t offset, std::int32_t word) {
  std::memcpy(static_cast<char*>(base) + offset, &word, sizeof word);
}

// Colours that make the answer read out the dot product d with the sun direction: zenith 0,
// sunward red 1.0 and far-side red -1.0 give red = FixedMul(1.0, d) = d on both sides of d = 0.
// The sun colour is marked so that a direction inside the disc is recognised.
constexpr Colour kMarkedSun = {0x5A, 7, 7, 7, 0x5A5A5A5A};
void UseDotProbeColours(BackgroundParameters* block) {
  block->sunColour = kMarkedSun;
  block->zenithColour = {0, 0, 0, 0, 0};
  block->sunwardColour = {0, kOne, 0, 0, 0};
  block->awayColour = {0, -kOne, 0, 0, 0};
}

struct DotReading {
  bool inSun;
  std::int32_t d;  // when not in the sun
  friend bool operator==(const DotReading&, const DotReading&) = default;
};
DotReading ReadDot(void* object, Point3 direction) {
  const Colour c = EvaluateOver(object, direction, kBefore);
  if (SameBytes(c, kMarkedSun)) return {true, 0};
  EXPECT_EQ(c.kind, 0);
  EXPECT_EQ(c.green, 0);
  EXPECT_EQ(c.blue, 0);
  return {false, c.red};
}
DotReading Sun() { return {true, 0}; }
DotReading Dot(std::int32_t d) { return {false, d}; }

using Skyfill = SkyfillHost;

TEST_F(Skyfill, DefaultsAsRawWordsAfterTheReferenceCount) {
  void* object = NewObject();
  void* block = GetParameterBlock(object);
  ASSERT_EQ(static_cast<char*>(block) - static_cast<char*>(object),
            kParameterBlockOffset);
  struct Word {
    std::size_t offset;
    std::int32_t raw;
  };
  const Word defaults[] = {
      {0, 0},           {4, kOne},    {8, 0},       {12, 0},        // sunColour
      {20, kHalf},                                                  // sunDiameter 0.5
      {24, 180 * kOne},                                             // sunAzimuth 180.0
      {28, 0},          {32, 0},      {36, 0},      {40, kHalf},    // zenithColour
      {48, 0},          {52, kOne},   {56, kHalf},  {60, 0},        // sunwardColour
      {68, 0},          {72, 0},      {76, 0},      {80, 0},        // awayColour
      {88, 0},          {92, 0x9999}, {96, 0x6666}, {100, 0x3333},  // groundColour
  };
  for (const Word& w : defaults) EXPECT_EQ(WordAt(block, w.offset), w.raw) << "offset " << w.offset;
  EXPECT_EQ(Release(object), 0u);
}

TEST_F(Skyfill, SharedSlots) {
  void* object = NewObject();
  for (const Guid* iid :
       {&IID_IUnknown, &IID_IGradientBackground, &IID_IComponent, &IID_IComponentBase}) {
    void* out = nullptr;
    EXPECT_EQ(QueryInterface(object, *iid, &out), NORV_S_OK);
    EXPECT_EQ(out, object);
  }
  EXPECT_EQ(Release(object), 4u);
  // The identifiers the server defines but does not serve, and the factory's own.
  for (const Guid* iid : {&GUID_SkyfillUnserved0, &GUID_SkyfillUnserved1, &GUID_SkyfillUnserved2,
                          &IID_IClassFactory}) {
    void* out = object;
    EXPECT_EQ(QueryInterface(object, *iid, &out), NORV_E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(CreateInstance(factory, nullptr, *iid, &out), NORV_E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
    void* other = object;
    EXPECT_EQ(library->GetClassObject(*iid, IID_IClassFactory, &other), NORV_E_FAIL);
    EXPECT_EQ(other, nullptr);
  }
  EXPECT_EQ(AddRef(object), 5u);  // refusals took no reference
  for (int i = 0; i < 4; ++i) Release(object);

  EXPECT_EQ(GetStatus(object), 0u);
  for (std::uint32_t argument : {0u, 1u, 0xFFFFFFFFu}) {
    EXPECT_EQ(Request(object, argument), NORV_E_NOTIMPL);
  }
  EXPECT_EQ(GetClassCode(object), 135);
  EXPECT_EQ(ParametersChanged(object), NORV_S_OK);
  EXPECT_EQ(Release(object), 0u);
}

// The listed directions with the defaults, answered over a record whose every word is marked.
TEST_F(Skyfill, DirectionsWithTheDefaults) {
  void* object = NewObject();
  const BackgroundParameters& block = *Block(object);
  const Colour ground = block.groundColour;
  const Colour sun = block.sunColour;
  const Colour zenith = {0, 0, 0, kHalf, kBefore.reserved};
  struct Case {
    const char* name;
    Point3 direction;
    Colour expected;
  };
  const Case cases[] = {
      {"straight up: d = 0, the zenith", {0, 0, kOne}, zenith},
      {"straight down: the ground", {0, 0, -kOne}, ground},
      {"down, right at the sun", {0, -kOne, -kOne}, ground},
      {"just below the horizon", {0, -kOne, -1}, ground},
      {"lowest z", {0, 0, INT32_MIN}, ground},
      {"towards the sun on the horizon: d = 65536", {0, -kOne, 0}, sun},
      {"just off the sun: d = 65535", {0, -65535, 0}, {0, 65535, 32767, 0, kBefore.reserved}},
      {"away from the sun: d = -65536", {0, kOne, 0}, {0, 0, 0, 0, kBefore.reserved}},
      {"along +x: d = 33", {kOne, 0, 0}, {0, 33, 16, 32751, kBefore.reserved}},
      {"along -x: d = -33", {-kOne, 0, 0}, {0, 0, 0, 32751, kBefore.reserved}},
      {"the zero direction lies on the horizon", {0, 0, 0}, zenith},
      {"halfway up towards the sun: d = 32768",
       {0, -kHalf, kHalf},
       {0, kHalf, 0x4000, 0x4000, kBefore.reserved}},
      // The exact dot product 2^47 does not fit: it counts as 0, the zenith.
      {"dot product overflowing", {0, INT32_MIN, 0}, zenith},
      {"dot product just fitting", {0, INT32_MIN + 1, 0}, sun},
  };
  for (const Case& c : cases) {
    const Colour got = EvaluateOver(object, c.direction, kBefore);
    EXPECT_TRUE(SameBytes(got, c.expected))
        << c.name << ": got " << Show(got) << ", expected " << Show(c.expected);
  }
  EXPECT_EQ(Release(object), 0u);
}

// sunDirection and sunEdgeCosine are not in the block: the dot-probe colours read them out.
TEST_F(Skyfill, DerivedValuesSeenThroughTheAnswers) {
  void* object = NewObject();
  BackgroundParameters* block = Block(object);
  UseDotProbeColours(block);  // colours need no ParametersChanged

  // The defaults: sunDirection (33, -65536, 0), sunEdgeCosine 65535.
  EXPECT_EQ(ReadDot(object, {kOne, 0, 0}), Dot(33));
  EXPECT_EQ(ReadDot(object, {0, kOne, 0}), Dot(-kOne));
  EXPECT_EQ(ReadDot(object, {0, 0, 0x7FFFFFFF}), Dot(0));
  EXPECT_EQ(ReadDot(object, {0, -65535, 0}), Dot(65535));
  EXPECT_EQ(ReadDot(object, {0, -kOne, 0}), Sun());

  // Azimuth in degrees to the sun direction (x, y), through the degree-to-radian product.
  struct Azimuth {
    std::int32_t azimuth;
    std::int32_t x, y;
  };
  const Azimuth azimuths[] = {
      {0, 0, kOne},             // along +y
      {90 * kOne, -kOne, -16},  // along -x; 90 degrees is a little more than pi/2
      {-90 * kOne, kOne, -16},  // along +x
      {180 * kOne, 33, -kOne},  // along -y
      {270 * kOne, kOne, 49},   // along +x again
      {30 * kOne, -32773, 56753},
  };
  for (const Azimuth& a : azimuths) {
    SCOPED_TRACE(a.azimuth);
    block->sunAzimuth = a.azimuth;
    block->sunDiameter = 0;  // edge 1.0: unit directions never reach the disc
    ASSERT_EQ(ParametersChanged(object), NORV_S_OK);
    EXPECT_EQ(ReadDot(object, {-kOne, 0, 0}), Dot(-a.x));
    EXPECT_EQ(ReadDot(object, {0, -kOne, 0}), Dot(-a.y));
    EXPECT_EQ(ReadDot(object, {0, 0, kOne}), Dot(0));
  }

  // Diameter to edge cosine E: along -y with the default azimuth d equals the y distance, so
  // (0, -E, 0) is the last direction outside the disc and (0, -(E + 1), 0) the first inside.
  struct Diameter {
    std::int32_t diameter;
    std::int32_t edge;
  };
  const Diameter diameters[] = {
      {kHalf, 65535},  // the default
      {0, kOne},       // no unit direction lies inside
      {1, kOne},       // halved to 0
      {-1, kOne},      // halved to raw -1, whose cosine rounds to 1.0
      {-kOne, 65534},  // halved to -0.5
      {2 * kOne, 65526},   {90 * kOne, 46335},
      {360 * kOne, -kOne},  // everything above the horizon but d = -1.0 is sun
  };
  block->sunAzimuth = 180 * kOne;
  for (const Diameter& dia : diameters) {
    SCOPED_TRACE(dia.diameter);
    block->sunDiameter = dia.diameter;
    ASSERT_EQ(ParametersChanged(object), NORV_S_OK);
    EXPECT_EQ(ReadDot(object, {0, -dia.edge, 0}), Dot(dia.edge));
    EXPECT_EQ(ReadDot(object, {0, -dia.edge - 1, 0}), Sun());
  }
  // With a diameter of 0 a direction longer than one unit can still reach past the edge.
  block->sunDiameter = 0;
  ParametersChanged(object);
  EXPECT_EQ(ReadDot(object, {0, -2 * kOne, 0}), Sun());
  EXPECT_EQ(Release(object), 0u);
}

TEST_F(Skyfill, DerivedValuesWaitForParametersChangedAndCloneCopiesThem) {
  void* source = NewObject();
  UseDotProbeColours(Block(source));
  SetWordAt(Block(source), 24, 0);                   // sunAzimuth 0: along +y, once derived
  SetWordAt(Block(source), 20, 0);                   // sunDiameter 0
  EXPECT_EQ(ReadDot(source, {0, -kOne, 0}), Sun());  // the old sun still stands
  EXPECT_EQ(ReadDot(source, {kOne, 0, 0}), Dot(33));

  void* clone = Clone(source);
  ASSERT_NE(clone, nullptr);
  EXPECT_NE(clone, source);
  EXPECT_EQ(library->CanUnloadNow(), NORV_S_FALSE);
  EXPECT_NE(Block(clone), Block(source));
  EXPECT_EQ(std::memcmp(Block(clone), Block(source), sizeof(BackgroundParameters)), 0);
  EXPECT_EQ(ReadDot(clone, {0, -kOne, 0}), Sun());
  EXPECT_EQ(ReadDot(clone, {kOne, 0, 0}), Dot(33));

  // Each object derives on its own.
  EXPECT_EQ(ParametersChanged(clone), NORV_S_OK);
  EXPECT_EQ(ReadDot(clone, {0, -kOne, 0}), Dot(-kOne));
  EXPECT_EQ(ReadDot(clone, {kOne, 0, 0}), Dot(0));
  EXPECT_EQ(ReadDot(clone, {0, 2 * kOne, 0}), Sun());
  EXPECT_EQ(ReadDot(source, {0, -kOne, 0}), Sun());
  EXPECT_EQ(Release(source), 0u);
  EXPECT_EQ(ReadDot(clone, {0, kOne, 0}), Dot(kOne));  // edge 1.0
  EXPECT_EQ(library->CanUnloadNow(), NORV_S_FALSE);

  // Without memory Clone answers null and no object is counted.
  host.RefuseAllocation(1);
  EXPECT_EQ(Clone(clone), nullptr);
  EXPECT_EQ(Release(clone), 0u);
  EXPECT_EQ(library->CanUnloadNow(), NORV_S_OK);
}

// Sun and ground records are handed on whole; a built colour has kind 0, takes neither kind nor
// reserved word from the colours it blends, and leaves the caller's reserved word alone.
TEST_F(Skyfill, KindsAndReservedWords) {
  void* object = NewObject();
  BackgroundParameters* block = Block(object);
  block->sunColour = {42, 1, 2, 3, static_cast<std::uint32_t>(0xCAFEBABE)};
  block->groundColour = {-3, -4, -5, INT32_MIN, 0x12345678};
  block->zenithColour = {7, 0, 0, kOne, 0x0BADF00D};
  block->sunwardColour = {8, kOne, 0, 0, 0x0BADF00D};
  block->awayColour = {9, 0, kOne, 0, 0x0BADF00D};
  struct Case {
    Point3 direction;
    Colour expected;
  };
  const Case cases[] = {
      {{0, -kOne, 0}, block->sunColour},
      {{0, 0, -1}, block->groundColour},
      {{0, 0, kOne}, {0, 0, 0, kOne, kBefore.reserved}},
      {{0, -kHalf, 0}, {0, kHalf, 0, kHalf, kBefore.reserved}},
      // Far side: FixedMul(-away, d) with d = -0.5 is +0.5 of the far-side colour.
      {{0, kHalf, 0}, {0, 0, kHalf, kHalf, kBefore.reserved}},
  };
  for (const Case& c : cases) {
    const Colour got = EvaluateOver(object, c.direction, kBefore);
    EXPECT_TRUE(SameBytes(got, c.expected)) << Show(got) << " expected " << Show(c.expected);
  }
  EXPECT_EQ(Release(object), 0u);
}

// Directions are not normalised: on the far side with d = -2.0 every channel becomes
// FixedMul(zenith, -1.0) + FixedMul(-away, -2.0), the negated zenith plus twice the far side.
TEST_F(Skyfill, LongDirectionsAreNotNormalised) {
  void* object = NewObject();
  BackgroundParameters* block = Block(object);
  block->zenithColour = {0, 0x1234, -0x10000, 0x7FFF0000, 0};
  block->awayColour = {0, 0x10000, 0x2345, -0x4000, 0};
  const Colour& z = block->zenithColour;
  const Colour& a = block->awayColour;
  const auto farSide = [](FixedValue zenith, FixedValue away) {
    return static_cast<FixedValue>(0u - static_cast<std::uint32_t>(zenith) +
                                   2u * static_cast<std::uint32_t>(away));
  };
  const Colour expected = {0, farSide(z.red, a.red), farSide(z.green, a.green),
                           farSide(z.blue, a.blue), kBefore.reserved};
  const Colour got = EvaluateOver(object, {0, 2 * kOne, kOne / 4}, kBefore);
  EXPECT_TRUE(SameBytes(got, expected)) << Show(got) << " expected " << Show(expected);
  // The wrapped blue channel: -(32767.0) + 2 × -0.25 = -32767.5.
  EXPECT_EQ(got.blue, static_cast<FixedValue>(0x80008000u));
  EXPECT_EQ(Release(object), 0u);
}

// A null direction or colour is refused with NORV_E_POINTER and nothing is written.
TEST_F(Skyfill, NullPointersAreRefused) {
  void* object = NewObject();
  const Point3 up = {0, 0, kOne};
  Colour colour = kBefore;
  EXPECT_EQ(EvaluateColour(object, nullptr, &colour), NORV_E_POINTER);
  EXPECT_TRUE(SameBytes(colour, kBefore));
  EXPECT_EQ(EvaluateColour(object, &up, nullptr), NORV_E_POINTER);
  EXPECT_EQ(EvaluateColour(object, nullptr, nullptr), NORV_E_POINTER);
  EXPECT_EQ(EvaluateColour(object, &up, &colour), NORV_S_OK);
  EXPECT_EQ(Release(object), 0u);
}

// The answers ask nothing of the host.
TEST_F(Skyfill, EvaluatingCallsNoHostOperation) {
  void* object = NewObject();
  const std::uint64_t allocations = host.allocationCalls();
  const std::uint32_t values = host.hostValueCalls();
  std::vector<Point3> directions = {{0, 0, kOne}, {0, 0, -kOne}, {0, -kOne, 0}, {kOne, 0, 0}};
  for (const Point3& p : directions) EvaluateOver(object, p, kBefore);
  EXPECT_EQ(host.allocationCalls(), allocations);
  EXPECT_EQ(host.freeCalls(), 0u);
  EXPECT_EQ(host.hostValueCalls(), values);
  EXPECT_EQ(host.unexpectedCalls(), 0u);
  EXPECT_EQ(Release(object), 0u);
}

}  // namespace
}  // namespace norv::skyfill_test
