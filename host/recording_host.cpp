#include "host/recording_host.h"

#include <cstdlib>
#include <cstring>

namespace norv::devhost {

// Fresh blocks are filled with this byte, so a server that reads memory it never wrote shows up.
constexpr unsigned char kFreshByte = 0xCD;

RecordingHost::~RecordingHost() {
  for (auto& [block, size] : live_) std::free(const_cast<void*>(block));
}

void RecordingHost::RefuseAllocation(std::uint64_t n) {
  const std::lock_guard lock(mutex_);
  refuseAt_ = n == 0 ? 0 : allocationCalls_ + n;
}

std::size_t RecordingHost::liveBytes() const {
  const std::lock_guard lock(mutex_);
  std::size_t total = 0;
  for (const auto& [block, size] : live_) total += size;
  return total;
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
  void* block = std::malloc(size == 0 ? 1 : size);
  if (block == nullptr) return nullptr;
  std::memset(block, kFreshByte, size);
  live_.emplace(block, size);
  return block;
}

void RecordingHost::Free(void* block) noexcept {
  const std::lock_guard lock(mutex_);
  ++freeCalls_;
  auto it = live_.find(block);
  if (it == live_.end()) {
    ++badFrees_;
    return;
  }
  live_.erase(it);
  std::free(block);
}

}  // namespace norv::devhost
