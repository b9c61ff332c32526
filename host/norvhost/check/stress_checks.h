// `norvhost check --stress N --seed S`: random host conversations with one library, reproducible
// from the seed on every platform.
#pragma once

#include <cstdint>

#include "host/norvhost/check/check_report.h"
#include "host/norvhost/check/class_identity.h"
#include "host/norvhost/check/host_memory.h"
#include "host/norvhost/common/splitmix64.h"
#include "host/loaded_library.h"

namespace norv::tool {

// Random conversations per library unless told otherwise: about a millisecond of processor time on
// each shipped server, and a new seed on every run, so that repeated runs cover more.
inline constexpr int kDefaultStress = 100;

// A fixed generator, so that a seed gives the same conversations on every platform.
using StressRandom = SplitMix64;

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
