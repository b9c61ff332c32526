// Every operation of the three servers' interfaces, called the way a C host calls it: through the
// object's table, by slot number, with reference parameters passed as addresses. Each slot has a
// name here, so a host, test, benchmark or fuzzer never writes a bare number.
#pragma once

#include <cstdint>

#include <norv/component.h>
#include <norv/hinge.h>
#include <norv/kettle.h>
#include <norv/skyfill.h>

#include "host/slot_call.h"

namespace norv::devhost {

// The own slots of each class, after the shared ones.
enum GradientBackgroundSlot : int { kEvaluateColour = kFirstOwnSlot };
// Order is the slot number: kGetTransformDerivative is kFirstOwnSlot + 4, and an entry inserted
// above it would shift its number.
enum JointLinkSlot : int {
  kGetDegreeCount = kFirstOwnSlot,
  kAddToDegree,
  kGetDegreeLimits,
  kGetTransform,
  kGetTransformDerivative,
};
// Starts from the same number as the other two enumerations, so kSlot10, kGetDegreeCount and
// kEvaluateColour are equal. Only the object's class tells which operation a number reaches.
enum PatchModelSlot : int {
  kSlot10 = kFirstOwnSlot,
  kForEachPatch,
  kSlot12,
  kSlot13,
  kSlot14,
  kSlot15,
  kSlot16,
  kSlot17,
  kSlot18,
  kSlot19,
};

namespace slots {

// ---- IUnknown -------------------------------------------------------------------------------

inline Status Query(void* object, const Guid& iid, void** out) {
  // As `iid` is a reference, the null-identifier case cannot be asked through this wrapper; a null
  // `out` can.
  return CallSlot<Status>(object, kQueryInterface, &iid, out);
}
inline std::uint32_t AddRef(void* object) { return CallSlot<std::uint32_t>(object, kAddRef); }
inline std::uint32_t Release(void* object) { return CallSlot<std::uint32_t>(object, kRelease); }

// ---- IClassFactory --------------------------------------------------------------------------

inline Status Create(void* factory, void* outer, const Guid& iid, void** out) {
  return CallSlot<Status>(factory, kCreateInstance, outer, &iid, out);
}
inline Status Lock(void* factory, std::int32_t flag) {
  // A flag of 5 adds one lock, not five, and one call with 0 undoes it.
  return CallSlot<Status>(factory, kLockServer, flag);
}

// ---- IComponentBase and IComponent ----------------------------------------------------------

inline Status Init(void* object, IHostServices* host) {
  return CallSlot<Status>(object, kInit, host);
}
// The pointer comes back untyped and without a status, so the caller must know the object's class
// to use it.
inline void* Clone(void* object) { return CallSlot<void*>(object, kClone); }
// An unsigned value, not a Status: testing it for a negative failure code would never succeed.
inline std::uint32_t GetStatus(void* object) { return CallSlot<std::uint32_t>(object, kGetStatus); }
// Null for TeapotModel, which has no block; otherwise the caller casts to the record of the
// object's class, such as JointParameters.
inline void* ParameterBlock(void* object) { return CallSlot<void*>(object, kGetParameterBlock); }
inline Status ParametersChanged(void* object) {
  // Needed after editing the block: a background whose sunAzimuth was set to 0 still shows its sun
  // at {0, -0x10000, 0} until this call moves it to {0, 0x10000, 0}.
  return CallSlot<Status>(object, kParametersChanged);
}
inline Status Request(void* object, std::uint32_t value) {
  return CallSlot<Status>(object, kRequest, value);
}
inline std::int16_t ClassCode(void* object) {
  return CallSlot<std::int16_t>(object, kGetClassCode);
}

// ---- IGradientBackground --------------------------------------------------------------------

inline Status EvaluateColour(void* object, const Point3* direction, Colour* colour) {
  // The direction is not normalised: {0, 0x20000, 0} on a new background gives blue -0x8000.
  return CallSlot<Status>(object, kEvaluateColour, direction, colour);
}

// ---- IJointLink -----------------------------------------------------------------------------

inline std::int16_t GetDegreeCount(void* link) {
  return CallSlot<std::int16_t>(link, kGetDegreeCount);
}
inline Status AddToDegree(void* link, std::int16_t degree, const FixedValue* increment) {
  // The increment goes by address and is 16.16, so a quarter is 0x4000.
  return CallSlot<Status>(link, kAddToDegree, degree, increment);
}
inline Status GetDegreeLimits(void* link, std::int16_t degree, FixedValue* lower,
                              FixedValue* upper) {
  // The limits are 16.16 too: 0x80010000 reads as -32767 and 0x7FFF0000 as 32767.
  return CallSlot<Status>(link, kGetDegreeLimits, degree, lower, upper);
}
inline Status GetTransform(void* link, JointTransform* out) {
  // With axis 3, pitch 0x10000 and value 0x4000, the offset along z is 1.0 × 0.25, or 16384.
  return CallSlot<Status>(link, kGetTransform, out);
}
inline Status GetTransformDerivative(void* link, std::int16_t degree, JointTransform* out) {
  // Degrees count from 1. Degree 2 leaves `out` as the caller filled it, so its contents are an
  // answer only for degree 1.
  return CallSlot<Status>(link, kGetTransformDerivative, degree, out);
}

// ---- IPatchModel ----------------------------------------------------------------------------

inline std::uint8_t Slot10(void* model) { return CallSlot<std::uint8_t>(model, kSlot10); }
inline Status ForEachPatch(void* model, PatchCallback callback, PatchUserValue user) {
  // Patches share corners: vertex 4 ends the first row of the teapot's first patch and begins its
  // second patch.
  return CallSlot<Status>(model, kForEachPatch, callback, user);
}
inline Status Slot12(void* model, std::uint32_t a, std::uint32_t b, std::uint32_t c) {
  return CallSlot<Status>(model, kSlot12, a, b, c);
}
inline Status Slot13(void* model, std::uint32_t a) { return CallSlot<Status>(model, kSlot13, a); }
// The 0 that TeapotModel answers here is a plain value, not NORV_S_OK.
inline std::uint32_t Slot14(void* model) { return CallSlot<std::uint32_t>(model, kSlot14); }
inline Status Slot15(void* model, std::uint32_t a, std::uint32_t b) {
  return CallSlot<Status>(model, kSlot15, a, b);
}
inline Status Slot16(void* model, std::uint32_t a, std::uint32_t b, std::uint32_t c,
                     std::uint32_t d) {
  return CallSlot<Status>(model, kSlot16, a, b, c, d);
}
inline Status Slot17(void* model, std::uint32_t a, std::uint32_t b, std::uint32_t c,
                     std::uint32_t d) {
  return CallSlot<Status>(model, kSlot17, a, b, c, d);
}
inline Status Slot18(void* model, std::uint32_t a) { return CallSlot<Status>(model, kSlot18, a); }
inline Status Slot19(void* model, std::uint32_t a, std::uint32_t b, std::uint32_t c,
                     std::uint32_t d, std::uint32_t e, std::uint32_t f) {
  // Six arguments and the object make seven words, so a __stdcall callee removes 28 bytes; the
  // count must match the declaration.
  return CallSlot<Status>(model, kSlot19, a, b, c, d, e, f);
}

}  // namespace slots
}  // namespace norv::devhost
