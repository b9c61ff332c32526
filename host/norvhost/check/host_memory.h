// The validator's guards on the memory a server uses: the caps every recording host of a check
// gets, what the host's guards found, and a cap on the address space of the whole process.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/recording_host.h"

namespace norv::tool {

struct MemoryLimits {
  std::uint64_t maxBlock = devhost::RecordingHost::kDefaultMaxBlock;  // one request, bytes
  std::uint64_t maxTotal = devhost::RecordingHost::kDefaultMaxTotal;  // live at once, bytes
  friend bool operator==(const MemoryLimits&, const MemoryLimits&) = default;
};

// A recording host with these caps.
inline void ApplyLimits(devhost::RecordingHost& host, const MemoryLimits& limits) {
  host.SetLimits(limits.maxBlock, limits.maxTotal);
}

// The memory faults a host recorded (RecordingHost::Remains, or CheckGuards), described and joined
// by "; "; empty when there is none.
std::string MemoryProblems(const std::vector<devhost::MemoryFault>& faults);

// A process that checks one library may hold this much address space: far more than the caps let a
// server have, far less than a runaway server would take from the machine.
inline constexpr std::uint64_t kCheckAddressSpace = std::uint64_t{4} << 30;

// Caps the address space of this process at `bytes`, as both its soft and its hard limit (for
// good: not even this process can lift it again), so that memory a server takes behind the host's
// back (its own malloc or mmap) fails there instead of exhausting the machine. Linux only
// (RLIMIT_AS), and never under a sanitizer, whose shadow memory reserves far more: elsewhere it
// answers false with the reason in `*why` (unless `why` is null) and changes nothing.
bool LimitAddressSpace(std::uint64_t bytes, std::string* why);

}  // namespace norv::tool
