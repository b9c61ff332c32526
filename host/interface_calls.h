// The operations of the three servers' interfaces a host calls most, under the SDK's names, each
// made through the member of the SDK's C table (host/slot_call.h), with reference parameters
// passed as addresses. Any other slot is called with CallSlot and its table member.
#pragma once

#include <cstddef>
#include <cstdint>

#include <norv/component.h>
#include <norv/hinge.h>
#include <norv/kettle.h>
#include <norv/skyfill.h>

#include "host/slot_call.h"

namespace norv::devhost::slots {

// ---- IUnknown -------------------------------------------------------------------------------

inline Status QueryInterface(void* object, const Guid& iid, void** out) {
  return CallSlot(object, &norv_IUnknownTable::QueryInterface, &iid, out);
}
inline std::uint32_t AddRef(void* object) { return CallSlot(object, &norv_IUnknownTable::AddRef); }
inline std::uint32_t Release(void* object) {
  return CallSlot(object, &norv_IUnknownTable::Release);
}

// ---- IClassFactory --------------------------------------------------------------------------

inline Status CreateInstance(void* factory, void* outer, const Guid& iid, void** out) {
  return CallSlot(factory, &norv_IClassFactoryTable::CreateInstance,
                  static_cast<norv_IUnknown*>(outer), &iid, out);
}
inline Status LockServer(void* factory, std::int32_t lock) {
  return CallSlot(factory, &norv_IClassFactoryTable::LockServer, lock);
}

// ---- IComponentBase and IComponent ----------------------------------------------------------

// The C and C++ views of IHostServices share one layout: the table pointer.
inline Status Init(void* object, IHostServices* host) {
  return CallSlot(object, &norv_IComponentTable::Init, reinterpret_cast<norv_IHostServices*>(host));
}
inline void* Clone(void* object) { return CallSlot(object, &norv_IComponentTable::Clone); }
inline std::uint32_t GetStatus(void* object) {
  return CallSlot(object, &norv_IComponentTable::GetStatus);
}
// Where GetParameterBlock finds a block in the object that holds it: right after the table pointer
// and the 32-bit reference count.
inline constexpr std::ptrdiff_t kParameterBlockOffset = sizeof(void*) + 4;
inline void* GetParameterBlock(void* object) {
  return CallSlot(object, &norv_IComponentTable::GetParameterBlock);
}
inline Status ParametersChanged(void* object) {
  return CallSlot(object, &norv_IComponentTable::ParametersChanged);
}
inline Status Request(void* object, std::uint32_t value) {
  return CallSlot(object, &norv_IComponentTable::Request, value);
}
inline std::int16_t GetClassCode(void* object) {
  return CallSlot(object, &norv_IComponentTable::GetClassCode);
}

// ---- The classes' own slots -----------------------------------------------------------------

inline Status EvaluateColour(void* object, const Point3* direction, Colour* colour) {
  return CallSlot(object, &norv_IGradientBackgroundTable::EvaluateColour, direction, colour);
}
inline std::int16_t GetDegreeCount(void* link) {
  return CallSlot(link, &norv_IJointLinkTable::GetDegreeCount);
}
inline Status AddToDegree(void* link, std::int16_t degree, const FixedValue* increment) {
  return CallSlot(link, &norv_IJointLinkTable::AddToDegree, degree, increment);
}
inline Status GetDegreeLimits(void* link, std::int16_t degree, FixedValue* lower,
                              FixedValue* upper) {
  return CallSlot(link, &norv_IJointLinkTable::GetDegreeLimits, degree, lower, upper);
}
inline Status GetTransform(void* link, JointTransform* out) {
  return CallSlot(link, &norv_IJointLinkTable::GetTransform, out);
}
inline Status GetTransformDerivative(void* link, std::int16_t degree, JointTransform* out) {
  return CallSlot(link, &norv_IJointLinkTable::GetTransformDerivative, degree, out);
}
inline Status ForEachPatch(void* model, PatchCallback callback, PatchUserValue user) {
  return CallSlot(model, &norv_IPatchModelTable::ForEachPatch, callback, user);
}
// Slots 10 and 12 to 19 of IPatchModel, with their arguments as words.
inline std::uint8_t Slot10(void* model) { return CallSlot(model, &norv_IPatchModelTable::Slot10); }
inline Status Slot12(void* model, std::uint32_t a, std::uint32_t b, std::uint32_t c) {
  return CallSlot(model, &norv_IPatchModelTable::Slot12, a, b, c);
}
inline Status Slot13(void* model, std::uint32_t a) {
  return CallSlot(model, &norv_IPatchModelTable::Slot13, a);
}
inline std::uint32_t Slot14(void* model) { return CallSlot(model, &norv_IPatchModelTable::Slot14); }
inline Status Slot15(void* model, std::uint32_t a, std::uint32_t b) {
  return CallSlot(model, &norv_IPatchModelTable::Slot15, a, b);
}
inline Status Slot16(void* model, std::uint32_t a, std::uint32_t b, std::uint32_t c,
                     std::uint32_t d) {
  return CallSlot(model, &norv_IPatchModelTable::Slot16, a, b, c, d);
}
inline Status Slot17(void* model, std::uint32_t a, std::uint32_t b, std::uint32_t c,
                     std::uint32_t d) {
  return CallSlot(model, &norv_IPatchModelTable::Slot17, a, b, c, d);
}
inline Status Slot18(void* model, std::uint32_t a) {
  return CallSlot(model, &norv_IPatchModelTable::Slot18, a);
}
inline Status Slot19(void* model, std::uint32_t a, std::uint32_t b, std::uint32_t c,
                     std::uint32_t d, std::uint32_t e, std::uint32_t f) {
  return CallSlot(model, &norv_IPatchModelTable::Slot19, a, b, c, d, e, f);
}

}  // namespace norv::devhost::slots
