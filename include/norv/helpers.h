#include <norv/abi.h> /* first: it stops a compiler of the wrong language at one line */
// What nearly every host writes for itself, ready-made: 16.16 conversions, the names of statuses,
// entry points from dlsym or GetProcAddress, a loader that unloads a library only when it may, a
// host services table whose unused slots do nothing, a host that counts its blocks and reports,
// typed access to parameter blocks, call macros for C and, for C++, a reference-holding pointer,
// an owning library and typed creation. Everything is in this header: there is no norv library
// to link. The loader calls the platform's: on Windows LoadLibraryA, GetProcAddress and
// FreeLibrary (kernel32, linked by default); elsewhere dlopen, dlsym and dlclose, which are in the
// C library from glibc 2.34 on and need -ldl before it (CMake: ${CMAKE_DL_LIBS}). The contracts
// stay in the headers it includes.
//
// On Windows the loader needs <windows.h>, which this header does not include (so that it
// compiles beside any setting of WIN32_LEAN_AND_MEAN, NOMINMAX, UNICODE): include <windows.h>
// before this header, as a Windows host does anyway, and the loader is there; without it the rest
// is. Elsewhere this header includes <dlfcn.h>.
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
// The counting host takes its memory from malloc, and the loader is the platform's: both need a
// hosted implementation. A freestanding compile (-ffreestanding, __STDC_HOSTED__ 0) gets every
// other helper.
#if defined(__STDC_HOSTED__) && __STDC_HOSTED__ == 0
#define NORV_HOSTED 0
#else
#define NORV_HOSTED 1
#include <stdlib.h>
#if !NORV_WINDOWS
#include <dlfcn.h>
#endif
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

// The name of a status as the platform spells it ("S_OK", "E_POINTER", ...), or `fallback` (which
// may be null) for a value that is none of the eight NORV_ statuses.
static inline const char* norv_StatusNameOr(norv_Status status, const char* fallback) {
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
      return fallback;
  }
}

// The name of a status, never null: "unknown status" for a value that is none of the eight, so
// printf("%s", norv_StatusName(status)) is always sound.
static inline const char* norv_StatusName(norv_Status status) {
  return norv_StatusNameOr(status, "unknown status");
}

// ---- Entry points ----

// C: stores the address in `symbol` in the entry-point variable `entry`
// (norv_DllGetClassObjectFunction, ...). Both must be lvalues (the macro takes their addresses):
// keep what dlsym (void*) or GetProcAddress (FARPROC) answers in a variable first, as below; the
// call itself does not compile in their place. ISO C has no conversion between object and
// function pointers, and a cast between function types warns, so the bytes are copied; both must
// have the same size, which is checked at compile time. norv_LoadLibrary does all of this.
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
static inline void NORV_CALL norv_HostIgnoresValue(norv_IHostServices* self,
                                                   /*in*/ uint32_t value) {
  (void)self;
  (void)value;
}
static inline uint32_t NORV_CALL norv_HostAnswersZeroToPair(norv_IHostServices* self,
                                                            /*in*/ uint32_t a, /*in*/ uint32_t b) {
  (void)self;
  (void)a;
  (void)b;
  return 0;
}
static inline void NORV_CALL norv_HostIgnoresReport(norv_IHostServices* self, /*in*/ int32_t code,
                                                    /*in*/ uint32_t detail) {
  (void)self;
  (void)code;
  (void)detail;
}
static inline void* NORV_CALL norv_HostRefuses(norv_IHostServices* self, /*in*/ uint32_t size) {
  (void)self;
  (void)size;
  return NORV_NULL;
}
static inline void NORV_CALL norv_HostIgnoresBlock(norv_IHostServices* self, /*in*/ void* block) {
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

// The same as norv_CreateObject, answering the object itself, so that C needs no void*
// temporary: the answer converts to the interface pointer it was asked for.
//   norv_IJointLink* link = norv_NewObject(getClassObject, &norv_CLSID_JointLink,
//                                          &norv_IID_IJointLink, &status);
// Null on every failure; the status goes to *status unless `status` is null.
static inline void* norv_NewObject(norv_DllGetClassObjectFunction getClassObject,
                                   const norv_Guid* classId, const norv_Guid* iid,
                                   norv_Status* status) {
  void* object = NORV_NULL;
  const norv_Status answer = norv_CreateObject(getClassObject, classId, iid, &object);
  if (status != NORV_NULL) *status = answer;
  return object;
}

// ---- Typed parameter blocks and points ----

// The parameter block of a GradientBackground or a JointLink as its record (GetParameterBlock,
// slot 6, answers it as void*); valid while the object lives. Write it, then call
// ParametersChanged. [any thread] (the writes are [exclusive per object])
static inline norv_BackgroundParameters* norv_BackgroundParametersOf(
    norv_IGradientBackground* background) {
  return NORV_CAST(norv_BackgroundParameters*, background->table->GetParameterBlock(background));
}
static inline norv_JointParameters* norv_JointParametersOf(norv_IJointLink* link) {
  return NORV_CAST(norv_JointParameters*, link->table->GetParameterBlock(link));
}

// A point of three reals, each rounded as norv_FixedFromDouble rounds it.
static inline norv_Point3 norv_Point3FromDoubles(double x, double y, double z) {
  norv_Point3 point;
  point.x = norv_FixedFromDouble(x);
  point.y = norv_FixedFromDouble(y);
  point.z = norv_FixedFromDouble(z);
  return point;
}

#if NORV_HOSTED
// ---- A counting host (for tests and debugging) ----

// What a counting host has seen. Every block it hands out is on its list of live blocks until it
// comes back; a Free of anything else (a block it never handed out, or one freed already) is
// counted as a bad free and not passed on, so a double free is found, not made.
typedef struct norv_HostCounts {
  long liveBlocks;  /* handed out and not yet freed */
  long allocations; /* Allocate calls answered with a block */
  long frees;       /* Free calls of a live block */
  long badFrees;    /* Free calls of anything else; null included */
  long reports;     /* ReportError calls */
  int32_t lastReportCode;
  uint32_t lastReportDetail;
  void* blocks; /* the live blocks, newest first (the host's own list) */
} norv_HostCounts;

// Each block carries a header in front of what the server sees: the next live block, and room
// enough (16 bytes) that the server's part keeps malloc's own alignment.
#define NORV_COUNTED_BLOCK_HEADER 16

static inline void norv_HostCountsReset(norv_HostCounts* counts) {
  memset(counts, 0, sizeof *counts);
}
// A block of `size` bytes from malloc, counted; null when malloc has none.
static inline void* norv_HostCountsAllocate(norv_HostCounts* counts, uint32_t size) {
  unsigned char* block = NORV_NULL;
  size_t total = size;
  total += NORV_COUNTED_BLOCK_HEADER;
  if (total >= NORV_COUNTED_BLOCK_HEADER) block = NORV_CAST(unsigned char*, malloc(total));
  if (block == NORV_NULL) return NORV_NULL;
  memcpy(block, &counts->blocks, sizeof counts->blocks);
  counts->blocks = block;
  ++counts->liveBlocks;
  ++counts->allocations;
  return block + NORV_COUNTED_BLOCK_HEADER;
}
// Takes back a block of this host's; anything else is a bad free and left alone. Only the host's
// own list is read, never the memory around `block`.
static inline void norv_HostCountsFree(norv_HostCounts* counts, void* block) {
  void** link = &counts->blocks;
  while (block != NORV_NULL && *link != NORV_NULL) {
    unsigned char* const header = NORV_CAST(unsigned char*, *link);
    if (header + NORV_COUNTED_BLOCK_HEADER == block) {
      memcpy(link, header, sizeof *link);
      free(header);
      --counts->liveBlocks;
      ++counts->frees;
      return;
    }
    link = NORV_CAST(void**, NORV_CAST(void*, header));
  }
  ++counts->badFrees;
}
static inline void norv_HostCountsReport(norv_HostCounts* counts, int32_t code, uint32_t detail) {
  ++counts->reports;
  counts->lastReportCode = code;
  counts->lastReportDetail = detail;
}

// C: a host whose Allocate and Free go through malloc and free, counted, and whose ReportError
// counts the reports; every other slot does nothing. Initialise it in place and bind its
// `services`; it must not be copied or moved (its services point at its own table):
//   norv_CountingHost host;
//   norv_InitCountingHost(&host);
//   library.initNorvCom(&host.services);
//   ... host.counts.liveBlocks == 0 at the end ...
// Blocks still live when a host is dropped stay allocated: the counts show them.
typedef struct norv_CountingHost {
  norv_IHostServices services; /* first: the pointer a server holds is the host's */
  norv_IHostServicesTable table;
  norv_HostCounts counts;
} norv_CountingHost;

static inline norv_CountingHost* norv_CountingHostOf(norv_IHostServices* self) {
  return NORV_CAST(norv_CountingHost*, NORV_CAST(void*, self));
}
static inline void NORV_CALL norv_CountingHostReport(norv_IHostServices* self, /*in*/ int32_t code,
                                                     /*in*/ uint32_t detail) {
  norv_HostCountsReport(&norv_CountingHostOf(self)->counts, code, detail);
}
static inline void* NORV_CALL norv_CountingHostAllocate(norv_IHostServices* self,
                                                        /*in*/ uint32_t size) {
  return norv_HostCountsAllocate(&norv_CountingHostOf(self)->counts, size);
}
static inline void NORV_CALL norv_CountingHostFree(norv_IHostServices* self, /*in*/ void* block) {
  norv_HostCountsFree(&norv_CountingHostOf(self)->counts, block);
}
static inline void norv_InitCountingHost(norv_CountingHost* host) {
  norv_FillHostServicesTable(&host->table);
  host->table.ReportError = norv_CountingHostReport;
  host->table.Allocate = norv_CountingHostAllocate;
  host->table.Free = norv_CountingHostFree;
  host->services.table = &host->table;
  norv_HostCountsReset(&host->counts);
}

#endif  // NORV_HOSTED

// ---- Loading a server library ----

// NORV_HAS_LOADER is 1 where the loader is declared: everywhere but on Windows without
// <windows.h> included first, and in a freestanding compile.
#if NORV_HOSTED && (!NORV_WINDOWS || defined(LoadLibrary))
#define NORV_HAS_LOADER 1
#else
#define NORV_HAS_LOADER 0
#endif
#if NORV_HAS_LOADER

// A loaded server library and its three entry points. Zeroed when nothing is loaded.
typedef struct norv_Library {
  void* handle; /* what dlopen answered, or the HMODULE */
  norv_DllCanUnloadNowFunction canUnloadNow;
  norv_DllGetClassObjectFunction getClassObject;
  norv_DllInitNorvComFunction initNorvCom;
} norv_Library;

#if NORV_WINDOWS
typedef FARPROC norv_LibrarySymbol;
static inline void* norv_LibraryOpen(const char* path) {
  return NORV_CAST(void*, LoadLibraryA(path));
}
// By ordinal, the interface's own numbers (1, 2, 3), and checked against the name: every DLL with
// three exports has ordinals 1 to 3, so an ordinal alone would take any DLL for a server.
static inline norv_LibrarySymbol norv_LibraryFind(void* handle, const char* name, int ordinal) {
  const FARPROC byOrdinal = GetProcAddress(NORV_CAST(HMODULE, handle), MAKEINTRESOURCEA(ordinal));
  return byOrdinal == GetProcAddress(NORV_CAST(HMODULE, handle), name) ? byOrdinal : NORV_NULL;
}
static inline void norv_LibraryClose(void* handle) { FreeLibrary(NORV_CAST(HMODULE, handle)); }
#else
typedef void* norv_LibrarySymbol;
static inline void* norv_LibraryOpen(const char* path) {
  return dlopen(path, RTLD_NOW | RTLD_LOCAL);
}
static inline norv_LibrarySymbol norv_LibraryFind(void* handle, const char* name, int ordinal) {
  (void)ordinal;
  return dlsym(handle, name);
}
static inline void norv_LibraryClose(void* handle) { dlclose(handle); }
#endif

// Loads the server library at `path` (dlopen with RTLD_NOW | RTLD_LOCAL, or LoadLibraryA) and
// finds its three entry points: by name, on Windows by ordinal checked against the name.
// NORV_S_OK: *library holds them, and the library is loaded but not bound. NORV_E_FAIL: the file
// could not be loaded (dlerror() or GetLastError() says why); NORV_E_NOINTERFACE: it is loaded but
// lacks an entry point, so it is no norv server, and it has been unloaded again; NORV_E_POINTER: a
// null argument. On every failure *library is zeroed (unless it is null).
static inline norv_Status norv_LoadLibrary(const char* path, norv_Library* library) {
  norv_LibrarySymbol entries[3];
  if (library == NORV_NULL) return NORV_E_POINTER;
  memset(library, 0, sizeof *library);
  if (path == NORV_NULL) return NORV_E_POINTER;
  library->handle = norv_LibraryOpen(path);
  if (library->handle == NORV_NULL) return NORV_E_FAIL;
  entries[0] = norv_LibraryFind(library->handle, NORV_DLL_CAN_UNLOAD_NOW_NAME,
                                NORV_DLL_CAN_UNLOAD_NOW_ORDINAL);
  entries[1] = norv_LibraryFind(library->handle, NORV_DLL_GET_CLASS_OBJECT_NAME,
                                NORV_DLL_GET_CLASS_OBJECT_ORDINAL);
  entries[2] = norv_LibraryFind(library->handle, NORV_DLL_INIT_NORV_COM_NAME,
                                NORV_DLL_INIT_NORV_COM_ORDINAL);
  if (entries[0] == NORV_NULL || entries[1] == NORV_NULL || entries[2] == NORV_NULL) {
    norv_LibraryClose(library->handle);
    library->handle = NORV_NULL;
    return NORV_E_NOINTERFACE;
  }
  NORV_ENTRY_FROM_SYMBOL(library->canUnloadNow, entries[0]);
  NORV_ENTRY_FROM_SYMBOL(library->getClassObject, entries[1]);
  NORV_ENTRY_FROM_SYMBOL(library->initNorvCom, entries[2]);
  return NORV_S_OK;
}

// Binds the library to `host` (DllInitNorvCom): its answer, or NORV_E_POINTER when nothing is
// loaded. The host must outlive the binding: keep it until the library is unloaded or rebound.
static inline norv_Status norv_BindLibrary(const norv_Library* library, norv_IHostServices* host) {
  if (library == NORV_NULL || library->handle == NORV_NULL) return NORV_E_POINTER;
  return library->initNorvCom(host);
}

// Unloads the library only when DllCanUnloadNow answers NORV_S_OK: it is unbound
// (DllInitNorvCom(NULL)), unloaded, *library is zeroed and the answer is NORV_S_OK (also when
// nothing was loaded). While an object or a LockServer lock is outstanding the answer is
// NORV_S_FALSE and the library stays loaded and bound, *library unchanged: release what is
// outstanding and call again. Unloading a library whose code is still referenced (an object of
// it, a pointer to one of its functions) would leave that reference pointing at nothing.
static inline norv_Status norv_UnloadLibrary(norv_Library* library) {
  if (library == NORV_NULL) return NORV_E_POINTER;
  if (library->handle == NORV_NULL) return NORV_S_OK;
  if (library->canUnloadNow() != NORV_S_OK) return NORV_S_FALSE;
  library->initNorvCom(NORV_NULL);
  norv_LibraryClose(library->handle);
  memset(library, 0, sizeof *library);
  return NORV_S_OK;
}
#endif  // NORV_HAS_LOADER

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
  void NORV_CALL HostSlot6(/*in*/ std::uint32_t) noexcept override {}
  void NORV_CALL HostSlot7() noexcept override {}
  void NORV_CALL HostSlot8() noexcept override {}
  void NORV_CALL HostSlot9() noexcept override {}
  void NORV_CALL HostSlot10() noexcept override {}
  void NORV_CALL HostSlot11() noexcept override {}
  std::uint32_t NORV_CALL HostSlot13() noexcept override { return 0; }
  std::uint32_t NORV_CALL HostSlot16(/*in*/ std::uint32_t, /*in*/ std::uint32_t) noexcept override {
    return 0;
  }
  std::uint32_t NORV_CALL HostSlot17(/*in*/ std::uint32_t, /*in*/ std::uint32_t) noexcept override {
    return 0;
  }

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
// The reference is the Ref's alone: link->Release() and link->AddRef() do not compile (Reset
// releases it, a copy takes another). A Ref is as thread-safe as a pointer: one Ref is not shared
// between threads, copies of it may be.
//
// A Ref must not outlive the library its object comes from: its last Release runs the library's
// code. norv::Library keeps a library loaded while any of its objects lives, so declare the
// Library before the Refs to its objects (they are then destroyed first).

// What a Ref's operator-> answers: the interface with AddRef and Release out of reach, so that
// the Ref's own reference cannot be released behind its back. It is never an object of its own:
// only the static type of the pointer changes, and every other call goes to T's slot as declared.
template <class T>
class RefMember : public T {
 public:
  RefMember() = delete;
  RefMember(const RefMember&) = delete;
  RefMember& operator=(const RefMember&) = delete;

 private:
  ~RefMember() = delete;
  std::uint32_t NORV_CALL AddRef() noexcept override = 0;
  std::uint32_t NORV_CALL Release() noexcept override = 0;
};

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
  RefMember<T>* operator->() const noexcept { return reinterpret_cast<RefMember<T>*>(object_); }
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

// The typed helpers above with a Ref to fill instead of a raw out pointer: what the Ref held is
// released first (as Put does), and on NORV_S_OK it holds the new reference. A null `result`
// answers NORV_E_POINTER.
//   norv::Ref<norv::IJointLink> link;
//   norv::CreateInstance(factory.Get(), &link);
template <class T>
Status QueryInterface(IUnknown* object, Ref<T>* result) noexcept {
  return result == nullptr ? NORV_E_POINTER : QueryInterface(object, result->Put());
}
template <class T>
Status CreateInstance(IClassFactory* factory, Ref<T>* result) noexcept {
  return result == nullptr ? NORV_E_POINTER : CreateInstance(factory, result->Put());
}
template <class T>
Status GetClassObject(DllGetClassObjectFunction entry, const Guid& classId,
                      Ref<T>* result) noexcept {
  return result == nullptr ? NORV_E_POINTER : GetClassObject(entry, classId, result->Put());
}
template <class T>
Status CreateObject(DllGetClassObjectFunction entry, const Guid& classId, Ref<T>* result) noexcept {
  return result == nullptr ? NORV_E_POINTER : CreateObject(entry, classId, result->Put());
}
// And with a Ref for the object asked as well: norv::CreateInstance(factory, &link) and
// norv::QueryInterface(link, &component) with Refs on both sides.
template <class U, class T>
Status QueryInterface(const Ref<U>& object, Ref<T>* result) noexcept {
  return QueryInterface(object.Get(), result);
}
template <class T>
Status CreateInstance(const Ref<IClassFactory>& factory, Ref<T>* result) noexcept {
  return CreateInstance(factory.Get(), result);
}

// The parameter block of an object as its record (norv_BackgroundParametersOf and
// norv_JointParametersOf for C++): JointParameters* for an IJointLink, BackgroundParameters* for
// an IGradientBackground; a class without a block (IPatchModel) does not compile. Valid while the
// object lives; write it, then call ParametersChanged.
//   norv::Parameters(link)->value = norv_FixedFromDouble(0.25);
inline BackgroundParameters* Parameters(IGradientBackground* background) noexcept {
  return static_cast<BackgroundParameters*>(background->GetParameterBlock());
}
inline JointParameters* Parameters(IJointLink* link) noexcept {
  return static_cast<JointParameters*>(link->GetParameterBlock());
}
template <class T>
auto Parameters(const Ref<T>& object) noexcept {
  return Parameters(object.Get());
}

// A host that counts what the servers ask of it, for tests and debugging: Allocate and Free go
// through malloc and free with every live block on a list, ReportError counts the reports, and
// every other slot does nothing (norv_CountingHost for C++; Counts() are the same numbers). A Free
// of a block it did not hand out, or has taken back already, counts as a bad free and is not
// passed on; the last report's code and detail are kept. Blocks still live when it is destroyed
// stay allocated: Counts().liveBlocks shows them first.
#if NORV_HOSTED
class CountingHost final : public HostServicesBase {
 public:
  CountingHost() noexcept { norv_HostCountsReset(&counts_); }
  CountingHost(const CountingHost&) = delete;
  CountingHost& operator=(const CountingHost&) = delete;
  ~CountingHost() = default;

  const norv_HostCounts& Counts() const noexcept { return counts_; }

  void NORV_CALL ReportError(/*in*/ std::int32_t code,
                             /*in*/ std::uint32_t detail) noexcept override {
    norv_HostCountsReport(&counts_, code, detail);
  }
  std::uint32_t NORV_CALL GetHostValue() noexcept override { return 0; }
  void* NORV_CALL Allocate(/*in*/ std::uint32_t size) noexcept override {
    return norv_HostCountsAllocate(&counts_, size);
  }
  void NORV_CALL Free(/*in*/ void* block) noexcept override {
    norv_HostCountsFree(&counts_, block);
  }

 private:
  norv_HostCounts counts_;
};
#endif  // NORV_HOSTED

#if NORV_HAS_LOADER
// One loaded server library (norv_Library for C++), owned: move-only, and unloaded when it is
// destroyed, but only when DllCanUnloadNow answers NORV_S_OK. While an object of it (or a
// LockServer lock) is outstanding, the library stays loaded and bound, for good: whatever still
// holds the object can go on using and releasing it safely. The right order is then the order of
// declaration: the host first, the Library next, the Refs to its objects last:
//   norv::CountingHost host;
//   norv::Library sky = norv::Library::Load(path);
//   sky.Bind(&host);
//   norv::Ref<norv::IGradientBackground> background;
//   sky.CreateObject(norv::CLSID_GradientBackground, &background);
// Unload() says whether it happened; a library kept loaded at destruction is not unbound, so its
// host must outlive it (declared first, it does).
class Library {
 public:
  Library() noexcept = default;
  Library(Library&& other) noexcept : library_(std::exchange(other.library_, norv_Library{})) {}
  Library& operator=(Library&& other) noexcept {
    if (this != &other) {
      Unload();
      library_ = std::exchange(other.library_, norv_Library{});
    }
    return *this;
  }
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;
  ~Library() { Unload(); }

  // The library at `path`, or an empty Library (false) with the reason in *status: the answers of
  // norv_LoadLibrary. [any thread]
  [[nodiscard]] static Library Load(const char* path, Status* status = nullptr) noexcept {
    Library library;
    const Status answer = norv_LoadLibrary(path, &library.library_);
    if (status != nullptr) *status = answer;
    return library;
  }

  explicit operator bool() const noexcept { return library_.handle != nullptr; }
  // The entry points, for what the helpers do not cover (null when nothing is loaded).
  const norv_Library& Entries() const noexcept { return library_; }

  // DllInitNorvCom(host): its answer, or NORV_E_POINTER when nothing is loaded.
  Status Bind(IHostServices* host) noexcept {
    return norv_BindLibrary(&library_, reinterpret_cast<norv_IHostServices*>(host));
  }
  // DllCanUnloadNow's answer; NORV_S_OK when nothing is loaded.
  Status CanUnloadNow() const noexcept {
    return library_.handle != nullptr ? library_.canUnloadNow() : NORV_S_OK;
  }
  // One object of `classId` as T, through a factory released at once (norv::CreateObject); a
  // Library with nothing loaded answers NORV_E_POINTER.
  template <class T>
  Status CreateObject(const Guid& classId, T** result) const noexcept {
    return norv::CreateObject(library_.getClassObject, classId, result);
  }
  template <class T>
  Status CreateObject(const Guid& classId, Ref<T>* result) const noexcept {
    return norv::CreateObject(library_.getClassObject, classId, result);
  }
  // norv_UnloadLibrary: NORV_S_OK when unloaded (or nothing was loaded), NORV_S_FALSE when an
  // object or lock is outstanding and the library stays loaded and bound.
  Status Unload() noexcept { return norv_UnloadLibrary(&library_); }

 private:
  norv_Library library_{};
};
#endif  // NORV_HAS_LOADER

}  // namespace norv
#endif  // __cplusplus
