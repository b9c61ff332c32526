// What the hardening tests ask the platform about their own process.
#pragma once

#include <cstdint>

namespace norv::hardening {

// Whether the loader still holds the library at `path` in this process (a probe that loads
// nothing): the dynamic loader on Linux, the module list (by file name) on Windows.
bool StillLoaded(const char* path);

// The process's resident set (on Windows its working set) in bytes.
std::int64_t ResidentBytes();

}  // namespace norv::hardening
