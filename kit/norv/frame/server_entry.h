// The server-wide side of the frame: the counters and the one class a server library serves. Each
// server library names its class with NORV_SERVER_CLASS (frame/component_model.h); the frame knows
// no component.
#pragma once

#include <atomic>
#include <cstdint>

#include <norv/component.h>

namespace norv {

// Live component objects, and LockServer locks; neither counts class factories. Both may be
// touched by any thread at the same time; DllCanUnloadNow reads them with acquire, and an object
// leaves objectCount with release after its memory went back to the host, so a host that reads
// NORV_S_OK also sees every free that led to it. Increments and lock changes are relaxed: nothing
// is published through them. More unlocks than locks take lockCount below zero; it is not held
// at zero, and the library can be unloaded only once the count is back at exactly zero.
extern std::atomic<std::int32_t> objectCount;
extern std::atomic<std::int32_t> lockCount;
static_assert(sizeof(std::atomic<std::int32_t>) == sizeof(std::int32_t) &&
              alignof(std::atomic<std::int32_t>) == alignof(std::int32_t) &&
              std::atomic<std::int32_t>::is_always_lock_free);

// How a server library registers its one class with the frame.
struct ClassRegistration {
  const Guid* classId;
  const Guid* primaryIid;
  // A new object in host memory with a reference count of 0, or null when the host refuses.
  IUnknown* (*create)();
};

}  // namespace norv

// The one class of this server library. Its name has C linkage so that NORV_SERVER_CLASS can define
// it from any namespace: declarations with C linkage name the same variable wherever they appear.
// The library's hidden visibility and export list keep it inside the library.
extern "C" const norv::ClassRegistration norv_server_class;
