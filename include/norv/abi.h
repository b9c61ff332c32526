/* The language comes first, before anything a C90 compiler or a C++ compiler before C++17 would
 * stumble on (every norv header includes this one on its first line). Such a compiler stops at
 * once with one error line that names the switch: it is asked to include a file named by that
 * message, which does not exist, and a missing include ends the compile (an #error would not, and
 * a flood of errors from the rest of the headers and the host's own file would follow it). The
 * vendor's compiler reports its C++ standard in _MSVC_LANG (its default is C++14) and accepts the
 * C view in its default C mode, which defines no __STDC_VERSION__. */
#pragma once
#ifdef __cplusplus
#ifdef _MSVC_LANG
#define NORV_CPLUSPLUS _MSVC_LANG
#else
#define NORV_CPLUSPLUS __cplusplus
#endif
#if NORV_CPLUSPLUS < 201703L
#include "the norv C++ view needs C++17: compile with -std=c++17 (vendor compiler: /std:c++17)"
#endif
#elif !defined(_MSC_VER) && (!defined(__STDC_VERSION__) || __STDC_VERSION__ < 199901L)
#include "the norv C view needs C99 or later: compile with -std=c99"
#endif
// norv binary interface: platform switches, calling convention, identifiers, status codes and the
// root interfaces every server speaks. A host compiles against this header and its siblings only.
//
// One set of headers serves C and C++ hosts.
//  - Both languages see the C view: every name in the global namespace carries the prefix norv_
//    (types, identifiers, functions) or NORV_ (macros). Records are plain structs (norv_Colour,
//    ...). An interface is a struct whose only member, `table`, points to a table of function
//    pointers in slot order; every function takes the object first and uses NORV_CALL.
//  - C++ additionally sees namespace norv: the same records under their short names (aliases of
//    the C structs, so there is one definition), and every interface as a struct of pure virtual
//    operations in slot order. A C++ object pointer and a C object pointer of the same interface
//    address the same table pointer; the checks next to each table make sure both views agree.
//
// Threads. Each operation carries one of these marks where it is declared:
//  [any thread]             may be called from any thread, at the same time as any other call
//                           marked so, on the same object or another;
//  [any thread, reads]      may run at the same time as other reads of the same object, but not at
//                           the same time as a write to that object;
//  [exclusive per object]   the host makes sure no other call on the same object runs at the same
//                           time (calls on different objects are independent).
// Host callbacks (IHostServices) are called on whichever thread called into the server: a host
// that uses a library from several threads makes its own services thread-safe.
//
// Parameter directions. Every parameter of an operation, entry point and callback carries one of
// these marks where it is declared, in the C view and the C++ view alike:
//  /*in*/       the callee only reads it: a value, or what a pointer points to, during the call;
//  /*out*/      the callee writes through the pointer and does not read what was there first;
//  /*in, out*/  the callee reads what the pointer points to and writes it back.
// The object an operation is called on (`self` in C, `this` in C++) has no mark.
//
// Null pointers. An operation that would read or write through a null pointer argument answers
// NORV_E_POINTER instead, and writes nothing (an out pointer that is itself non-null is still set
// to null first where the operation says so).
//
// Versioning. A shipped interface never changes: not its identifier, not its slots, not their
// arguments, not the records it exchanges. A new version is a new interface with a new identifier
// (it may extend the old one, adding slots after the last); a server answers both from
// QueryInterface for as long as it supports the old one. Identifiers are bound to their interface
// in C++ (norv::InterfaceId), so norv::QueryInterface cannot ask for the wrong one.
//
// Beside <windows.h> and <objbase.h>, in either include order: these headers include no Windows
// header and define no name the platform defines (helpers.h includes <dlfcn.h> elsewhere). The
// status values are the platform's HRESULT values bit for bit, under NORV_ names, so the platform's
// S_OK, E_POINTER, ... macros never meet ours. A status (int32_t) and an HRESULT (a 32-bit long on
// Windows) convert to each other implicitly, without loss. norv_Guid has the layout of the
// platform's GUID (and norv::IUnknown the table of its IUnknown), but they are distinct types: a
// Windows host that holds a GUID passes a pointer to it converted with a cast;
// norv::QueryInterface<T> needs no identifier at all. A C++ host that has both IUnknowns in view
// names ours norv::IUnknown (a using-directive for namespace norv would make the plain name
// ambiguous).

// The version of these headers: major.minor.patch. A host that needs at least a given version
// defines NORV_REQUIRED_SDK_VERSION before its first norv include, for example
//   #define NORV_REQUIRED_SDK_VERSION NORV_MAKE_VERSION(0, 1, 0)
// and gets a compile-time error from headers that are older or of another major version (a new
// major version may drop what an old one had; a new minor version only adds).
#define NORV_SDK_VERSION_MAJOR 0
#define NORV_SDK_VERSION_MINOR 1
#define NORV_SDK_VERSION_PATCH 0
#define NORV_MAKE_VERSION(major, minor, patch) ((major)*10000 + (minor)*100 + (patch))
#define NORV_SDK_VERSION \
  NORV_MAKE_VERSION(NORV_SDK_VERSION_MAJOR, NORV_SDK_VERSION_MINOR, NORV_SDK_VERSION_PATCH)
#ifdef NORV_REQUIRED_SDK_VERSION
#if NORV_REQUIRED_SDK_VERSION / 10000 != NORV_SDK_VERSION_MAJOR || \
    NORV_REQUIRED_SDK_VERSION > NORV_SDK_VERSION
#error "these norv SDK headers do not meet NORV_REQUIRED_SDK_VERSION (see NORV_SDK_VERSION)"
#endif
#endif

#ifdef __cplusplus
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>
#endif
#include <stddef.h>
#include <stdint.h>
#include <string.h>

// Platform switches: each is 0 or 1; code tests them with #if (and -Wundef catches a misspelling).
#if defined(_WIN32)
#define NORV_WINDOWS 1
#else
#define NORV_WINDOWS 0
#endif
#if NORV_WINDOWS && !defined(_WIN64)
#define NORV_WIN32_X86 1
#else
#define NORV_WIN32_X86 0
#endif

// The calling convention of every interface operation, entry point and host callback: the
// platform's standard component convention on 32-bit Windows, the C convention elsewhere.
#if NORV_WIN32_X86
#define NORV_CALL __stdcall
#else
#define NORV_CALL
#endif

// A compile-time check at file scope in either language; `name` makes it unique in C.
#ifdef __cplusplus
#define NORV_STATIC_ASSERT(name, condition) static_assert(condition, #name)
#else
#define NORV_STATIC_ASSERT(name, condition) \
  typedef char norv_static_assert_##name[(condition) ? 1 : -1]
#endif

// The size of one slot in a table: one function pointer.
#define NORV_SLOT_SIZE sizeof(void (*)(void))
// Checks that `member` of the C table `Table` is slot number `slot`.
#define NORV_CHECK_SLOT(Table, member, slot) \
  NORV_STATIC_ASSERT(Table##_##member, offsetof(Table, member) == (slot)*NORV_SLOT_SIZE)

// Status codes of the component-object conventions: signed 32-bit, negative on failure. The same
// names serve both languages; in C++ they name the constants of namespace norv below, so that no C
// cast reaches a C++ host's translation unit (-Wold-style-cast).
typedef int32_t norv_Status;
#ifdef __cplusplus
namespace norv {
inline constexpr norv_Status kStatusOk = 0;
inline constexpr norv_Status kStatusFalse = 1;
inline constexpr norv_Status kStatusNotImpl = static_cast<norv_Status>(0x80004001u);
inline constexpr norv_Status kStatusNoInterface = static_cast<norv_Status>(0x80004002u);
inline constexpr norv_Status kStatusPointer = static_cast<norv_Status>(0x80004003u);
inline constexpr norv_Status kStatusFail = static_cast<norv_Status>(0x80004005u);
inline constexpr norv_Status kStatusOutOfMemory = static_cast<norv_Status>(0x8007000Eu);
inline constexpr norv_Status kStatusInvalidArg = static_cast<norv_Status>(0x80070057u);
}  // namespace norv
#define NORV_S_OK (::norv::kStatusOk)
#define NORV_S_FALSE (::norv::kStatusFalse)
#define NORV_E_NOTIMPL (::norv::kStatusNotImpl)
#define NORV_E_NOINTERFACE (::norv::kStatusNoInterface)
#define NORV_E_POINTER (::norv::kStatusPointer)
#define NORV_E_FAIL (::norv::kStatusFail)
#define NORV_E_OUTOFMEMORY (::norv::kStatusOutOfMemory)
#define NORV_E_INVALIDARG (::norv::kStatusInvalidArg)
#else
#define NORV_S_OK ((norv_Status)0)
#define NORV_S_FALSE ((norv_Status)1)
#define NORV_E_NOTIMPL ((norv_Status)0x80004001u)
#define NORV_E_NOINTERFACE ((norv_Status)0x80004002u)
#define NORV_E_POINTER ((norv_Status)0x80004003u)
#define NORV_E_FAIL ((norv_Status)0x80004005u)
#define NORV_E_OUTOFMEMORY ((norv_Status)0x8007000Eu)
#define NORV_E_INVALIDARG ((norv_Status)0x80070057u)
#endif

// A 16-byte identifier laid out as the platform's GUID; compared whole with norv_IsEqualGuid.
typedef struct norv_Guid {
  uint32_t data1;
  uint16_t data2;
  uint16_t data3;
  uint8_t data4[8];
} norv_Guid;
NORV_STATIC_ASSERT(guid_size, sizeof(norv_Guid) == 16);

// Non-zero when both identifiers are the same 16 bytes. Both pointers must be valid.
static inline int norv_IsEqualGuid(const norv_Guid* a, const norv_Guid* b) {
  return memcmp(a, b, sizeof(norv_Guid)) == 0;
}

// A 16.16 fixed-point number as it crosses an interface: its raw signed 32-bit value, that is the
// number times 65536 (0x00010000 is 1.0). Inside the servers the same bits are the toolkit's Fixed.
// Every coordinate, colour channel, angle, pitch and joint value is a norv_FixedValue; write 1.5
// as 0x00018000, not 1 or 1.5 (norv/helpers.h converts from and to double). The other integers
// are plain whole numbers: counts, degree numbers (int16_t), the joint axis and colour kinds
// (int32_t), class codes, report codes, sizes and the patch walk's user value.
typedef int32_t norv_FixedValue;

// Three 16.16 numbers x, y, z in this order (12 bytes): a point or direction in space, laid out
// exactly as the servers' Vec3.
typedef struct norv_Point3 {
  norv_FixedValue x;
  norv_FixedValue y;
  norv_FixedValue z;
} norv_Point3;
NORV_STATIC_ASSERT(point3_size, sizeof(norv_Point3) == 12);
NORV_STATIC_ASSERT(point3_fields, offsetof(norv_Point3, x) == 0 && offsetof(norv_Point3, y) == 4 &&
                                      offsetof(norv_Point3, z) == 8);

// NORV_DEFINE_GUID_IN(ns, prefix, name, {...}) defines an identifier in a namespace and prefix of
// the definer's own: prefix##name for C and C++, and ns::name for C++, from one initializer. A
// server or host that defines interfaces of its own uses it with its own names, so that its
// identifiers never enter norv's (for example NORV_DEFINE_GUID_IN(acme, acme_, IID_IRamp, {...})
// gives acme_IID_IRamp and acme::IID_IRamp); `ns` may be nested (acme::sky). The semicolon after a
// use ends the global declaration, last in the expansion, so no empty declaration follows the
// namespace.
#ifdef __cplusplus
#define NORV_DEFINE_GUID_IN(ns, prefix, name, ...) \
  namespace ns {                                   \
  inline constexpr ::norv_Guid name = __VA_ARGS__; \
  }                                                \
  inline constexpr ::norv_Guid prefix##name = __VA_ARGS__
#else
#define NORV_DEFINE_GUID_IN(ns, prefix, name, ...) static const norv_Guid prefix##name = __VA_ARGS__
#endif
// NORV_DEFINE_GUID(name, {...}): one of norv's own identifiers, norv_<name> and norv::<name>.
#define NORV_DEFINE_GUID(name, ...) NORV_DEFINE_GUID_IN(norv, norv_, name, __VA_ARGS__)

NORV_DEFINE_GUID(IID_IUnknown,
                 {0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}});
NORV_DEFINE_GUID(IID_IClassFactory,
                 {0x00000001, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}});

// ---- The C view of IUnknown and IClassFactory ----
// Contracts: see the C++ declarations below, slot by slot.

// Slots 0 to 2 of every table, taking the object as `Self*`.
#define NORV_IUNKNOWN_SLOTS(Self)                                                  \
  norv_Status(NORV_CALL* QueryInterface)(Self * self, /*in*/ const norv_Guid* iid, \
                                         /*out*/ void** object);                   \
  uint32_t(NORV_CALL* AddRef)(Self * self);                                        \
  uint32_t(NORV_CALL* Release)(Self * self)

typedef struct norv_IUnknown norv_IUnknown;
typedef struct norv_IUnknownTable {
  NORV_IUNKNOWN_SLOTS(norv_IUnknown);
} norv_IUnknownTable;
struct norv_IUnknown {
  const norv_IUnknownTable* table;
};

#define NORV_CHECK_IUNKNOWN_SLOTS(Table)     \
  NORV_CHECK_SLOT(Table, QueryInterface, 0); \
  NORV_CHECK_SLOT(Table, AddRef, 1);         \
  NORV_CHECK_SLOT(Table, Release, 2)
NORV_CHECK_IUNKNOWN_SLOTS(norv_IUnknownTable);
NORV_STATIC_ASSERT(iunknown_table_size, sizeof(norv_IUnknownTable) == 3 * NORV_SLOT_SIZE);

typedef struct norv_IClassFactory norv_IClassFactory;
typedef struct norv_IClassFactoryTable {
  NORV_IUNKNOWN_SLOTS(norv_IClassFactory);
  // Slot 3.
  norv_Status(NORV_CALL* CreateInstance)(norv_IClassFactory* self, /*in*/ norv_IUnknown* outer,
                                         /*in*/ const norv_Guid* iid, /*out*/ void** object);
  // Slot 4.
  norv_Status(NORV_CALL* LockServer)(norv_IClassFactory* self, /*in*/ int32_t lock);
} norv_IClassFactoryTable;
struct norv_IClassFactory {
  const norv_IClassFactoryTable* table;
};
NORV_CHECK_IUNKNOWN_SLOTS(norv_IClassFactoryTable);
NORV_CHECK_SLOT(norv_IClassFactoryTable, CreateInstance, 3);
NORV_CHECK_SLOT(norv_IClassFactoryTable, LockServer, 4);
NORV_STATIC_ASSERT(iclassfactory_table_size, sizeof(norv_IClassFactoryTable) == 5 * NORV_SLOT_SIZE);

#ifdef __cplusplus
// ---- The C++ view ----
namespace norv {

using Guid = ::norv_Guid;
using Status = ::norv_Status;
using FixedValue = ::norv_FixedValue;
using Point3 = ::norv_Point3;
static_assert(std::is_standard_layout<Point3>::value && std::is_trivially_copyable<Point3>::value,
              "Point3 is a plain record");

// True when both identifiers are the same 16 bytes. (The parentheses keep a host's
// function-like IsEqualGUID macro, if it has one, away from this declaration.)
inline bool(IsEqualGUID)(const Guid& a, const Guid& b) {
  return std::memcmp(&a, &b, sizeof(Guid)) == 0;
}

// InterfaceId<T>::value is the identifier of interface T. Only interfaces that have an identifier
// specialise it, so asking for one that has none does not compile.
template <class Interface>
struct InterfaceId;

// Slots 0 to 2 of every interface. Interfaces are tables of operations only: no data, no virtual
// destructor (it would add slots), no overloads; the protected destructor keeps hosts from
// deleting an object through an interface.
//
// Every slot of IUnknown is [any thread].
struct IUnknown {
  // Slot 0. [any thread] When `object` is null, answers NORV_E_POINTER and writes nothing.
  // Otherwise sets *object to null, then: a null `iid` answers NORV_E_POINTER; an identifier this
  // object answers stores its pointer in *object, takes one reference (owned by the caller) and
  // answers NORV_S_OK; any other answers NORV_E_NOINTERFACE (*object stays null). `iid` is only
  // read during the call.
  virtual Status NORV_CALL QueryInterface(/*in*/ const Guid* iid,
                                          /*out*/ void** object) noexcept = 0;
  // Slot 1. [any thread] Adds one reference; answers the count after the change.
  virtual std::uint32_t NORV_CALL AddRef() noexcept = 0;
  // Slot 2. [any thread] Removes one reference; answers the count after the change. At 0 the
  // object is destroyed and its memory goes back through Free of the host bound at that moment:
  // the pointer is invalid from then on. Releasing a reference one does not hold is a host error.
  virtual std::uint32_t NORV_CALL Release() noexcept = 0;

 protected:
  ~IUnknown() = default;
};
template <>
struct InterfaceId<IUnknown> {
  static constexpr const Guid& value = IID_IUnknown;
};

// The class factory a server hands out from DllGetClassObject (slots 3 and 4 after IUnknown). The
// factory lives in host memory and goes back at its last Release; it does not keep the library
// loaded (see DllCanUnloadNow). Every slot is [any thread].
struct IClassFactory : IUnknown {
  // Slot 3. [any thread] Creates one object of the server's class and stores its primary
  // interface in *object (one reference, owned by the caller). A null `object` answers
  // NORV_E_POINTER and writes nothing; otherwise *object is set to null first and stays null on
  // every failure: NORV_E_POINTER for a null `iid`; NORV_E_NOINTERFACE unless `iid` is
  // IID_IUnknown or the class's primary interface, or with a non-null `outer` unless it is
  // IID_IUnknown (the outer object is neither kept nor delegated to); NORV_E_OUTOFMEMORY when the
  // host refuses memory or the library is not bound. IID_IComponent and IID_IComponentBase, which
  // the object's QueryInterface answers, are refused here: create with the primary interface (or
  // IID_IUnknown) and query for them. The object counts towards DllCanUnloadNow until its last
  // Release.
  virtual Status NORV_CALL CreateInstance(/*in*/ IUnknown* outer, /*in*/ const Guid* iid,
                                          /*out*/ void** object) noexcept = 0;
  // Slot 4. [any thread] A non-zero `lock` keeps the library loaded (DllCanUnloadNow answers
  // NORV_S_FALSE) until a matching call with 0. The count has no bounds: an unmatched 0 drives it
  // below zero, which also keeps the library loaded. Always NORV_S_OK.
  virtual Status NORV_CALL LockServer(/*in*/ std::int32_t lock) noexcept = 0;

 protected:
  ~IClassFactory() = default;
};
template <>
struct InterfaceId<IClassFactory> {
  static constexpr const Guid& value = IID_IClassFactory;
};

// Asks `object` for interface T, with T's own identifier: on NORV_S_OK *result holds one
// reference owned by the caller. A null `result` answers NORV_E_POINTER; otherwise *result is null
// on every failure, and a null `object` answers NORV_E_POINTER too. [any thread]
template <class T>
Status QueryInterface(IUnknown* object, T** result) noexcept {
  if (result == nullptr) return NORV_E_POINTER;
  *result = nullptr;
  if (object == nullptr) return NORV_E_POINTER;
  void* answer = nullptr;
  const Status status = object->QueryInterface(&InterfaceId<T>::value, &answer);
  if (status == NORV_S_OK) *result = static_cast<T*>(answer);
  return status;
}

// Creates an object through `factory` as interface T, with T's own identifier; the answers are
// CreateInstance's, and a null `factory` answers NORV_E_POINTER (*result null). [any thread]
template <class T>
Status CreateInstance(IClassFactory* factory, T** result) noexcept {
  if (result == nullptr) return NORV_E_POINTER;
  *result = nullptr;
  if (factory == nullptr) return NORV_E_POINTER;
  void* answer = nullptr;
  const Status status = factory->CreateInstance(nullptr, &InterfaceId<T>::value, &answer);
  if (status == NORV_S_OK) *result = static_cast<T*>(answer);
  return status;
}

}  // namespace norv
#endif  // __cplusplus
