// Calling an operation the way a C host does: read the object's table pointer and call entry N as
// a plain function that takes the object first. This exercises the slot order itself, not the C++
// declarations of the interfaces.
#pragma once

#include <norv/abi.h>

namespace norv::devhost {

// The slot numbers a host writes down: IUnknown's, the class factory's, and the shared slots of
// every component. A component's own slots start at kFirstOwnSlot.
enum SharedSlot : int {
  kQueryInterface = 0,
  kAddRef = 1,
  kRelease = 2,
  kCreateInstance = 3,  // class factory
  kLockServer = 4,      // class factory
  kInit = 3,            // component
  kClone = 4,
  kGetStatus = 5,
  kGetParameterBlock = 6,
  kParametersChanged = 7,
  kRequest = 8,
  kGetClassCode = 9,
  kFirstOwnSlot = 10,
};

template <class Result, class... Args>
Result CallSlot(void* object, int slot, Args... args) {
  using Function = Result(NORV_CALL*)(void*, Args...);
  void* const* table = *static_cast<void* const* const*>(object);
  return reinterpret_cast<Function>(table[slot])(object, args...);
}

}  // namespace norv::devhost
