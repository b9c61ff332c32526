// What nearly every host writes for itself, ready-made: 16.16 conversions, the names of statuses,
// entry points from dlsym or GetProcAddress, a host services table whose unused slots do nothing,
// call macros for C and, for C++, a reference-holding pointer and typed creation. Everything is in
// this header (nothing to link); the contracts stay in the headers it includes.
//
// Every helper compiles without a warning in C (C99 and later, -pedantic) and in C++ (C++17 and
// later, -Wold-style-cast and -Wconversion included).
#pragma once

#include <norv/abi.h>
#include <norv/component.h>
#include <norv/hinge.h>
#include <norv/host_services.h>
#include <norv/kettle.h>
#include <norv/skyfill.h>

#ifdef __cplusplus
#include <utility>
#endif

// The conversion and the null pointer of the language compiling this header, for the helpers'
// own bodies: a C++ host sees no C cast.
#ifdef __cplusplus
#define NORV_CAST(type, value) static_cast<type>(value)
#define NORV_NULL nullptr
#else
#define NORV_CAST(type, value) ((type)(value))
#define NORV_NULL NULL
#endif

// ---- 16.16 values ----

// 1.0 as a norv_FixedValue (raw 0x00010000).
#define NORV_FIXED_ONE 0x10000

// The number a raw 16.16 value stands for: raw / 65536, exact.
static inline double norv_FixedToDouble(norv_FixedValue value) { return value / 65536.0; }

// The raw 16.16 value nearest to x, exactly as the servers convert a real: x × 65536 plus 0.5
// when x > 0 and minus 0.5 otherwise, truncated toward zero (halves go away from zero), then the
// low 32 bits. So within ±32767.0 it is the nearest value, beyond that it wraps modulo 2^32
// (40000.0 gives -25536.0), and a NaN or a magnitude from 2^47 on gives 0. (The servers also
// report a real beyond ±32767.0 to the host; this helper has no host to report to.) On 32-bit x86
// build the host with SSE2 arithmetic (-msse2 -mfpmath=sse; the vendor compiler's default), as
// the servers are: x87 extended precision can round a sum a hair below a half differently.
static inline norv_FixedValue norv_FixedFromDouble(double x) {
  const double scaled = x * 65536.0 + (x > 0 ? 0.5 : -0.5);
  int64_t whole = INT64_MIN; /* a NaN, or beyond what 64 bits hold */
  uint32_t bits;
  if (scaled < 9223372036854775808.0 && scaled > -9223372036854775808.0) {
    whole = NORV_CAST(int64_t, scaled);
  }
  bits = NORV_CAST(uint32_t, NORV_CAST(uint64_t, whole));
  /* The low 32 bits as a signed value, without relying on an out-of-range conversion. */
  return bits < 0x80000000u ? NORV_CAST(norv_FixedValue, bits)
                            : NORV_CAST(norv_FixedValue, bits - 0x80000000u) - 0x7FFFFFFF - 1;
}

// ---- Statuses ----

// The name of a status as the platform spells it ("S_OK", "E_POINTER", ...), or null for a value
// that is none of the eight NORV_ statuses.
static inline const char* norv_StatusName(norv_Status status) {
  switch (status) {
    case NORV_S_OK:
      return "S_OK";
    case NORV_S_FALSE:
      return "S_FALSE";
    case NORV_E_NOTIMPL:
      return "E_NOTIMPL";
    case NORV_E_NOINTERFACE:
      return "E_NOINTERFACE";
    case NORV_E_POINTER:
      return "E_POINTER";
    case NORV_E_FAIL:
      return "E_FAIL";
    case NORV_E_OUTOFMEMORY:
      return "E_OUTOFMEMORY";
    case NORV_E_INVALIDARG:
      return "E_INVALIDARG";
    default:
      return NORV_NULL;
  }
}

// ---- Entry points ----

// C: stores the address in `symbol` (an lvalue: the void* dlsym answers, or the FARPROC of
// GetProcAddress) in the entry-point variable `entry` (norv_DllGetClassObjectFunction, ...). ISO C
// has no conversion between object and function pointers, and a cast between function types
// warns, so the bytes are copied; both must have the same size, which is checked at compile time.
//   void* symbol = dlsym(handle, NORV_DLL_GET_CLASS_OBJECT_NAME);
//   norv_DllGetClassObjectFunction getClassObject;
//   NORV_ENTRY_FROM_SYMBOL(getClassObject, symbol);
#define NORV_ENTRY_FROM_SYMBOL(entry, symbol)                    \
  ((void)sizeof(char[sizeof(entry) == sizeof(symbol) ? 1 : -1]), \
   (void)memcpy(&(entry), &(symbol), sizeof(entry)))

// ---- The host's services ----

// Do-nothing slots for a host services table; each ignores its arguments and answers 0 or null.
static inline void NORV_CALL norv_HostIgnores(norv_IHostServices* self) { (void)self; }
static inline uint32_t NORV_CALL norv_HostAnswersZero(norv_IHostServices* self) {
  (void)self;
  return 0;
}
static inline void NORV_CALL norv_HostIgnoresValue(norv_IHostServices* self, uint32_t value) {
  (void)self;
  (void)value;
}
static inline uint32_t NORV_CALL norv_HostAnswersZeroToPair(norv_IHostServices* self, uint32_t a,
                                                            uint32_t b) {
  (void)self;
  (void)a;
  (void)b;
  return 0;
}
static inline void NORV_CALL norv_HostIgnoresReport(norv_IHostServices* self, int32_t code,
                                                    uint32_t detail) {
  (void)self;
  (void)code;
  (void)detail;
}
static inline void* NORV_CALL norv_HostRefuses(norv_IHostServices* self, uint32_t size) {
  (void)self;
  (void)size;
  return NORV_NULL;
}
static inline void NORV_CALL norv_HostIgnoresBlock(norv_IHostServices* self, void* block) {
  (void)self;
  (void)block;
}

// Fills all 19 slots of `table` with functions that do nothing: the fifteen slots no server calls,
// and ReportError (ignores), GetHostValue (0), Allocate (refuses: null) and Free (ignores) too. A
// host then sets the four it needs:
//   norv_FillHostServicesTable(&table);
//   table.Allocate = MyAllocate; table.Free = MyFree; ...
static inline void norv_FillHostServicesTable(norv_IHostServicesTable* table) {
  table->HostSlot0 = norv_HostIgnores;
  table->HostSlot1 = norv_HostIgnores;
  table->HostSlot2 = norv_HostIgnores;
  table->HostSlot3 = norv_HostIgnores;
  table->HostSlot4 = norv_HostIgnores;
  table->HostSlot5 = norv_HostAnswersZero;
  table->HostSlot6 = norv_HostIgnoresValue;
  table->HostSlot7 = norv_HostIgnores;
  table->HostSlot8 = norv_HostIgnores;
  table->HostSlot9 = norv_HostIgnores;
  table->HostSlot10 = norv_HostIgnores;
  table->HostSlot11 = norv_HostIgnores;
  table->ReportError = norv_HostIgnoresReport;
  table->HostSlot13 = norv_HostAnswersZero;
  table->GetHostValue = norv_HostAnswersZero;
  table->Allocate = norv_HostRefuses;
  table->HostSlot16 = norv_HostAnswersZeroToPair;
  table->HostSlot17 = norv_HostAnswersZeroToPair;
  table->Free = norv_HostIgnoresBlock;
}

// ---- Creating an object (C) ----

// Creates one object of `classId` as interface `iid` through a class factory of `getClassObject`
// that is released again at once (factories do not keep a library loaded). On NORV_S_OK *object
// holds one reference owned by the caller; otherwise it is null, and the status is the first
// failure: DllGetClassObject's or CreateInstance's. A null `object` answers NORV_E_POINTER.
static inline norv_Status norv_CreateObject(norv_DllGetClassObjectFunction getClassObject,
                                            const norv_Guid* classId, const norv_Guid* iid,
                                            void** object) {
  void* answer = NORV_NULL;
  norv_IClassFactory* factory;
  norv_Status status;
  if (object == NORV_NULL) return NORV_E_POINTER;
  *object = NORV_NULL;
  status = getClassObject(classId, &norv_IID_IClassFactory, &answer);
  if (status != NORV_S_OK) return status;
  factory = NORV_CAST(norv_IClassFactory*, answer);
  status = factory->table->CreateInstance(factory, NORV_NULL, iid, object);
  factory->table->Release(factory);
  return status;
}

// ---- Call macros (C) ----
// norv_<Interface>_<Operation>(object, arguments...) calls the operation through the object's
// table: norv_IJointLink_GetTransform(link, &t) is link->table->GetTransform(link, &t). The object
// expression is evaluated twice, so pass a plain pointer. Every interface has a macro for each of
// its slots, the inherited ones included (norv_IJointLink_Release(link)).

// Any interface pointer as the IUnknown its table starts with, for an argument typed
// norv_IUnknown* (the outer object of CreateInstance, a host's generic release function).
#ifdef __cplusplus
#define NORV_AS_IUNKNOWN(object) reinterpret_cast<::norv_IUnknown*>(object)
#else
#define NORV_AS_IUNKNOWN(object) ((norv_IUnknown*)(void*)(object))
#endif

// norv_IUnknown: slots 0 to 2.
#define norv_IUnknown_QueryInterface(self, iid, object) \
  ((self)->table->QueryInterface((self), (iid), (object)))
#define norv_IUnknown_AddRef(self) ((self)->table->AddRef((self)))
#define norv_IUnknown_Release(self) ((self)->table->Release((self)))

// norv_IClassFactory: slots 0 to 4.
#define norv_IClassFactory_QueryInterface(self, iid, object) \
  ((self)->table->QueryInterface((self), (iid), (object)))
#define norv_IClassFactory_AddRef(self) ((self)->table->AddRef((self)))
#define norv_IClassFactory_Release(self) ((self)->table->Release((self)))
#define norv_IClassFactory_CreateInstance(self, outer, iid, object) \
  ((self)->table->CreateInstance((self), (outer), (iid), (object)))
#define norv_IClassFactory_LockServer(self, lock) ((self)->table->LockServer((self), (lock)))

// norv_IComponentBase: slots 0 to 4.
#define norv_IComponentBase_QueryInterface(self, iid, object) \
  ((self)->table->QueryInterface((self), (iid), (object)))
#define norv_IComponentBase_AddRef(self) ((self)->table->AddRef((self)))
#define norv_IComponentBase_Release(self) ((self)->table->Release((self)))
#define norv_IComponentBase_Init(self, host) ((self)->table->Init((self), (host)))
#define norv_IComponentBase_Clone(self) ((self)->table->Clone((self)))

// norv_IComponent: slots 0 to 9.
#define norv_IComponent_QueryInterface(self, iid, object) \
  ((self)->table->QueryInterface((self), (iid), (object)))
#define norv_IComponent_AddRef(self) ((self)->table->AddRef((self)))
#define norv_IComponent_Release(self) ((self)->table->Release((self)))
#define norv_IComponent_Init(self, host) ((self)->table->Init((self), (host)))
#define norv_IComponent_Clone(self) ((self)->table->Clone((self)))
#define norv_IComponent_GetStatus(self) ((self)->table->GetStatus((self)))
#define norv_IComponent_GetParameterBlock(self) ((self)->table->GetParameterBlock((self)))
#define norv_IComponent_ParametersChanged(self) ((self)->table->ParametersChanged((self)))
#define norv_IComponent_Request(self, value) ((self)->table->Request((self), (value)))
#define norv_IComponent_GetClassCode(self) ((self)->table->GetClassCode((self)))

// norv_IGradientBackground: slots 0 to 10.
#define norv_IGradientBackground_QueryInterface(self, iid, object) \
  ((self)->table->QueryInterface((self), (iid), (object)))
#define norv_IGradientBackground_AddRef(self) ((self)->table->AddRef((self)))
#define norv_IGradientBackground_Release(self) ((self)->table->Release((self)))
#define norv_IGradientBackground_Init(self, host) ((self)->table->Init((self), (host)))
#define norv_IGradientBackground_Clone(self) ((self)->table->Clone((self)))
#define norv_IGradientBackground_GetStatus(self) ((self)->table->GetStatus((self)))
#define norv_IGradientBackground_GetParameterBlock(self) ((self)->table->GetParameterBlock((self)))
#define norv_IGradientBackground_ParametersChanged(self) ((self)->table->ParametersChanged((self)))
#define norv_IGradientBackground_Request(self, value) ((self)->table->Request((self), (value)))
#define norv_IGradientBackground_GetClassCode(self) ((self)->table->GetClassCode((self)))
#define norv_IGradientBackground_EvaluateColour(self, direction, colour) \
  ((self)->table->EvaluateColour((self), (direction), (colour)))

// norv_IJointLink: slots 0 to 14.
#define norv_IJointLink_QueryInterface(self, iid, object) \
  ((self)->table->QueryInterface((self), (iid), (object)))
#define norv_IJointLink_AddRef(self) ((self)->table->AddRef((self)))
#define norv_IJointLink_Release(self) ((self)->table->Release((self)))
#define norv_IJointLink_Init(self, host) ((self)->table->Init((self), (host)))
#define norv_IJointLink_Clone(self) ((self)->table->Clone((self)))
#define norv_IJointLink_GetStatus(self) ((self)->table->GetStatus((self)))
#define norv_IJointLink_GetParameterBlock(self) ((self)->table->GetParameterBlock((self)))
#define norv_IJointLink_ParametersChanged(self) ((self)->table->ParametersChanged((self)))
#define norv_IJointLink_Request(self, value) ((self)->table->Request((self), (value)))
#define norv_IJointLink_GetClassCode(self) ((self)->table->GetClassCode((self)))
#define norv_IJointLink_GetDegreeCount(self) ((self)->table->GetDegreeCount((self)))
#define norv_IJointLink_AddToDegree(self, degree, increment) \
  ((self)->table->AddToDegree((self), (degree), (increment)))
#define norv_IJointLink_GetDegreeLimits(self, degree, lower, upper) \
  ((self)->table->GetDegreeLimits((self), (degree), (lower), (upper)))
#define norv_IJointLink_GetTransform(self, transform) \
  ((self)->table->GetTransform((self), (transform)))
#define norv_IJointLink_GetTransformDerivative(self, degree, transform) \
  ((self)->table->GetTransformDerivative((self), (degree), (transform)))

// norv_IPatchModel: slots 0 to 19.
#define norv_IPatchModel_QueryInterface(self, iid, object) \
  ((self)->table->QueryInterface((self), (iid), (object)))
#define norv_IPatchModel_AddRef(self) ((self)->table->AddRef((self)))
#define norv_IPatchModel_Release(self) ((self)->table->Release((self)))
#define norv_IPatchModel_Init(self, host) ((self)->table->Init((self), (host)))
#define norv_IPatchModel_Clone(self) ((self)->table->Clone((self)))
#define norv_IPatchModel_GetStatus(self) ((self)->table->GetStatus((self)))
#define norv_IPatchModel_GetParameterBlock(self) ((self)->table->GetParameterBlock((self)))
#define norv_IPatchModel_ParametersChanged(self) ((self)->table->ParametersChanged((self)))
#define norv_IPatchModel_Request(self, value) ((self)->table->Request((self), (value)))
#define norv_IPatchModel_GetClassCode(self) ((self)->table->GetClassCode((self)))
#define norv_IPatchModel_Slot10(self) ((self)->table->Slot10((self)))
#define norv_IPatchModel_ForEachPatch(self, callback, user) \
  ((self)->table->ForEachPatch((self), (callback), (user)))
#define norv_IPatchModel_Slot12(self, a, b, c) ((self)->table->Slot12((self), (a), (b), (c)))
#define norv_IPatchModel_Slot13(self, a) ((self)->table->Slot13((self), (a)))
#define norv_IPatchModel_Slot14(self) ((self)->table->Slot14((self)))
#define norv_IPatchModel_Slot15(self, a, b) ((self)->table->Slot15((self), (a), (b)))
#define norv_IPatchModel_Slot16(self, a, b, c, d) \
  ((self)->table->Slot16((self), (a), (b), (c), (d)))
#define norv_IPatchModel_Slot17(self, a, b, c, d) \
  ((self)->table->Slot17((self), (a), (b), (c), (d)))
#define norv_IPatchModel_Slot18(self, a) ((self)->table->Slot18((self), (a)))
#define norv_IPatchModel_Slot19(self, a, b, c, d, e, f) \
  ((self)->table->Slot19((self), (a), (b), (c), (d), (e), (f)))

#ifdef __cplusplus
namespace norv {

// C++: an entry point from what dlsym (void*) or GetProcAddress (FARPROC, a function pointer)
// answers, as the entry's type:
//   auto getClassObject = norv::EntryPointCast<norv::DllGetClassObjectFunction>(
//       GetProcAddress(module, MAKEINTRESOURCEA(NORV_DLL_GET_CLASS_OBJECT_ORDINAL)));
// A function pointer goes through void (*)(), the one function type that casts to every other
// without -Wcast-function-type.
template <class Entry, class Symbol>
Entry EntryPointCast(Symbol symbol) noexcept {
  static_assert(std::is_pointer_v<Entry> && std::is_function_v<std::remove_pointer_t<Entry>>,
                "an entry point is a function pointer type, such as DllGetClassObjectFunction");
  if constexpr (std::is_pointer_v<Symbol> && std::is_function_v<std::remove_pointer_t<Symbol>>) {
    return reinterpret_cast<Entry>(reinterpret_cast<void (*)()>(symbol));
  } else {
    static_assert(std::is_same_v<Symbol, void*>,
                  "a symbol is a void* (dlsym) or a function pointer (GetProcAddress)");
    return reinterpret_cast<Entry>(symbol);
  }
}

// A host's services with the fifteen slots no server calls already written: they do nothing and
// answer 0. A host derives from it and writes ReportError, GetHostValue, Allocate and Free.
class HostServicesBase : public IHostServices {
 public:
  void NORV_CALL HostSlot0() noexcept override {}
  void NORV_CALL HostSlot1() noexcept override {}
  void NORV_CALL HostSlot2() noexcept override {}
  void NORV_CALL HostSlot3() noexcept override {}
  void NORV_CALL HostSlot4() noexcept override {}
  std::uint32_t NORV_CALL HostSlot5() noexcept override { return 0; }
  void NORV_CALL HostSlot6(std::uint32_t) noexcept override {}
  void NORV_CALL HostSlot7() noexcept override {}
  void NORV_CALL HostSlot8() noexcept override {}
  void NORV_CALL HostSlot9() noexcept override {}
  void NORV_CALL HostSlot10() noexcept override {}
  void NORV_CALL HostSlot11() noexcept override {}
  std::uint32_t NORV_CALL HostSlot13() noexcept override { return 0; }
  std::uint32_t NORV_CALL HostSlot16(std::uint32_t, std::uint32_t) noexcept override { return 0; }
  std::uint32_t NORV_CALL HostSlot17(std::uint32_t, std::uint32_t) noexcept override { return 0; }

 protected:
  HostServicesBase() = default;
  HostServicesBase(const HostServicesBase&) = default;
  HostServicesBase& operator=(const HostServicesBase&) = default;
  ~HostServicesBase() = default;
};

// Holds one reference to an interface pointer and releases it when destroyed, as the platform's
// own smart interface pointers do: a copy takes a reference of its own (AddRef), a move hands the
// reference over, and a Ref<Derived> converts to a Ref<Base> (IJointLink to IUnknown) but not
// back, which needs QueryInterface. A raw pointer never becomes a Ref, nor a Ref a raw pointer,
// without saying which way the reference goes: Adopt takes over a reference the caller owns,
// Share takes a new one; Get lends the pointer, Detach gives the reference away. Put hands an out
// pointer to the operations that answer a new reference:
//   norv::Ref<norv::IJointLink> link;
//   norv::CreateInstance(factory.Get(), link.Put());
// Release it only through the Ref (Reset, or the end of its life): calling link->Release() as
// well releases the reference twice. A Ref is as thread-safe as a pointer: one Ref is not shared
// between threads, copies of it may be.
template <class T>
class Ref {
  static_assert(std::is_base_of_v<IUnknown, T>, "Ref holds pointers to norv interfaces");

 public:
  Ref() noexcept = default;
  Ref(std::nullptr_t) noexcept {}
  Ref(const Ref& other) noexcept : object_(other.object_) { AddRefHeld(); }
  Ref(Ref&& other) noexcept : object_(other.Detach()) {}
  template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
  Ref(const Ref<U>& other) noexcept : object_(other.Get()) {
    AddRefHeld();
  }
  template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
  Ref(Ref<U>&& other) noexcept : object_(other.Detach()) {}
  // Copy or move assignment: the old reference goes after the new one is taken.
  Ref& operator=(Ref other) noexcept {
    std::swap(object_, other.object_);
    return *this;
  }
  ~Ref() { Reset(); }

  // A Ref owning the one reference the caller held on `object` (may be null).
  [[nodiscard]] static Ref Adopt(T* object) noexcept {
    Ref ref;
    ref.object_ = object;
    return ref;
  }
  // A Ref with a new reference of its own on `object` (may be null); the caller keeps its own.
  [[nodiscard]] static Ref Share(T* object) noexcept {
    Ref ref = Adopt(object);
    ref.AddRefHeld();
    return ref;
  }

  T* Get() const noexcept { return object_; }
  T* operator->() const noexcept { return object_; }
  explicit operator bool() const noexcept { return object_ != nullptr; }

  // Releases the reference held, if any; the Ref is then null.
  void Reset() noexcept {
    if (T* const object = std::exchange(object_, nullptr)) object->Release();
  }
  // Gives the reference held to the caller, who releases it; the Ref is then null.
  [[nodiscard]] T* Detach() noexcept { return std::exchange(object_, nullptr); }
  // Releases the reference held and answers where an operation may store a new one.
  T** Put() noexcept {
    Reset();
    return &object_;
  }

  friend bool operator==(const Ref& a, const Ref& b) noexcept { return a.object_ == b.object_; }
  friend bool operator!=(const Ref& a, const Ref& b) noexcept { return a.object_ != b.object_; }

 private:
  void AddRefHeld() noexcept {
    if (object_ != nullptr) object_->AddRef();
  }

  T* object_ = nullptr;
};

// DllGetClassObject with the identifier taken from the pointer's type, which may only be
// IClassFactory or IUnknown (what the export hands out). The answers are the export's; a null
// `entry` answers NORV_E_POINTER too (*result null). [any thread]
template <class T>
Status GetClassObject(DllGetClassObjectFunction entry, const Guid& classId, T** result) noexcept {
  static_assert(std::is_same_v<T, IClassFactory> || std::is_same_v<T, IUnknown>,
                "DllGetClassObject hands out IClassFactory (or IUnknown); create objects with it");
  if (result == nullptr) return NORV_E_POINTER;
  *result = nullptr;
  if (entry == nullptr) return NORV_E_POINTER;
  void* answer = nullptr;
  const Status status = entry(&classId, &InterfaceId<T>::value, &answer);
  if (status == NORV_S_OK) *result = static_cast<T*>(answer);
  return status;
}

// Creates one object of `classId` as interface T (the class's primary interface or IUnknown)
// through a class factory that is released again at once, as norv_CreateObject does.
template <class T>
Status CreateObject(DllGetClassObjectFunction entry, const Guid& classId, T** result) noexcept {
  if (result == nullptr) return NORV_E_POINTER;
  *result = nullptr;
  Ref<IClassFactory> factory;
  const Status status = GetClassObject(entry, classId, factory.Put());
  return status != NORV_S_OK ? status : CreateInstance(factory.Get(), result);
}

}  // namespace norv
#endif  // __cplusplus
