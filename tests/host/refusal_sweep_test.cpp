// The walk through every refused allocation, and the two things a conversation asks the recording
// host on the way: whether a call was just refused memory, and what the run left behind.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <vector>

#include "host/recording_host.h"
#include "host/refusal_sweep.h"

namespace norv::devhost {
namespace {

// A conversation of three allocations, each freed at once unless it was refused: which call was
// refused, as the conversation tells it, and what the host held at the end of each run.
struct Played {
  std::uint64_t refused, of;
  int refusedAt;  // the call that saw its refusal, 1 to 3; 0: none
  bool askedAgain, atRest;
};

std::vector<Played> Sweep(std::uint64_t stopAt, std::uint64_t* counted) {
  std::vector<Played> played;
  *counted = SweepRefusals([&](RecordingHost& host, std::uint64_t refused, std::uint64_t of) {
    Played run{refused, of, 0, false, false};
    for (int call = 1; call <= 3; ++call) {
      void* block = host.Allocate(16);
      if (host.RefusedSinceLastAsked()) {
        EXPECT_EQ(block, nullptr);
        run.refusedAt = call;
      } else {
        host.Free(block);
      }
    }
    run.askedAgain = host.RefusedSinceLastAsked();
    run.atRest = host.Remains().AtRest();
    played.push_back(run);
    return refused != stopAt;
  });
  return played;
}

bool operator==(const Played& a, const Played& b) {
  return a.refused == b.refused && a.of == b.of && a.refusedAt == b.refusedAt &&
         a.askedAgain == b.askedAgain && a.atRest == b.atRest;
}
void PrintTo(const Played& p, std::ostream* out) {
  *out << "{refused " << p.refused << " of " << p.of << ", seen at " << p.refusedAt << "}";
}

// The counting run refuses nothing; then each allocation it made is refused in turn, on a fresh
// host, and the conversation sees that refusal once, at that call. A run that answers false ends
// the sweep; a counting run that does answers 0.
TEST(RefusalSweep, RefusesEachAllocationOfTheCountingRunOnceOnAFreshHost) {
  std::uint64_t counted = 0;
  EXPECT_EQ(Sweep(~std::uint64_t{0}, &counted),
            (std::vector<Played>{{0, 0, 0, false, true},
                                 {1, 3, 1, false, true},
                                 {2, 3, 2, false, true},
                                 {3, 3, 3, false, true}}));
  EXPECT_EQ(counted, 3u);

  EXPECT_EQ(Sweep(2, &counted).size(), 3u);
  EXPECT_EQ(counted, 3u);
  EXPECT_EQ(Sweep(0, &counted).size(), 1u);
  EXPECT_EQ(counted, 0u);
}

// What a host holds after a conversation: each kind of leftover on its own keeps it from rest; a
// report or an unused-slot call leaves the memory at rest.
TEST(RecordingHostRemains, EachLeftoverKeepsTheHostFromRest) {
  RecordingHost clean;
  EXPECT_TRUE(clean.Remains().AtRest());

  RecordingHost kept;
  void* block = kept.Allocate(8);
  const Leftovers held = kept.Remains();
  EXPECT_EQ(held.liveBlocks, 1u);
  EXPECT_FALSE(held.MemoryAtRest());
  kept.Free(block);
  EXPECT_TRUE(kept.Remains().AtRest());

  RecordingHost doubled;
  void* twice = doubled.Allocate(8);
  doubled.Free(twice);
  doubled.Free(twice);
  EXPECT_EQ(doubled.Remains().badFrees, 1u);
  EXPECT_FALSE(doubled.Remains().MemoryAtRest());

  RecordingHost overrun;
  void* small = overrun.Allocate(8);
  static_cast<unsigned char*>(small)[8] = 0;
  EXPECT_EQ(overrun.Remains().memoryFaults.size(), 1u);
  EXPECT_FALSE(overrun.Remains().MemoryAtRest());
  overrun.Free(small);

  RecordingHost reported;
  reported.ReportError(-1, 2);
  EXPECT_TRUE(reported.Remains().MemoryAtRest());
  EXPECT_FALSE(reported.Remains().AtRest());
  EXPECT_EQ(reported.Remains().reports.size(), 1u);

  RecordingHost unused;
  unused.HostSlot0();
  EXPECT_TRUE(unused.Remains().MemoryAtRest());
  EXPECT_EQ(unused.Remains().unexpectedCalls, 1u);
  EXPECT_FALSE(unused.Remains().AtRest());
}

}  // namespace
}  // namespace norv::devhost
