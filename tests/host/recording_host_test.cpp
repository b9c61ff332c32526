// The recording host's guards on the memory it hands out: writes outside a block, frees of what it
// did not hand out (or already took back), requests over its caps, and its records read while
// other threads are talking to it.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include "host/recording_host.h"

namespace norv::devhost {
namespace {

using Kind = MemoryFault::Kind;

unsigned char* Bytes(void* block) { return static_cast<unsigned char*>(block); }

TEST(RecordingHostGuards, WritesOutsideABlockAreFoundAtFreeAndAtTheEnd) {
  struct Case {
    const char* name;
    std::ptrdiff_t offset;  // of the one byte written, from the block's start
    Kind kind;
  };
  const Case cases[] = {
      {"one byte past the end", 24, Kind::kOverrun},
      {"the last guard byte", 24 + RecordingHost::kGuardBytes - 1, Kind::kOverrun},
      {"one byte before the start", -1, Kind::kUnderrun},
      {"the first guard byte", -static_cast<std::ptrdiff_t>(RecordingHost::kGuardBytes),
       Kind::kUnderrun},
  };
  for (const Case& c : cases) {
    for (const bool freed : {true, false}) {
      RecordingHost host;
      host.SetCallSite("CreateInstance(primary interface)");
      void* block = host.Allocate(24);
      ASSERT_NE(block, nullptr);
      std::memset(block, 0, 24);  // the whole block is the server's: no fault
      Bytes(block)[c.offset] = 0;
      if (freed) host.Free(block);
      const std::vector<MemoryFault> expected = {{c.kind, 24, "CreateInstance(primary interface)"}};
      EXPECT_EQ(host.CheckGuards(), expected) << c.name << (freed ? ", freed" : ", live");
      EXPECT_EQ(host.CheckGuards(), expected) << c.name << ": recorded once";
      EXPECT_EQ(host.badFrees(), 0u);
    }
  }
}

TEST(RecordingHostGuards, DescriptionsNameTheSizeAndTheCallSite) {
  EXPECT_EQ(Describe({Kind::kOverrun, 24, "Clone"}),
            "bytes past the end of a 24-byte block from Clone were written");
  EXPECT_EQ(Describe({Kind::kDoubleFree, 8, "DllGetClassObject"}),
            "a 8-byte block from DllGetClassObject was freed twice");
  EXPECT_EQ(Describe({Kind::kOverBlockCap, 4294967295u, "DllInitNorvCom"}),
            "a request for 4294967295 bytes in DllInitNorvCom was refused: over the cap on one "
            "block");
}

// A block freed twice, after the address could have been handed out again, is a double free and
// leaves the block now at that address (if any) alone.
TEST(RecordingHostGuards, ALateSecondFreeIsCaughtNotPassedOn) {
  RecordingHost host;
  host.SetCallSite("first");
  void* first = host.Allocate(32);
  host.Free(first);
  host.SetCallSite("second");
  std::vector<void*> later;
  for (int i = 0; i < 8; ++i) later.push_back(host.Allocate(32));
  for (void* block : later) EXPECT_NE(block, first);  // the address is held back
  host.Free(first);
  int foreign = 0;
  host.Free(&foreign);
  EXPECT_EQ(host.badFrees(), 2u);
  EXPECT_EQ(host.liveBlocks(), 8u);
  for (void* block : later) EXPECT_TRUE(host.IsLive(block));
  EXPECT_EQ(host.CheckGuards(), (std::vector<MemoryFault>{{Kind::kDoubleFree, 32, "first"},
                                                          {Kind::kForeignFree, 0, "second"}}));
  for (void* block : later) host.Free(block);
  EXPECT_EQ(host.badFrees(), 2u);
}

TEST(RecordingHostGuards, AWriteAfterFreeIsFound) {
  RecordingHost host;
  void* block = host.Allocate(16);
  host.Free(block);
  Bytes(block)[3] = 1;
  EXPECT_EQ(host.CheckGuards(), (std::vector<MemoryFault>{{Kind::kWriteAfterFree, 16, ""}}));
}

// The quarantine is bounded: after enough frees the oldest block goes back to the C library, and is
// checked for writes on its way out.
TEST(RecordingHostGuards, TheQuarantineLetsGoOfItsOldestBlock) {
  RecordingHost host;
  void* block = host.Allocate(16);
  host.Free(block);
  Bytes(block)[0] = 1;
  for (std::size_t i = 0; i < RecordingHost::kQuarantineBlocks; ++i) host.Free(host.Allocate(16));
  EXPECT_EQ(host.memoryFaults(), (std::vector<MemoryFault>{{Kind::kWriteAfterFree, 16, ""}}));
}

TEST(RecordingHostGuards, RequestsOverACapAreRefusedAndRecorded) {
  struct Case {
    std::uint64_t maxBlock, maxTotal;
    std::uint32_t first, second;      // sizes asked for; the first is kept
    std::vector<MemoryFault> faults;  // none: the second is granted
  };
  const Case cases[] = {
      {1000, 2000, 100, 1000, {}},
      {1000, 2000, 100, 1001, {{Kind::kOverBlockCap, 1001, "setup"}}},
      {1000, 1500, 1000, 500, {}},
      {1000, 1500, 1000, 501, {{Kind::kOverTotalCap, 501, "setup"}}},
      {RecordingHost::kDefaultMaxBlock,
       RecordingHost::kDefaultMaxTotal,
       1,
       0xFFFFFFFFu,
       {{Kind::kOverBlockCap, 0xFFFFFFFFu, "setup"}}},
  };
  for (const Case& c : cases) {
    RecordingHost host;
    if (c.maxBlock != RecordingHost::kDefaultMaxBlock) host.SetLimits(c.maxBlock, c.maxTotal);
    host.SetCallSite("setup");
    void* kept = host.Allocate(c.first);
    ASSERT_NE(kept, nullptr);
    void* block = host.Allocate(c.second);
    EXPECT_EQ(block != nullptr, c.faults.empty()) << c.first << " then " << c.second;
    EXPECT_EQ(host.memoryFaults(), c.faults) << c.first << " then " << c.second;
    EXPECT_EQ(host.allocationCalls(), 2u);
    EXPECT_EQ(host.refusedAllocations(), 0u);  // only refusals a test asks for count there
    if (block != nullptr) host.Free(block);
    host.Free(kept);
  }
}

// Each thread labels its own blocks.
TEST(RecordingHostGuards, CallSitesArePerThread) {
  RecordingHost host;
  host.SetCallSite("main");
  void* mine = host.Allocate(4);
  void* theirs = nullptr;
  std::thread other([&] {
    host.SetCallSite("worker");
    theirs = host.Allocate(4);
  });
  other.join();
  Bytes(mine)[4] = 0;
  Bytes(theirs)[4] = 0;
  host.Free(theirs);
  host.Free(mine);
  EXPECT_EQ(host.memoryFaults(),
            (std::vector<MemoryFault>{{Kind::kOverrun, 4, "worker"}, {Kind::kOverrun, 4, "main"}}));
}

// reports() answers a copy: reading it while another thread reports is safe (ThreadSanitizer, in
// the tsan preset, catches a reference handed out instead), and a copy does not change later.
TEST(RecordingHostGuards, ReportsAreASnapshot) {
  RecordingHost host;
  constexpr std::uint32_t kReports = 2000;
  std::thread reporter([&] {
    for (std::uint32_t i = 0; i < kReports; ++i) host.ReportError(7, i);
  });
  std::size_t seen = 0;
  while (seen < kReports) {
    const std::vector<Report> now = host.reports();
    ASSERT_GE(now.size(), seen);
    for (std::size_t i = seen; i < now.size(); ++i)
      ASSERT_EQ(now[i], (Report{7, std::uint32_t(i)}));
    seen = now.size();
  }
  reporter.join();
  const std::vector<Report> before = host.reports();
  host.ReportError(8, 0);
  EXPECT_EQ(before.size(), kReports);
}

}  // namespace
}  // namespace norv::devhost
