// A host services interface that records everything a server asks of it: every block it hands out
// (size, the step of the conversation that asked for it, live or freed), every report, every
// GetHostValue call. It can refuse the N-th allocation, so a test or the validator can walk a
// conversation through every out-of-memory path.
//
// It also guards the memory it hands out, because the server on the other side may be anyone's:
//  - each block sits between two guard areas of a known pattern; a Free, and CheckGuards(), find
//    a server that wrote before or past its block;
//  - a freed block is not given back to the C library at once but held in a quarantine, filled
//    with a pattern, for the next kQuarantineBlocks frees: a second Free of it is a double free
//    (not a free of whatever block the C library would have put at that address next), and a
//    write into it while it waits is found when it leaves the quarantine or at CheckGuards();
//  - one request above the block cap, or one that would take the live total above the total cap,
//    is refused (answered null).
// Each of these is a MemoryFault, kept in order; a bad free is also counted in badFrees().
//
// Every operation, the host's slots and the accessors alike, may be called from any thread at the
// same time: one mutex guards the records, and every accessor answers a copy.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <norv/host_services.h>

namespace norv::devhost {

struct Report {
  std::int32_t code;
  std::uint32_t detail;
  friend bool operator==(const Report&, const Report&) = default;
};

struct MemoryFault {
  enum class Kind {
    kOverrun,         // bytes past the end of a block were written
    kUnderrun,        // bytes before the start of a block were written
    kWriteAfterFree,  // a block was written after it was freed
    kDoubleFree,      // a block was freed again while it waited in the quarantine
    kForeignFree,     // Free of an address this host never handed out (or freed long ago)
    kOverBlockCap,    // one request larger than the block cap, refused
    kOverTotalCap,    // a request that would take the live total above the total cap, refused
  };
  Kind kind;
  std::uint64_t size;    // the block's size, or the size asked for
  std::string callSite;  // the step that allocated the block (for a free: the step that freed it)
  friend bool operator==(const MemoryFault&, const MemoryFault&) = default;
};

// One line for a report: "8 bytes past a 24-byte block from CreateInstance were written", ...
std::string Describe(const MemoryFault& fault);

// What a host still holds, and what went wrong on it, once a conversation has ended. At rest means
// all of it zero or empty; a caller that allows some reports or unused-slot calls (a library may
// report blocks still held when it is rebound) reads the fields it needs.
struct Leftovers {
  std::size_t liveBlocks = 0;             // blocks handed out and not returned
  std::uint64_t badFrees = 0;             // double or foreign frees
  std::vector<MemoryFault> memoryFaults;  // every fault, the guards looked at when asked
  std::vector<Report> reports;            // every report the server made
  std::uint64_t unexpectedCalls = 0;      // calls of slots the system never uses

  // No block left, no bad free, no memory fault: the host's memory at rest.
  bool MemoryAtRest() const { return liveBlocks == 0 && badFrees == 0 && memoryFaults.empty(); }
  // The memory at rest, and no report or unused-slot call either.
  bool AtRest() const { return MemoryAtRest() && reports.empty() && unexpectedCalls == 0; }
};

class RecordingHost final : public IHostServices {
 public:
  // Defaults no sound server comes near: one block of 64 MiB, 256 MiB live at once.
  static constexpr std::uint64_t kDefaultMaxBlock = 64u << 20;
  static constexpr std::uint64_t kDefaultMaxTotal = 256u << 20;
  // Bytes of guard on each side of a block (a multiple of 16, so blocks keep malloc's alignment).
  static constexpr std::size_t kGuardBytes = 16;
  // Freed blocks held back before they go to the C library (and at most this many MiB of them).
  static constexpr std::size_t kQuarantineBlocks = 1024;
  static constexpr std::size_t kQuarantineBytes = 16u << 20;

  RecordingHost() = default;
  RecordingHost(const RecordingHost&) = delete;
  RecordingHost& operator=(const RecordingHost&) = delete;
  ~RecordingHost();

  // Refuse the n-th allocation from now on (1 is the next one); 0 refuses none.
  void RefuseAllocation(std::uint64_t n);
  // Refuse every allocation from now on, or none.
  void RefuseAll(bool refuse) {
    const std::lock_guard lock(mutex_);
    refuseAll_ = refuse;
  }
  // Caps on one request and on the bytes live at once.
  void SetLimits(std::uint64_t maxBlock, std::uint64_t maxTotal);

  // Names the step of the conversation the calling thread is in ("CreateInstance(primary
  // interface)"); every block this thread is handed from now on carries it. Kept per thread, so
  // threads that talk to one host at once each label their own blocks; empty until set.
  void SetCallSite(const char* name);

  std::uint32_t hostValueCalls() const { return Read(hostValueCalls_); }
  std::vector<Report> reports() const { return Read(reports_); }
  void ClearReports() {
    const std::lock_guard lock(mutex_);
    reports_.clear();
  }
  // Allocation requests, granted or refused.
  std::uint64_t allocationCalls() const { return Read(allocationCalls_); }
  // Requests refused by RefuseAllocation or RefuseAll (not those over a cap).
  std::uint64_t refusedAllocations() const { return Read(refused_); }
  // Whether an allocation was refused (by RefuseAllocation or RefuseAll) since the last time this
  // was asked, or since the host was made: how a conversation tells a call that was refused memory
  // from one that failed on its own.
  bool RefusedSinceLastAsked() {
    const std::lock_guard lock(mutex_);
    const bool refused = refused_ != refusedWhenAsked_;
    refusedWhenAsked_ = refused_;
    return refused;
  }
  std::uint64_t freeCalls() const { return Read(freeCalls_); }
  // Blocks handed out and not yet returned, and their sizes.
  std::size_t liveBlocks() const {
    const std::lock_guard lock(mutex_);
    return live_.size();
  }
  std::size_t liveBytes() const { return Read(liveBytes_); }
  bool IsLive(const void* block) const {
    const std::lock_guard lock(mutex_);
    return live_.count(block) != 0;
  }
  // Whether the `bytes` from `address` on lie inside one live block.
  bool Holds(const void* address, std::size_t bytes) const {
    const std::lock_guard lock(mutex_);
    auto block = live_.upper_bound(address);
    if (block == live_.begin()) return false;
    --block;
    const auto start = reinterpret_cast<std::uintptr_t>(block->first);
    const auto at = reinterpret_cast<std::uintptr_t>(address);
    return at - start <= block->second.size && bytes <= block->second.size - (at - start);
  }
  // Free calls with a pointer that is not a live block of this host (double or foreign frees).
  std::uint64_t badFrees() const { return Read(badFrees_); }
  // Calls of slots the system never uses.
  std::uint64_t unexpectedCalls() const { return Read(unexpectedCalls_); }
  // Looks at the guards of every live block and the fill of every quarantined one now; a damaged
  // block is recorded once. Answers every fault recorded so far, in order.
  std::vector<MemoryFault> CheckGuards();
  std::vector<MemoryFault> memoryFaults() const { return Read(faults_); }
  // What is left on this host now, its guards looked at (CheckGuards).
  Leftovers Remains();

  void NORV_CALL HostSlot0() noexcept override { Unexpected(); }
  void NORV_CALL HostSlot1() noexcept override { Unexpected(); }
  void NORV_CALL HostSlot2() noexcept override { Unexpected(); }
  void NORV_CALL HostSlot3() noexcept override { Unexpected(); }
  void NORV_CALL HostSlot4() noexcept override { Unexpected(); }
  std::uint32_t NORV_CALL HostSlot5() noexcept override { return 5; }
  void NORV_CALL HostSlot6(std::uint32_t value) noexcept override {
    const std::lock_guard lock(mutex_);
    lastSlot6_ = value;
  }
  void NORV_CALL HostSlot7() noexcept override { Unexpected(); }
  void NORV_CALL HostSlot8() noexcept override { Unexpected(); }
  void NORV_CALL HostSlot9() noexcept override { Unexpected(); }
  void NORV_CALL HostSlot10() noexcept override { Unexpected(); }
  void NORV_CALL HostSlot11() noexcept override { Unexpected(); }
  void NORV_CALL ReportError(std::int32_t code, std::uint32_t detail) noexcept override;
  std::uint32_t NORV_CALL HostSlot13() noexcept override { return 13; }
  std::uint32_t NORV_CALL GetHostValue() noexcept override;
  void* NORV_CALL Allocate(std::uint32_t size) noexcept override;
  std::uint32_t NORV_CALL HostSlot16(std::uint32_t a, std::uint32_t b) noexcept override {
    return a + b;
  }
  std::uint32_t NORV_CALL HostSlot17(std::uint32_t a, std::uint32_t b) noexcept override {
    return a - b;
  }
  void NORV_CALL Free(void* block) noexcept override;

  std::uint32_t lastSlot6() const { return Read(lastSlot6_); }

 private:
  // A block as the host knows it: its size and the index of its call site in callSites_.
  struct Block {
    std::uint32_t size;
    std::uint32_t site;
    bool damaged = false;  // already recorded as a fault
  };

  template <class T>
  T Read(const T& field) const {
    const std::lock_guard lock(mutex_);
    return field;
  }
  void Unexpected() {
    const std::lock_guard lock(mutex_);
    ++unexpectedCalls_;
  }
  // The following expect mutex_ held.
  std::uint32_t CurrentSite();
  void Record(MemoryFault::Kind kind, std::uint64_t size, std::uint32_t site);
  void CheckLive(const void* block, Block& info);
  void CheckQuarantined(const void* block, Block& info);
  void Quarantine(void* block, const Block& info);

  mutable std::mutex mutex_;
  std::map<const void*, Block> live_;
  std::map<const void*, Block> quarantined_;
  std::deque<const void*> quarantineOrder_;
  std::size_t quarantinedBytes_ = 0;
  std::vector<std::string> callSites_ = {""};
  std::map<std::thread::id, std::uint32_t> threadSites_;
  std::vector<MemoryFault> faults_;
  std::vector<Report> reports_;
  std::size_t liveBytes_ = 0;
  std::uint64_t maxBlock_ = kDefaultMaxBlock;
  std::uint64_t maxTotal_ = kDefaultMaxTotal;
  std::uint64_t allocationCalls_ = 0;
  std::uint64_t refuseAt_ = 0;
  bool refuseAll_ = false;
  std::uint64_t refused_ = 0;
  std::uint64_t refusedWhenAsked_ = 0;
  std::uint64_t freeCalls_ = 0;
  std::uint64_t badFrees_ = 0;
  std::uint64_t unexpectedCalls_ = 0;
  std::uint32_t hostValueCalls_ = 0;
  std::uint32_t lastSlot6_ = 0;
};

}  // namespace norv::devhost
