#include "tests/hardening/servers.h"

#include <gtest/gtest.h>

#include <norv/hinge.h>
#include <norv/kettle.h>
#include <norv/skyfill.h>


namespace norv::hardening {

using namespace devhost::slots;

namespace {

// ---- skyfill --------------------------------------------------------------------------------

void UseSkyfill(void* object) {
  Colour colour{};
  for (const Point3& direction : {Point3{0, 0, 0x10000}, Point3{0, -0x10000, 0},
                                  Point3{0, 0, -0x10000}, Point3{0x7FFFFFFF, INT32_MIN, 5}}) {
    EXPECT_EQ(EvaluateColour(object, &direction, &colour), NORV_S_OK);
  }
  EXPECT_EQ(EvaluateColour(object, nullptr, &colour), NORV_E_POINTER);
}

// With the defaults, along +x: the dot product with the sun direction is raw 33, so the sky is
// blended a little towards the sunward colour.
bool SkyfillReference(void* object) {
  Colour colour{};
  const Point3 alongX = {0x10000, 0, 0};
  return EvaluateColour(object, &alongX, &colour) == NORV_S_OK && colour.kind == 0 &&
         colour.red == 33 && colour.green == 16 && colour.blue == 32751;
}

// ---- hinge ----------------------------------------------------------------------------------

void UseHinge(void* object) {
  const FixedValue quarter = 0x4000;
  FixedValue lower = 0, upper = 0;
  JointTransform transform{};
  EXPECT_EQ(GetDegreeCount(object), 1);
  EXPECT_EQ(AddToDegree(object, 1, &quarter), NORV_S_OK);
  EXPECT_EQ(GetDegreeLimits(object, 1, &lower, &upper), NORV_S_OK);
  EXPECT_EQ(GetTransform(object, &transform), NORV_S_OK);
  EXPECT_EQ(GetTransformDerivative(object, 1, &transform), NORV_S_OK);
  EXPECT_EQ(GetTransformDerivative(object, 2, &transform), NORV_S_OK);
  EXPECT_EQ(GetTransform(object, nullptr), NORV_E_POINTER);
}

// A quarter turn about z with pitch 1.0: rows (1, 1.0, 0), (-1.0, 1, 0), (0, 0, 1.0) in raw units
// (the cosine of the rounded angle is raw 1) and the translation (0, 0, 0.25).
bool HingeReference(void* object) {
  const FixedValue quarter = 0x4000;
  JointTransform transform{};
  if (AddToDegree(object, 1, &quarter) != NORV_S_OK) return false;
  if (GetTransform(object, &transform) != NORV_S_OK) return false;
  const FixedValue want[12] = {1, 0x10000, 0, -0x10000, 1, 0, 0, 0, 0x10000, 0, 0, 0x4000};
  const FixedValue got[12] = {
      transform.matrix[0],     transform.matrix[1],     transform.matrix[2],
      transform.matrix[3],     transform.matrix[4],     transform.matrix[5],
      transform.matrix[6],     transform.matrix[7],     transform.matrix[8],
      transform.translation.x, transform.translation.y, transform.translation.z};
  for (int i = 0; i < 12; ++i) {
    if (got[i] != want[i]) return false;
  }
  return true;
}

// ---- kettle ---------------------------------------------------------------------------------

struct WalkRecord {
  int calls = 0;
  Point3 first{};
};
WalkRecord* walking = nullptr;

void NORV_CALL OnPatch(const PatchPoints* patch, PatchUserValue) {
  if (walking->calls++ == 0) walking->first = patch->points[0];
}

WalkRecord Walk(void* object, Status* status) {
  WalkRecord record;
  walking = &record;
  *status = ForEachPatch(object, &OnPatch, PatchUserValue{7});
  walking = nullptr;
  return record;
}

void UseKettle(void* object) {
  Status status = NORV_E_FAIL;
  EXPECT_EQ(Walk(object, &status).calls, 32);
  EXPECT_EQ(status, NORV_S_OK);
  EXPECT_EQ(Slot10(object), 1);
  EXPECT_EQ(ForEachPatch(object, nullptr, PatchUserValue{0}),
            NORV_E_POINTER);
  EXPECT_EQ(Slot12(object, 1u, 2u, 3u), NORV_E_NOTIMPL);
  EXPECT_EQ(Slot14(object), 0u);
  EXPECT_EQ(Slot19(object, 1u, 2u, 3u, 4u, 5u, 6u), NORV_E_NOTIMPL);
}

// The first point of the first patch is vertex 1, (1.4, 0.0, 2.4) in single precision: raw
// 0x16666, 0 and 157286.
bool KettleReference(void* object) {
  Status status = NORV_E_FAIL;
  const WalkRecord record = Walk(object, &status);
  return status == NORV_S_OK && record.calls == 32 && record.first.x == 0x16666 && record.first.y == 0 &&
         record.first.z == 157286;
}

}  // namespace

const Server kSkyfill = {devhost::kGradientBackground, SKYFILL_PATH, UseSkyfill, SkyfillReference};
const Server kHinge = {devhost::kJointLink, HINGE_PATH, UseHinge, HingeReference};
const Server kKettle = {devhost::kTeapotModel, KETTLE_PATH, UseKettle, KettleReference};

}  // namespace norv::hardening
