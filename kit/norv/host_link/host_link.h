// The server's binding to its host: one per library, hidden from the host and from every other
// server loaded in the same process. Everything the system allocates or reports goes through here.
//
// Threads: every function here may run on any thread at the same time as any other. Each one reads
// the binding once, so each host call goes to the host bound at that moment, old or new; the host
// keeps a host it replaced alive until calls that may have read it have returned.
#pragma once

#include <atomic>
#include <cstdint>
#include <new>
#include <utility>

#include <norv/host_services.h>

namespace norv {

// The host this library is bound to; null until the first binding (and after binding null).
// Stored with release and read with acquire, so a thread that finds a host also sees everything the
// binding thread did before binding it.
extern std::atomic<IHostServices*> boundHost;
static_assert(sizeof(std::atomic<IHostServices*>) == sizeof(IHostServices*) &&
              alignof(std::atomic<IHostServices*>) == alignof(IHostServices*) &&
              std::atomic<IHostServices*>::is_always_lock_free);

// Blocks granted by Allocate and not yet handed to HostFree, whichever host granted them.
extern std::atomic<std::int32_t> outstandingBlocks;

// The host bound now (null while unbound).
inline IHostServices* BoundHost() { return boundHost.load(std::memory_order_acquire); }

// Binds the whole library to `host`. When this replaces another host (or unbinds) while blocks are
// outstanding, the host being left is told once with NORV_REPORT_BLOCKS_OUTSTANDING: those blocks
// go back to whichever host is bound when they are released, and are dropped while unbound.
// Binding the host already bound reports nothing. A non-null host is then asked GetHostValue once.
void BindHost(IHostServices* host);

// Reports to the bound host; dropped while unbound.
void HostReportError(std::int32_t code, std::uint32_t detail);
// A block from the bound host, or null when it refuses or the library is unbound.
void* HostAllocate(std::uint32_t size);
// Returns a block to the bound host; does nothing while unbound.
void HostFree(void* block);

// Reports NORV_REPORT_VERIFY_FAILED when `condition` is 0.
void HostVerify(std::uint32_t condition);
// Reports a non-zero status, widened with its sign, as the code.
void HostCheckStatus(std::int16_t status);

using ElementConstruct = void (*)(void* element);
using ElementDestroy = void (*)(void* element, std::uint32_t argument);

// Constructs `count` elements of `size` bytes in order, in `block` or, when `block` is null, in a
// new block from the host. Answers the block, or null (nothing constructed) when the host refuses,
// or when the count or size is negative or their product does not fit in 32 bits.
void* HostConstructArray(void* block, std::int32_t count, std::int32_t size,
                         ElementConstruct construct);
// Destroys `count` elements from the last to the first with `argument`, then returns the block to
// the host when `freeBlock` is non-zero. A count of -1 is reported as
// NORV_REPORT_ARRAY_COUNT_INVALID and destroys none. A negative size, or a count and size whose
// product does not fit in 32 bits (no block of the host's holds them), destroys none either.
void HostDestroyArray(void* block, std::int32_t count, std::int32_t size, ElementDestroy destroy,
                      std::uint32_t freeBlock, std::uint32_t argument);

// Forwarders to host slots 5, 6, 13, 16 and 17; unbound, they answer 0 (slot 6 does nothing).
std::uint32_t HostForward5();
void HostForward6(std::uint32_t value);
std::uint32_t HostForward13();
std::uint32_t HostForward16(std::uint32_t a, std::uint32_t b);
std::uint32_t HostForward17(std::uint32_t a, std::uint32_t b);

// Allocates from the host, then constructs in place: when the host refuses, no constructor runs
// on a null block and the answer is null. This is how the system creates every object; it never
// touches the process's own operator new.
template <class T, class... Args>
T* HostNew(Args&&... args) {
  void* block = HostAllocate(static_cast<std::uint32_t>(sizeof(T)));
  if (block == nullptr) return nullptr;
  return ::new (block) T(std::forward<Args>(args)...);
}

// Destroys an object made by HostNew and returns its memory to the host.
template <class T>
void HostDelete(T* object) {
  object->~T();
  HostFree(object);
}

}  // namespace norv
