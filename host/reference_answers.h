// The documented answers of the three classes, the values every host in this tree compares
// against: a new object's parameter block, the colours, transforms and patches its own operations
// must give for listed inputs, and the constant answers of the slots without behaviour of their
// own.
#pragma once

#include <cstdint>

#include <norv/abi.h>
#include <norv/hinge.h>
#include <norv/kettle.h>
#include <norv/skyfill.h>

namespace norv::devhost::references {

// ---- GradientBackground ------------------------------------------------------------------------

// A new object's parameter block (reserved words are not compared: the component never sets them).
inline constexpr BackgroundParameters kSkyDefaults = {
    {0, 0x10000, 0, 0, 0},           // sunColour
    0x8000,                          // sunDiameter 0.5 degrees
    180 << 16,                       // sunAzimuth 180 degrees
    {0, 0, 0, 0x8000, 0},            // zenithColour
    {0, 0x10000, 0x8000, 0, 0},      // sunwardColour
    {0, 0, 0, 0, 0},                 // awayColour
    {0, 0x9999, 0x6666, 0x3333, 0},  // groundColour: 153/255, 102/255, 51/255 truncated
};

// What a case does to a fresh object's block before asking for the colour.
enum class SkyEdit {
  kNone,
  kSunDiameterZero,           // sunDiameter 0, then ParametersChanged
  kSunAzimuthZero,            // sunAzimuth 0, then ParametersChanged
  kSunAzimuthZeroUnnotified,  // sunAzimuth 0, ParametersChanged not called
};

// Which record the answer must come from: the sun and ground colours are copied whole (reserved
// word included), the sky is built with kind 0 and leaves the caller's reserved word alone.
enum class SkySource { kSky, kSun, kGround };

struct SkyCase {
  const char* name;
  SkyEdit edit;
  Point3 direction;
  SkySource source;
  FixedValue red, green, blue;
};

inline constexpr SkyCase kSkyCases[] = {
    {"straight up is the zenith colour",
     SkyEdit::kNone,
     {0, 0, 0x10000},
     SkySource::kSky,
     0,
     0,
     0x8000},
    {"straight down is the ground colour",
     SkyEdit::kNone,
     {0, 0, -0x10000},
     SkySource::kGround,
     0x9999,
     0x6666,
     0x3333},
    {"towards the sun is the sun colour",
     SkyEdit::kNone,
     {0, -0x10000, 0},
     SkySource::kSun,
     0x10000,
     0,
     0},
    {"just off the sun is sky", SkyEdit::kNone, {0, -65535, 0}, SkySource::kSky, 65535, 32767, 0},
    {"away from the sun is the far-side colour",
     SkyEdit::kNone,
     {0, 0x10000, 0},
     SkySource::kSky,
     0,
     0,
     0},
    {"along +x on the horizon is sky",
     SkyEdit::kNone,
     {0x10000, 0, 0},
     SkySource::kSky,
     33,
     16,
     32751},
    {"a longer direction is not normalised",
     SkyEdit::kNone,
     {0, 0x20000, 0},
     SkySource::kSky,
     0,
     0,
     -0x8000},
    {"sun diameter 0 leaves no direction in the disc",
     SkyEdit::kSunDiameterZero,
     {0, -0x10000, 0},
     SkySource::kSky,
     0x10000,
     0x8000,
     0},
    {"sun azimuth 0 points the sun along +y",
     SkyEdit::kSunAzimuthZero,
     {0, 0x10000, 0},
     SkySource::kSun,
     0x10000,
     0,
     0},
    {"sun azimuth follows only after ParametersChanged",
     SkyEdit::kSunAzimuthZeroUnnotified,
     {0, -0x10000, 0},
     SkySource::kSun,
     0x10000,
     0,
     0},
};

// Identifiers the skyfill server names but does not serve.
inline constexpr Guid kSkyUnservedIids[] = {GUID_SkyfillUnserved0, GUID_SkyfillUnserved1,
                                            GUID_SkyfillUnserved2};

// ---- JointLink ---------------------------------------------------------------------------------

inline constexpr JointParameters kJointDefaults = {3, 0x10000, 0};
// GetDegreeCount's answer: the link has the one degree of freedom, numbered 1.
inline constexpr std::int16_t kJointDegreeCount = 1;

struct JointCase {
  const char* name;
  std::int32_t axis;
  FixedValue pitch;
  FixedValue value;
  // 0 asks GetTransform; a degree number asks GetTransformDerivative(degree).
  std::int16_t derivativeDegree;
  // Expected record; `untouched` means the record must stay as the caller filled it.
  bool untouched;
  JointTransform expected;
};

inline constexpr FixedValue kOne = 0x10000;
inline constexpr FixedValue kQuarter = 0x4000;
inline constexpr FixedValue kTwoPiTurn = 411775;  // 2π × 1.0 in 16.16, as the link rounds it

inline constexpr JointCase kJointCases[] = {
    {"transform at 0 is the identity",
     3,
     kOne,
     0,
     0,
     false,
     {{kOne, 0, 0, 0, kOne, 0, 0, 0, kOne}, {0, 0, 0}}},
    {"transform at 0.25 about z",
     3,
     kOne,
     kQuarter,
     0,
     false,
     {{1, kOne, 0, -kOne, 1, 0, 0, 0, kOne}, {0, 0, 16384}}},
    {"transform at 0.25 about x",
     1,
     kOne,
     kQuarter,
     0,
     false,
     {{kOne, 0, 0, 0, 1, kOne, 0, -kOne, 1}, {16384, 0, 0}}},
    {"transform at 0.25 about y",
     2,
     kOne,
     kQuarter,
     0,
     false,
     {{1, 0, -kOne, 0, kOne, 0, kOne, 0, 1}, {0, 16384, 0}}},
    {"transform at 1.0 is a full turn",
     3,
     kOne,
     kOne,
     0,
     false,
     {{kOne, 0, 0, 0, kOne, 0, 0, 0, kOne}, {0, 0, kOne}}},
    {"transform at -0.25 about z",
     3,
     kOne,
     -kQuarter,
     0,
     false,
     {{0, -kOne, 0, kOne, 0, 0, 0, 0, kOne}, {0, 0, -16384}}},
    {"derivative at 0",
     3,
     kOne,
     0,
     1,
     false,
     {{0, kTwoPiTurn, 0, -kTwoPiTurn, 0, 0, 0, 0, 0}, {0, 0, kOne}}},
    {"derivative at 0.25",
     3,
     kOne,
     kQuarter,
     1,
     false,
     {{-kTwoPiTurn, 6, 0, -7, -kTwoPiTurn, 0, 0, 0, 0}, {0, 0, kOne}}},
    {"derivative of degree 2 writes nothing", 3, kOne, kQuarter, 2, true, {}},
};

inline constexpr FixedValue kJointLowerLimit = static_cast<FixedValue>(0x80010000u);
inline constexpr FixedValue kJointUpperLimit = 0x7FFF0000;

// ---- TeapotModel -------------------------------------------------------------------------------

inline constexpr int kTeapotPatchCount = 32;

// Vertices 1 to 16 of the teapot, the first patch's control points in order, as the walk converts
// them: the single-precision coordinate rounded to 16.16 with halves away from zero.
inline constexpr Point3 kTeapotFirstPatch[16] = {
    {91750, 0, 157286},       // (1.4, 0, 2.4)
    {91750, -51380, 157286},  // (1.4, -0.784, 2.4)
    {51380, -91750, 157286},  // (0.784, -1.4, 2.4)
    {0, -91750, 157286},      // (0, -1.4, 2.4)
    {87654, 0, 165888},       // (1.3375, 0, 2.53125)
    {87654, -49086, 165888},  // (1.3375, -0.749, 2.53125)
    {49086, -87654, 165888},  // (0.749, -1.3375, 2.53125)
    {0, -87654, 165888},      // (0, -1.3375, 2.53125)
    {94208, 0, 165888},       // (1.4375, 0, 2.53125)
    {94208, -52756, 165888},  // (1.4375, -0.805, 2.53125)
    {52756, -94208, 165888},  // (0.805, -1.4375, 2.53125)
    {0, -94208, 165888},      // (0, -1.4375, 2.53125)
    {98304, 0, 157286},       // (1.5, 0, 2.4)
    {98304, -55050, 157286},  // (1.5, -0.84, 2.4)
    {55050, -98304, 157286},  // (0.84, -1.5, 2.4)
    {0, -98304, 157286},      // (0, -1.5, 2.4)
};

// The one-based vertex numbers of the first eight patches, four rows of four. Wherever two entries
// name the same vertex, the walk must deliver the same point.
inline constexpr int kTeapotLeadingIndices[8][16] = {
    {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16},
    {4, 17, 18, 19, 8, 20, 21, 22, 12, 23, 24, 25, 16, 26, 27, 28},
    {19, 29, 30, 31, 22, 32, 33, 34, 25, 35, 36, 37, 28, 38, 39, 40},
    {31, 41, 42, 1, 34, 43, 44, 5, 37, 45, 46, 9, 40, 47, 48, 13},
    {13, 14, 15, 16, 49, 50, 51, 52, 53, 54, 55, 56, 57, 58, 59, 60},
    {16, 26, 27, 28, 52, 61, 62, 63, 56, 64, 65, 66, 60, 67, 68, 69},
    {28, 38, 39, 40, 63, 70, 71, 72, 66, 73, 74, 75, 69, 76, 77, 78},
    {40, 47, 48, 13, 72, 79, 80, 49, 75, 81, 82, 53, 78, 83, 84, 57},
};
// Patch 8 begins with vertex 57.
inline constexpr int kTeapotPatch8FirstIndex = 57;

// The constant answers of the slots without behaviour of their own.
inline constexpr std::uint8_t kTeapotSlot10Answer = 1;
inline constexpr std::uint32_t kTeapotSlot14Answer = 0;

}  // namespace norv::devhost::references
