// The object model every norv component follows, and the three entry points of a server library.
//
// A component object has exactly one table of operations; one pointer serves for IUnknown,
// IComponentBase, IComponent and the component's primary interface. Objects live in memory from
// the host's Allocate and go back through its Free at the last Release.
#pragma once

#include <norv/abi.h>
#include <norv/host_services.h>

namespace norv {

inline constexpr Guid IID_IComponentBase = {
    0xB0210D00, 0x3A02, 0x101C, {0x88, 0x5F, 0x04, 0x02, 0x1C, 0x00, 0x70, 0x02}};
inline constexpr Guid IID_IComponent = {
    0xB295B680, 0x3A02, 0x101C, {0x88, 0x5F, 0x04, 0x02, 0x1C, 0x00, 0x70, 0x02}};

// Slots 3 and 4.
struct IComponentBase : IUnknown {
  // Slot 3. Binds the whole server library (every object of it, and the entry points) to `host`,
  // as DllInitNorvCom does. The host keeps `host` alive while the library may be called; the
  // server takes no reference on it. Always NORV_S_OK.
  virtual Status NORV_CALL Init(IHostServices* host) noexcept = 0;
  // Slot 4. A new, independent object of the same class carrying a copy of this object's state,
  // with one reference owned by the caller; null when the host refuses memory.
  virtual IComponentBase* NORV_CALL Clone() noexcept = 0;

 protected:
  ~IComponentBase() = default;
};

// Slots 5 to 9.
struct IComponent : IComponentBase {
  // Slot 5. Always 0.
  virtual std::uint32_t NORV_CALL GetStatus() noexcept = 0;
  // Slot 6. The component's parameter block inside the object, or null for a component without
  // one. The host reads and writes it in place while the object lives, and calls ParametersChanged
  // after writing it. The block starts right after the table pointer and the 32-bit reference
  // count.
  virtual void* NORV_CALL GetParameterBlock() noexcept = 0;
  // Slot 7. Makes the values the component derives from its parameter block follow the block.
  // Always NORV_S_OK.
  virtual Status NORV_CALL ParametersChanged() noexcept = 0;
  // Slot 8. Ignores its argument; NORV_E_NOTIMPL in every norv component.
  virtual Status NORV_CALL Request(std::uint32_t value) noexcept = 0;
  // Slot 9. The component's class code (the host gives it meaning).
  virtual std::int16_t NORV_CALL GetClassCode() noexcept = 0;

 protected:
  ~IComponent() = default;
};

// The exports of every server library, by ordinal 1, 2, 3 on Windows.
//
// DllCanUnloadNow: NORV_S_OK when no component object and no LockServer lock is outstanding, else
// NORV_S_FALSE. Class factories alone do not keep the library loaded.
using DllCanUnloadNowFunction = Status(NORV_CALL*)();
// DllGetClassObject(classId, iid, object): a new class factory with one reference, for IUnknown or
// IClassFactory. *object is null on failure: NORV_E_FAIL for another class (tested first),
// NORV_E_NOINTERFACE for another interface, NORV_E_OUTOFMEMORY when the host refuses memory or the library is
// not bound yet, NORV_E_POINTER when `object` is null.
using DllGetClassObjectFunction = Status(NORV_CALL*)(const Guid& classId, const Guid& iid,
                                                     void** object);
// DllInitNorvCom(host): binds the library to `host` (null unbinds). Always NORV_S_OK.
using DllInitNorvComFunction = Status(NORV_CALL*)(IHostServices* host);

}  // namespace norv
