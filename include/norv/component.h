#include <norv/abi.h> /* first: it stops a compiler of the wrong language at one line */
// The object model every norv component follows, and the three entry points of a server library.
//
// A component object has exactly one table of operations; one pointer serves for IUnknown,
// IComponentBase, IComponent and the component's primary interface. Objects live in memory from
// the host's Allocate and go back through Free of the host bound at their last Release (see
// norv/host_services.h). In memory an object starts with its table pointer, then its signed 32-bit
// reference count, then its parameter block if it has one.
//
// A host that calls one library from several threads binds it first (DllInitNorvCom), then shares
// it; the thread marks are explained in norv/abi.h.
#pragma once

#include <norv/abi.h>
#include <norv/host_services.h>

NORV_DEFINE_GUID(IID_IComponentBase,
                 {0xB0210D00, 0x3A02, 0x101C, {0x88, 0x5F, 0x04, 0x02, 0x1C, 0x00, 0x70, 0x02}});
NORV_DEFINE_GUID(IID_IComponent,
                 {0xB295B680, 0x3A02, 0x101C, {0x88, 0x5F, 0x04, 0x02, 0x1C, 0x00, 0x70, 0x02}});

// ---- The C view ----
// Contracts: see the C++ declarations below, slot by slot.
typedef struct norv_IComponentBase norv_IComponentBase;

// Slots 0 to 4 of every component table, taking the object as `Self*`.
#define NORV_ICOMPONENTBASE_SLOTS(Self)                                        \
  NORV_IUNKNOWN_SLOTS(Self);                                                   \
  norv_Status(NORV_CALL* Init)(Self * self, /*in*/ norv_IHostServices * host); \
  norv_IComponentBase*(NORV_CALL * Clone)(Self * self)

// Slots 0 to 9 of every component table, taking the object as `Self*`.
#define NORV_ICOMPONENT_SLOTS(Self)                                    \
  NORV_ICOMPONENTBASE_SLOTS(Self);                                     \
  uint32_t(NORV_CALL* GetStatus)(Self * self);                         \
  void*(NORV_CALL * GetParameterBlock)(Self * self);                   \
  norv_Status(NORV_CALL* ParametersChanged)(Self * self);              \
  norv_Status(NORV_CALL* Request)(Self * self, /*in*/ uint32_t value); \
  int16_t(NORV_CALL* GetClassCode)(Self * self)

#define NORV_CHECK_ICOMPONENT_SLOTS(Table)      \
  NORV_CHECK_IUNKNOWN_SLOTS(Table);             \
  NORV_CHECK_SLOT(Table, Init, 3);              \
  NORV_CHECK_SLOT(Table, Clone, 4);             \
  NORV_CHECK_SLOT(Table, GetStatus, 5);         \
  NORV_CHECK_SLOT(Table, GetParameterBlock, 6); \
  NORV_CHECK_SLOT(Table, ParametersChanged, 7); \
  NORV_CHECK_SLOT(Table, Request, 8);           \
  NORV_CHECK_SLOT(Table, GetClassCode, 9)

typedef struct norv_IComponentBaseTable {
  NORV_ICOMPONENTBASE_SLOTS(norv_IComponentBase);
} norv_IComponentBaseTable;
struct norv_IComponentBase {
  const norv_IComponentBaseTable* table;
};
NORV_CHECK_IUNKNOWN_SLOTS(norv_IComponentBaseTable);
NORV_CHECK_SLOT(norv_IComponentBaseTable, Init, 3);
NORV_CHECK_SLOT(norv_IComponentBaseTable, Clone, 4);
NORV_STATIC_ASSERT(icomponentbase_table_size,
                   sizeof(norv_IComponentBaseTable) == 5 * NORV_SLOT_SIZE);

typedef struct norv_IComponent norv_IComponent;
typedef struct norv_IComponentTable {
  NORV_ICOMPONENT_SLOTS(norv_IComponent);
} norv_IComponentTable;
struct norv_IComponent {
  const norv_IComponentTable* table;
};
NORV_CHECK_ICOMPONENT_SLOTS(norv_IComponentTable);
NORV_STATIC_ASSERT(icomponent_table_size, sizeof(norv_IComponentTable) == 10 * NORV_SLOT_SIZE);

// The exports of every server library, by ordinal 1, 2, 3 on Windows; contracts below. The names
// and ordinals, for dlsym and GetProcAddress (norv/helpers.h turns what those answer into these
// types without a warning).
#define NORV_DLL_CAN_UNLOAD_NOW_NAME "DllCanUnloadNow"
#define NORV_DLL_GET_CLASS_OBJECT_NAME "DllGetClassObject"
#define NORV_DLL_INIT_NORV_COM_NAME "DllInitNorvCom"
#define NORV_DLL_CAN_UNLOAD_NOW_ORDINAL 1
#define NORV_DLL_GET_CLASS_OBJECT_ORDINAL 2
#define NORV_DLL_INIT_NORV_COM_ORDINAL 3
typedef norv_Status(NORV_CALL* norv_DllCanUnloadNowFunction)(void);
typedef norv_Status(NORV_CALL* norv_DllGetClassObjectFunction)(/*in*/ const norv_Guid* classId,
                                                               /*in*/ const norv_Guid* iid,
                                                               /*out*/ void** object);
typedef norv_Status(NORV_CALL* norv_DllInitNorvComFunction)(/*in*/ norv_IHostServices* host);

#ifdef __cplusplus
namespace norv {

// Slots 3 and 4.
struct IComponentBase : IUnknown {
  // Slot 3. [any thread] Binds the whole server library (every object of it, and the entry
  // points) to `host`, as DllInitNorvCom does; see there. Always NORV_S_OK.
  virtual Status NORV_CALL Init(/*in*/ IHostServices* host) noexcept = 0;
  // Slot 4. [any thread, reads] A new, independent object of the same class carrying a copy of
  // this object's state, with one reference owned by the caller; null when the host refuses
  // memory or the library is not bound.
  virtual IComponentBase* NORV_CALL Clone() noexcept = 0;

 protected:
  ~IComponentBase() = default;
};
template <>
struct InterfaceId<IComponentBase> {
  static constexpr const Guid& value = IID_IComponentBase;
};

// Slots 5 to 9.
struct IComponent : IComponentBase {
  // Slot 5. [any thread] Always 0.
  virtual std::uint32_t NORV_CALL GetStatus() noexcept = 0;
  // Slot 6. [any thread] The component's parameter block inside the object, or null for a
  // component without one. The block belongs to the object: the host reads and writes it in place
  // while the object lives (writes are [exclusive per object]: no other call on the object runs
  // meanwhile), and calls ParametersChanged after writing it. The block starts right after the
  // table pointer and the 32-bit reference count (offset 8 on 32-bit targets, 12 on 64-bit ones).
  virtual void* NORV_CALL GetParameterBlock() noexcept = 0;
  // Slot 7. [exclusive per object] Makes the values the component derives from its parameter
  // block follow the block. Always NORV_S_OK.
  virtual Status NORV_CALL ParametersChanged() noexcept = 0;
  // Slot 8. [any thread] Ignores its argument; NORV_E_NOTIMPL in every norv component.
  virtual Status NORV_CALL Request(/*in*/ std::uint32_t value) noexcept = 0;
  // Slot 9. [any thread] The component's class code (the host gives it meaning).
  virtual std::int16_t NORV_CALL GetClassCode() noexcept = 0;

 protected:
  ~IComponent() = default;
};
template <>
struct InterfaceId<IComponent> {
  static constexpr const Guid& value = IID_IComponent;
};

// DllCanUnloadNow(): [any thread] NORV_S_OK when no component object and no LockServer lock is
// outstanding, else NORV_S_FALSE. Class factories alone do not keep the library loaded. The answer
// is a snapshot: a host that unloads makes sure no other thread is creating objects meanwhile,
// nor still inside any call into the library (a last Release returning, for one).
using DllCanUnloadNowFunction = ::norv_DllCanUnloadNowFunction;

// DllGetClassObject(classId, iid, object): [any thread] a new class factory with one reference
// owned by the caller, for IID_IUnknown or IID_IClassFactory. A null `object` answers
// NORV_E_POINTER and writes nothing. Otherwise *object is set to null first and stays null on
// every failure: NORV_E_POINTER for a null `classId` or `iid`; NORV_E_FAIL for another class
// (tested before the interface); NORV_E_NOINTERFACE for another interface; NORV_E_OUTOFMEMORY when
// the host refuses memory or the library is not bound yet. The identifiers are only read during
// the call.
using DllGetClassObjectFunction = ::norv_DllGetClassObjectFunction;

// DllInitNorvCom(host): [any thread] binds the whole library to `host`, replacing any earlier
// binding; null unbinds. A non-null host is asked GetHostValue once. Always NORV_S_OK. The host
// stays alive and usable while it is bound, and also while a call that began before a rebinding
// may still be running on another thread: such a call makes each of its host calls on either the
// old or the new host. For what rebinding and unbinding mean for live objects' memory see
// norv/host_services.h.
using DllInitNorvComFunction = Status(NORV_CALL*)(/*in*/ IHostServices* host);

}  // namespace norv
#endif  // __cplusplus
