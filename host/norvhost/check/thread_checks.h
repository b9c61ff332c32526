// `norvhost check --threads N`: the library's thread contract played from several threads at once.
#pragma once

#include <cstdint>
#include <vector>

#include "host/loaded_library.h"
#include "host/norvhost/check/check_report.h"
#include "host/norvhost/check/class_identity.h"
#include "host/norvhost/check/host_memory.h"

namespace norv::tool {

// Threads the checks use unless told otherwise: enough that calls overlap on any machine.
inline constexpr int kDefaultCheckThreads = 4;

// On a host of its own, `threads` threads share one class factory and one object of the class:
// each creates, queries, clones and releases objects of its own, takes and drops references and
// locks on the shared ones and, for a recognised class or one whose description declares reading
// slots, calls its reading operations on the shared object and compares the answers bit for bit
// with those one thread got before. Afterwards every count must be back at rest: the last releases
// answer 0, DllCanUnloadNow S_OK, no block left, no bad free or other memory fault. Adds one
// check to `report` when no object can be shared, else four (the one of the reading operations
// skipped for a class without them); nothing when `threads` is 0.
void CheckThreads(const devhost::LoadedLibrary& library, const ClassDescription& description,
                  int threads, const MemoryLimits& limits, CheckReport& report);

// The answers of a recognised class's reading operations and of the `reading` slots its server
// description declares on `object` (statuses and records, as raw words), for inputs fixed in the
// tool; empty for a class with neither. The same object must answer the same words on any thread.
std::vector<std::uint32_t> ReadingAnswers(const ClassDescription& description,
                                          const std::vector<const SlotDescription*>& reading,
                                          void* object);

}  // namespace norv::tool
