// The shared operations of factories and component objects, called by slot number through the
// object's table as a C host calls them. Reference parameters travel as pointers at this level.
#pragma once

#include <cstdint>

#include <norv/component.h>

#include "host/slot_call.h"

namespace norv::tool::slots {

using enum devhost::SharedSlot;

inline Status Query(void* object, const Guid& iid, void** out) {
  return devhost::CallSlot<Status>(object, kQueryInterface, &iid, out);
}
inline std::uint32_t AddRef(void* object) {
  return devhost::CallSlot<std::uint32_t>(object, kAddRef);
}
inline std::uint32_t Release(void* object) {
  return devhost::CallSlot<std::uint32_t>(object, kRelease);
}
inline Status Create(void* factory, void* outer, const Guid& iid, void** out) {
  return devhost::CallSlot<Status>(factory, kCreateInstance, outer, &iid, out);
}
inline Status Lock(void* factory, std::int32_t flag) {
  return devhost::CallSlot<Status>(factory, kLockServer, flag);
}
inline Status Init(void* object, IHostServices* host) {
  return devhost::CallSlot<Status>(object, kInit, host);
}
inline void* Clone(void* object) { return devhost::CallSlot<void*>(object, kClone); }
inline std::uint32_t GetStatus(void* object) {
  return devhost::CallSlot<std::uint32_t>(object, kGetStatus);
}
inline void* ParameterBlock(void* object) {
  return devhost::CallSlot<void*>(object, kGetParameterBlock);
}
inline Status ParametersChanged(void* object) {
  return devhost::CallSlot<Status>(object, kParametersChanged);
}
inline Status Request(void* object, std::uint32_t value) {
  return devhost::CallSlot<Status>(object, kRequest, value);
}
inline std::int16_t ClassCode(void* object) {
  return devhost::CallSlot<std::int16_t>(object, kGetClassCode);
}

}  // namespace norv::tool::slots
