// norv binary interface: platform switches, calling convention, identifiers, status codes and the
// root interfaces every server speaks. A host compiles against this header and its siblings only.
#pragma once

#include <cstdint>
#include <cstring>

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

typedef std::int32_t norv_Status;

namespace norv {

// A 16-byte identifier laid out as the platform's GUID; compared whole with IsEqualGUID.
struct Guid {
  std::uint32_t data1;
  std::uint16_t data2;
  std::uint16_t data3;
  std::uint8_t data4[8];
};
static_assert(sizeof(Guid) == 16);

inline bool IsEqualGUID(const Guid& a, const Guid& b) {
  return std::memcmp(&a, &b, sizeof(Guid)) == 0;
}

// Status codes of the component-object conventions: signed 32-bit, negative on failure. The values
// are the platform's own (S_OK, E_POINTER, ...), bit for bit; the names carry the NORV_ prefix so
// that they never meet the platform's macros of the same names, whichever header comes first. A
// Windows host may compare a norv status with its HRESULT constants directly: both are 32-bit.
#define NORV_S_OK ((norv_Status)0)
#define NORV_S_FALSE ((norv_Status)1)
#define NORV_E_NOTIMPL ((norv_Status)0x80004001u)
#define NORV_E_NOINTERFACE ((norv_Status)0x80004002u)
#define NORV_E_POINTER ((norv_Status)0x80004003u)
#define NORV_E_FAIL ((norv_Status)0x80004005u)
#define NORV_E_OUTOFMEMORY ((norv_Status)0x8007000Eu)
#define NORV_E_INVALIDARG ((norv_Status)0x80070057u)
using Status = norv_Status;

// A 16.16 fixed-point number as it crosses an interface: its raw signed 32-bit value, that is the
// number times 65536 (0x00010000 is 1.0). Inside the servers the same bits are the toolkit's Fixed.
using FixedValue = std::int32_t;

// Three 16.16 numbers x, y, z in this order (12 bytes): a point or direction in space, laid out
// exactly as the servers' Vec3.
struct Point3 {
  FixedValue x;
  FixedValue y;
  FixedValue z;
};
static_assert(sizeof(Point3) == 12);

inline constexpr Guid IID_IUnknown = {
    0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr Guid IID_IClassFactory = {
    0x00000001, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

// Slots 0 to 2 of every interface. Interfaces are tables of operations only: no data, no virtual
// destructor (it would add slots), no overloads; the protected destructor keeps hosts from
// deleting an object through an interface.
struct IUnknown {
  // Slot 0. Sets *object to null, then, when this object answers `iid`, stores its pointer there,
  // takes one reference and answers NORV_S_OK. Otherwise NORV_E_NOINTERFACE (*object stays null).
  // A null `object` answers NORV_E_POINTER.
  virtual Status NORV_CALL QueryInterface(const Guid& iid, void** object) noexcept = 0;
  // Slot 1. Adds one reference; answers the count after the change.
  virtual std::uint32_t NORV_CALL AddRef() noexcept = 0;
  // Slot 2. Removes one reference; answers the count after the change. At 0 the object is
  // destroyed and its memory goes back to the host: the pointer is invalid from then on.
  virtual std::uint32_t NORV_CALL Release() noexcept = 0;

 protected:
  ~IUnknown() = default;
};

// The class factory a server hands out from DllGetClassObject (slots 3 and 4 after IUnknown).
struct IClassFactory : IUnknown {
  // Slot 3. Creates one object of the server's class and stores its primary interface in *object
  // (one reference, owned by the caller). `iid` must be IID_IUnknown or the class's primary
  // interface; with a non-null `outer` only IID_IUnknown is accepted, and the outer object is
  // neither kept nor delegated to. *object is null on every failure: NORV_E_NOINTERFACE for another
  // identifier, NORV_E_OUTOFMEMORY when the host refuses memory (or the server is not bound), NORV_E_POINTER
  // for a null `object`.
  virtual Status NORV_CALL CreateInstance(IUnknown* outer, const Guid& iid,
                                          void** object) noexcept = 0;
  // Slot 4. A non-zero `lock` keeps the library loaded (DllCanUnloadNow answers NORV_S_FALSE) until a
  // matching call with 0. The count has no bounds: an unmatched 0 drives it below zero, which also
  // keeps the library loaded. Always NORV_S_OK.
  virtual Status NORV_CALL LockServer(std::int32_t lock) noexcept = 0;

 protected:
  ~IClassFactory() = default;
};

}  // namespace norv
