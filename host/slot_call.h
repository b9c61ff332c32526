// Calling an operation the way a C host does: through the C view of the interface in the SDK, that
// is the object's table pointer and one member of the table, with the object passed first. The
// SDK's compile-time checks fix each member at its slot, so a call here reaches the slot the
// interface declares and takes the arguments the SDK gives it; a slot moved or changed in the SDK
// fails to compile at every call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include <norv/abi.h>

namespace norv::devhost {

// The C table of the C view `Self` of an interface (`Self::table` points to it).
template <class Self>
using TableOf = std::remove_const_t<std::remove_pointer_t<decltype(Self::table)>>;

// Calls `member` of the table of `object`, taken as the interface whose C view is `Self`. Each
// argument is converted to its parameter with static_cast (so an untyped object pointer may stand
// for an interface pointer); their number must be the member's. A caller may state the result
// type (CallSlot<Status>(...)); it must then be the member's.
template <class Result, class Table, class Self, class... Params, class... Args>
Result CallSlot(void* object, Result (NORV_CALL* Table::*member)(Self*, Params...), Args... args) {
  static_assert(std::is_same_v<TableOf<Self>, Table>, "a member of the object's own table");
  static_assert(sizeof...(Args) == sizeof...(Params), "every argument of the declaration");
  Self* const self = static_cast<Self*>(object);
  return (self->table->*member)(self, static_cast<Params>(args)...);
}

// The slot number of `member`: its offset in the table over the size of one entry.
template <class Table, class Function>
std::size_t SlotNumber(Function Table::*member) {
  static const Table table{};
  const auto offset =
      reinterpret_cast<std::uintptr_t>(&(table.*member)) - reinterpret_cast<std::uintptr_t>(&table);
  return static_cast<std::size_t>(offset) / NORV_SLOT_SIZE;
}

}  // namespace norv::devhost
