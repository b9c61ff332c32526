#include "tests/hardening/servers.h"

#include <gtest/gtest.h>

#include <norv/hinge.h>
#include <norv/kettle.h>
#include <norv/skyfill.h>

#include "host/slot_call.h"

namespace norv::hardening {

using devhost::CallSlot;

namespace {

// ---- skyfill --------------------------------------------------------------------------------

Status Evaluate(void* object, const Point3& direction, Colour* colour) {
  return CallSlot<Status>(object, 10, &direction, colour);
}

void UseSkyfill(void* object) {
  Colour colour{};
  for (const Point3& direction : {Point3{0, 0, 0x10000}, Point3{0, -0x10000, 0},
                                  Point3{0, 0, -0x10000}, Point3{0x7FFFFFFF, INT32_MIN, 5}}) {
    EXPECT_EQ(Evaluate(object, direction, &colour), NORV_S_OK);
  }
  EXPECT_EQ(CallSlot<Status>(object, 10, static_cast<const Point3*>(nullptr), &colour), NORV_E_POINTER);
}

// With the defaults, along +x: the dot product with the sun direction is raw 33, so the sky is
// blended a little towards the sunward colour.
bool SkyfillReference(void* object) {
  Colour colour{};
  return Evaluate(object, Point3{0x10000, 0, 0}, &colour) == NORV_S_OK && colour.kind == 0 &&
         colour.red == 33 && colour.green == 16 && colour.blue == 32751;
}

// ---- hinge ----------------------------------------------------------------------------------

void UseHinge(void* object) {
  const FixedValue quarter = 0x4000;
  FixedValue lower = 0, upper = 0;
  JointTransform transform{};
  EXPECT_EQ(CallSlot<std::int16_t>(object, 10), 1);
  EXPECT_EQ(CallSlot<Status>(object, 11, std::int16_t{1}, &quarter), NORV_S_OK);
  EXPECT_EQ(CallSlot<Status>(object, 12, std::int16_t{1}, &lower, &upper), NORV_S_OK);
  EXPECT_EQ(CallSlot<Status>(object, 13, &transform), NORV_S_OK);
  EXPECT_EQ(CallSlot<Status>(object, 14, std::int16_t{1}, &transform), NORV_S_OK);
  EXPECT_EQ(CallSlot<Status>(object, 14, std::int16_t{2}, &transform), NORV_S_OK);
  EXPECT_EQ(CallSlot<Status>(object, 13, static_cast<JointTransform*>(nullptr)), NORV_E_POINTER);
}

// A quarter turn about z with pitch 1.0: rows (1, 1.0, 0), (-1.0, 1, 0), (0, 0, 1.0) in raw units
// (the cosine of the rounded angle is raw 1) and the translation (0, 0, 0.25).
bool HingeReference(void* object) {
  const FixedValue quarter = 0x4000;
  JointTransform transform{};
  if (CallSlot<Status>(object, 11, std::int16_t{1}, &quarter) != NORV_S_OK) return false;
  if (CallSlot<Status>(object, 13, &transform) != NORV_S_OK) return false;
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
  *status = CallSlot<Status>(object, 11, &OnPatch, PatchUserValue{7});
  walking = nullptr;
  return record;
}

void UseKettle(void* object) {
  Status status = NORV_E_FAIL;
  EXPECT_EQ(Walk(object, &status).calls, 32);
  EXPECT_EQ(status, NORV_S_OK);
  EXPECT_EQ(CallSlot<std::uint8_t>(object, 10), 1);
  EXPECT_EQ(CallSlot<Status>(object, 11, static_cast<PatchCallback>(nullptr), PatchUserValue{0}),
            NORV_E_POINTER);
  EXPECT_EQ(CallSlot<Status>(object, 12, 1u, 2u, 3u), NORV_E_NOTIMPL);
  EXPECT_EQ(CallSlot<std::uint32_t>(object, 14), 0u);
  EXPECT_EQ(CallSlot<Status>(object, 19, 1u, 2u, 3u, 4u, 5u, 6u), NORV_E_NOTIMPL);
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

const Server kSkyfill = {"skyfill",
                         SKYFILL_PATH,
                         CLSID_GradientBackground,
                         IID_IGradientBackground,
                         kGradientBackgroundClassCode,
                         sizeof(BackgroundParameters),
                         UseSkyfill,
                         SkyfillReference};
const Server kHinge = {"hinge",        HINGE_PATH,          CLSID_JointLink,
                       IID_IJointLink, kJointLinkClassCode, sizeof(JointParameters),
                       UseHinge,       HingeReference};
const Server kKettle = {"kettle", KETTLE_PATH, CLSID_TeapotModel, IID_IPatchModel,
                        kTeapotModelClassCode, 0, UseKettle, KettleReference};

}  // namespace norv::hardening
