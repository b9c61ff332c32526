// `norvhost check --stress N --seed S`: random host conversations with one library, reproducible
// from the seed on every platform.
#pragma once

#include <cstdint>

#include "host/norvhost/check/check_report.h"
#include "host/norvhost/check/class_identity.h"
#include "host/norvhost/check/host_memory.h"
#include "host/loaded_library.h"

namespace norv::tool {

// A fixed generator (splitmix64), so that a seed gives the same conversations with any compiler
// and standard library.
class StressRandom {
 public:
  explicit StressRandom(std::uint64_t seed) : state_(seed) {}
  std::uint64_t Next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15u);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
    return z ^ (z >> 31);
  }
  // 0 to n - 1 (n > 0).
  std::uint32_t Below(std::uint32_t n) { return static_cast<std::uint32_t>(Next() % n); }
  std::uint32_t Word() { return static_cast<std::uint32_t>(Next() >> 32); }

 private:
  std::uint64_t state_;
};

// Plays `conversations` random conversations, each on a host of its own and from its own generator
// (seeded from `seed` and its number, so one of them replays alone as it did in the run): objects
// created for every interface a host may name, queried, cloned, referenced and released in random
// order, locks, rebinding to the same host, random parameter blocks (for a recognised class, inside
// and outside the documented ranges) and the class's own operations (a recognised class's, and the
// slots its server description declares) with random arguments, and allocations refused at random
// points. Every answer must be one the interface documents, and at
// the end of each conversation every count must be at rest, every block returned, no free bad and
// every report one of the documented codes. Adds one check to `report`; nothing for 0.
void CheckStress(const devhost::LoadedLibrary& library, const ClassDescription& description,
                 int conversations, std::uint64_t seed, const MemoryLimits& limits,
                 CheckReport& report);

}  // namespace norv::tool
