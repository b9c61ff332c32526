/*
 * Hands a server guarded heap blocks and records what it does with them. Allocate puts a block
 * between two guards and enters it in live_; Free checks those guards and moves the block to
 * quarantined_, where it waits until later frees push it out to the C library. Faults collect in
 * faults_, tagged with a step named through SetCallSite. Guards and fills are looked at only at a
 * Free, on leaving the quarantine and in CheckGuards, so a stray write surfaces then, not when it
 * happens. The private helpers rely on their caller holding the mutex, which is not recursive.
 */
#include "host/recording_host.h"

#include <cstdlib>
#include <cstring>

namespace norv::devhost {

namespace {

// Fresh blocks are filled with this byte, so a server that reads memory it never wrote shows up.
constexpr unsigned char kFreshByte = 0xCD;
// The guards on each side of a block, and a block waiting in the quarantine.
constexpr unsigned char kGuardByte = 0xFD;
constexpr unsigned char kFreedByte = 0xDD;

constexpr std::size_t kGuard = RecordingHost::kGuardBytes;

// The C library's allocation that holds `block` and its two guards.
unsigned char* AllocationOf(const void* block) {
  return const_cast<unsigned char*>(static_cast<const unsigned char*>(block)) - kGuard;
}

bool Filled(const unsigned char* bytes, std::size_t count, unsigned char value) {
  for (std::size_t i = 0; i < count; ++i) {
    if (bytes[i] != value) return false;
  }
  return true;
}

// Used where the step is the one that allocated the block; the faults worded with "in" carry the
// step the calling thread was in.
std::string From(const std::string& site) { return site.empty() ? "" : " from " + site; }

}  // namespace

std::string Describe(const MemoryFault& fault) {
  const std::string block = "a " + std::to_string(fault.size) + "-byte block";
  switch (fault.kind) {
    case MemoryFault::Kind::kOverrun:
      return "bytes past the end of " + block + From(fault.callSite) + " were written";
    case MemoryFault::Kind::kUnderrun:
      return "bytes before the start of " + block + From(fault.callSite) + " were written";
    case MemoryFault::Kind::kWriteAfterFree:
      return block + From(fault.callSite) + " was written after it was freed";
    case MemoryFault::Kind::kDoubleFree:
      return block + From(fault.callSite) + " was freed twice";
    case MemoryFault::Kind::kForeignFree:
      return "Free of an address the host never handed out" +
             (fault.callSite.empty() ? "" : " in " + fault.callSite);
    case MemoryFault::Kind::kOverBlockCap:
      return "a request for " + std::to_string(fault.size) + " bytes" +
             (fault.callSite.empty() ? "" : " in " + fault.callSite) +
             " was refused: over the cap on one block";
    case MemoryFault::Kind::kOverTotalCap:
      return "a request for " + std::to_string(fault.size) + " bytes" +
             (fault.callSite.empty() ? "" : " in " + fault.callSite) +
             " was refused: over the cap on the bytes live at once";
  }
  return "an unknown memory fault";
}

RecordingHost::~RecordingHost() {
  for (auto& [block, info] : live_) std::free(AllocationOf(block));
  for (auto& [block, info] : quarantined_) std::free(AllocationOf(block));
}

void RecordingHost::RefuseAllocation(std::uint64_t n) {
  const std::lock_guard lock(mutex_);
  // Allocate counts a call before it compares, so after 5 calls n = 1 gives 6, the very next one.
  // The count is then at least 1, so 0 never matches.
  refuseAt_ = n == 0 ? 0 : allocationCalls_ + n;
}

void RecordingHost::SetLimits(std::uint64_t maxBlock, std::uint64_t maxTotal) {
  const std::lock_guard lock(mutex_);
  maxBlock_ = maxBlock;
  maxTotal_ = maxTotal;
}

void RecordingHost::SetCallSite(const char* name) {
  const std::lock_guard lock(mutex_);
  // Index 0 is the empty name that threads without a step fall back to. Names are only appended,
  // so an index stored in a block stays valid.
  std::uint32_t index = 0;
  while (index < callSites_.size() && callSites_[index] != name) ++index;
  if (index == callSites_.size()) callSites_.emplace_back(name);
  threadSites_[std::this_thread::get_id()] = index;
}

std::uint32_t RecordingHost::CurrentSite() {
  const auto it = threadSites_.find(std::this_thread::get_id());
  return it == threadSites_.end() ? 0 : it->second;
}

void RecordingHost::Record(MemoryFault::Kind kind, std::uint64_t size, std::uint32_t site) {
  faults_.push_back({kind, size, callSites_[site]});
}

void RecordingHost::CheckLive(const void* block, Block& info) {
  if (info.damaged) return;
  const unsigned char* raw = AllocationOf(block);
  if (!Filled(raw, kGuard, kGuardByte)) {
    Record(MemoryFault::Kind::kUnderrun, info.size, info.site);
    info.damaged = true;
  }
  // Both sides are tested in one pass, so a block damaged at both ends gives two faults, and later
  // passes skip it.
  if (!Filled(raw + kGuard + info.size, kGuard, kGuardByte)) {
    Record(MemoryFault::Kind::kOverrun, info.size, info.site);
    info.damaged = true;
  }
}

void RecordingHost::CheckQuarantined(const void* block, Block& info) {
  if (info.damaged) return;
  // The guards were overwritten with the freed pattern too, so a 24-byte block is checked over 56
  // bytes.
  if (!Filled(AllocationOf(block), 2 * kGuard + info.size, kFreedByte)) {
    Record(MemoryFault::Kind::kWriteAfterFree, info.size, info.site);
    info.damaged = true;
  }
}

void RecordingHost::Quarantine(void* block, const Block& info) {
  std::memset(AllocationOf(block), kFreedByte, 2 * kGuard + info.size);
  // The damaged flag starts afresh because the refill wiped the old damage; a write after the free
  // is then still recorded for a block that had overrun.
  quarantined_.emplace(block, Block{info.size, info.site, false});
  quarantineOrder_.push_back(block);
  quarantinedBytes_ += info.size;
  // A block larger than kQuarantineBytes pushes out everything, itself included, so a second Free
  // of it counts as foreign.
  while (quarantineOrder_.size() > kQuarantineBlocks || quarantinedBytes_ > kQuarantineBytes) {
    const auto oldest = quarantined_.find(quarantineOrder_.front());
    quarantineOrder_.pop_front();
    // Last chance to see a late write, before the memory goes back to the C library.
    CheckQuarantined(oldest->first, oldest->second);
    quarantinedBytes_ -= oldest->second.size;
    std::free(AllocationOf(oldest->first));
    quarantined_.erase(oldest);
  }
}

std::vector<MemoryFault> RecordingHost::CheckGuards() {
  const std::lock_guard lock(mutex_);
  for (auto& [block, info] : live_) CheckLive(block, info);
  for (auto& [block, info] : quarantined_) CheckQuarantined(block, info);
  return faults_;
}

Leftovers RecordingHost::Remains() {
  Leftovers left;
  // Must come before the lock below, since CheckGuards takes the same mutex.
  left.memoryFaults = CheckGuards();
  const std::lock_guard lock(mutex_);
  left.liveBlocks = live_.size();
  left.badFrees = badFrees_;
  left.reports = reports_;
  left.unexpectedCalls = unexpectedCalls_;
  return left;
}

void RecordingHost::ReportError(std::int32_t code, std::uint32_t detail) noexcept {
  const std::lock_guard lock(mutex_);
  reports_.push_back({code, detail});
}

std::uint32_t RecordingHost::GetHostValue() noexcept {
  const std::lock_guard lock(mutex_);
  return ++hostValueCalls_;
}

void* RecordingHost::Allocate(std::uint32_t size) noexcept {
  const std::lock_guard lock(mutex_);
  ++allocationCalls_;
  if (refuseAll_ || allocationCalls_ == refuseAt_) {
    ++refused_;
    return nullptr;
  }
  const std::uint32_t site = CurrentSite();
  if (size > maxBlock_) {
    Record(MemoryFault::Kind::kOverBlockCap, size, site);
    return nullptr;
  }
  if (liveBytes_ + size > maxTotal_) {
    Record(MemoryFault::Kind::kOverTotalCap, size, site);
    return nullptr;
  }
  // Added in 64 bits: 0xFFFFFFF0 + 32 would wrap to 16 in 32 bits. A size of 0 still gets 32
  // bytes, hence its own non-null address.
  const std::uint64_t whole = std::uint64_t{size} + 2 * kGuard;
  if (static_cast<std::size_t>(whole) != whole) return nullptr;  // beyond a 32-bit process
  auto* raw = static_cast<unsigned char*>(std::malloc(static_cast<std::size_t>(whole)));
  if (raw == nullptr) return nullptr;
  std::memset(raw, kGuardByte, kGuard);
  std::memset(raw + kGuard, kFreshByte, size);
  std::memset(raw + kGuard + size, kGuardByte, kGuard);
  void* block = raw + kGuard;
  live_.emplace(block, Block{size, site});
  liveBytes_ += size;
  return block;
}

void RecordingHost::Free(void* block) noexcept {
  const std::lock_guard lock(mutex_);
  ++freeCalls_;
  const auto it = live_.find(block);
  // Null is never a key in live_, so freeing it is recorded as a foreign free.
  if (it == live_.end()) {
    ++badFrees_;
    const auto waiting = quarantined_.find(block);
    if (waiting != quarantined_.end()) {
      Record(MemoryFault::Kind::kDoubleFree, waiting->second.size, waiting->second.site);
    } else {
      Record(MemoryFault::Kind::kForeignFree, 0, CurrentSite());
    }
    return;
  }
  // Has to run before Quarantine, which overwrites the guards.
  CheckLive(block, it->second);
  liveBytes_ -= it->second.size;
  // Copied because the erase destroys the entry that Quarantine still needs.
  const Block info = it->second;
  live_.erase(it);
  Quarantine(block, info);
}

}  // namespace norv::devhost
