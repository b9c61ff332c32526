// Calling an operation the way a C host does: read the object's table pointer and call entry N as
// a plain function that takes the object first. This exercises the slot order itself, not the C++
// declarations of the interfaces.
#pragma once

#include <norv/abi.h>

namespace norv::devhost {

template <class Result, class... Args>
Result CallSlot(void* object, int slot, Args... args) {
  using Function = Result(NORV_CALL*)(void*, Args...);
  void* const* table = *static_cast<void* const* const*>(object);
  return reinterpret_cast<Function>(table[slot])(object, args...);
}

}  // namespace norv::devhost
