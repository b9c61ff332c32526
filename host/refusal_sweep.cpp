/*
 * One counting run sets how many refusing runs may follow, so three allocations give at most four
 * runs, each on its own host.
 */
#include "host/refusal_sweep.h"

namespace norv::devhost {

std::uint64_t SweepRefusals(const RefusalRun& run) {
  std::uint64_t allocations = 0;
  {
    RecordingHost counting;
    if (!run(counting, 0, 0)) return 0;
    allocations = counting.allocationCalls();
  }
  for (std::uint64_t n = 1; n <= allocations; ++n) {
    RecordingHost host;
    host.RefuseAllocation(n);
    if (!run(host, n, allocations)) break;
  }
  return allocations;
}

}  // namespace norv::devhost
