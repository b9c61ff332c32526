/*
 * Drives the slots particular to each of the three servers and packs the results into one table
 * entry per server, so that the tests can treat them alike. Each entry pairs a function that
 * exercises the slots and reports through gtest expectations with one that compares answers with
 * the reference tables and returns a bool. Both work on an object the caller has created and still
 * owns. The hinge pair moves the joint, so its reference check needs an object whose joint value
 * is still the default.
 */
#include "tests/hardening/servers.h"

#include <gtest/gtest.h>

#include <cstring>

#include <norv/hinge.h>
#include <norv/kettle.h>
#include <norv/skyfill.h>

#include "host/reference_answers.h"

namespace norv::hardening {

using namespace devhost::slots;
namespace references = devhost::references;

namespace {

// ---- skyfill --------------------------------------------------------------------------------

void UseSkyfill(void* object) {
  Colour colour{};
  // The last direction is far from unit length and sits at the ends of the integer range; only the
  // status is checked, so no colour is promised for it.
  for (const Point3& direction : {Point3{0, 0, 0x10000}, Point3{0, -0x10000, 0},
                                  Point3{0, 0, -0x10000}, Point3{0x7FFFFFFF, INT32_MIN, 5}}) {
    EXPECT_EQ(EvaluateColour(object, &direction, &colour), NORV_S_OK);
  }
  EXPECT_EQ(EvaluateColour(object, nullptr, &colour), NORV_E_POINTER);
}

// With the defaults, every listed sky direction gets its documented colour: the dot product with
// the sun direction blends the zenith colour towards the sunward or the far-side colour.
bool SkyfillReference(void* object) {
  for (const references::SkyCase& c : references::kSkyCases) {
    // Only rows for an unedited sky apply to an object in its default state.
    if (c.edit != references::SkyEdit::kNone || c.source != references::SkySource::kSky) continue;
    Colour colour{};
    if (EvaluateColour(object, &c.direction, &colour) != NORV_S_OK || colour.kind != 0 ||
        colour.red != c.red || colour.green != c.green || colour.blue != c.blue)
      return false;
  }
  return true;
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
  // Degree 2 is accepted here even though the object reports a single degree.
  EXPECT_EQ(GetTransformDerivative(object, 2, &transform), NORV_S_OK);
  EXPECT_EQ(GetTransform(object, nullptr), NORV_E_POINTER);
}

// A quarter turn about z with pitch 1.0 from the defaults (axis z, pitch 1.0, value 0): the
// transform the reference table lists for that joint value.
bool HingeReference(void* object) {
  const FixedValue quarter = references::kQuarter;
  JointTransform transform{};
  if (AddToDegree(object, 1, &quarter) != NORV_S_OK) return false;
  if (GetTransform(object, &transform) != NORV_S_OK) return false;
  // The row is found by its inputs, not its position. If no row matches, the check fails instead
  // of passing unnoticed.
  for (const references::JointCase& c : references::kJointCases) {
    if (c.axis == references::kJointDefaults.axis && c.pitch == references::kJointDefaults.pitch &&
        c.value == quarter && c.derivativeDegree == 0)
      return std::memcmp(&transform, &c.expected, sizeof transform) == 0;
  }
  return false;
}

// ---- kettle ---------------------------------------------------------------------------------

struct WalkRecord {
  int calls = 0;
  Point3 first{};
};
// Set only while Walk runs, because the callback ignores its user value and finds the record here.
// Walks must therefore not nest or overlap between threads.
WalkRecord* walking = nullptr;

void NORV_CALL OnPatch(const PatchPoints* patch, PatchUserValue) {
  // The point is copied during the call, so the record does not depend on the patch afterwards.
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
  EXPECT_EQ(ForEachPatch(object, nullptr, PatchUserValue{0}), NORV_E_POINTER);
  EXPECT_EQ(Slot12(object, 1u, 2u, 3u), NORV_E_NOTIMPL);
  EXPECT_EQ(Slot14(object), 0u);
  EXPECT_EQ(Slot19(object, 1u, 2u, 3u, 4u, 5u, 6u), NORV_E_NOTIMPL);
}

// The walk hands out every patch, the first starting with the first point the reference lists.
bool KettleReference(void* object) {
  Status status = NORV_E_FAIL;
  const WalkRecord record = Walk(object, &status);
  // Only the first point is compared; the other patches are checked by count alone.
  const Point3& first = references::kTeapotFirstPatch[0];
  return status == NORV_S_OK && record.calls == references::kTeapotPatchCount &&
         record.first.x == first.x && record.first.y == first.y && record.first.z == first.z;
}

}  // namespace

const Server kSkyfill = {test::kShippedSkyfill, UseSkyfill, SkyfillReference};
const Server kHinge = {test::kShippedHinge, UseHinge, HingeReference};
const Server kKettle = {test::kShippedKettle, UseKettle, KettleReference};

}  // namespace norv::hardening
