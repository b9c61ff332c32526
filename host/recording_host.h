// A host services interface that records everything a server asks of it: every block it hands out
// (size, live or freed), every report, every GetHostValue call. It can refuse the N-th allocation,
// so a test or the validator can walk a conversation through every out-of-memory path.
//
// Every operation, the host's slots and the accessors alike, may be called from any thread at the
// same time: one mutex guards the records. reports() hands out the list itself, to be read when no
// server call is running.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

#include <norv/host_services.h>

namespace norv::devhost {

struct Report {
  std::int32_t code;
  std::uint32_t detail;
  friend bool operator==(const Report&, const Report&) = default;
};

class RecordingHost final : public IHostServices {
 public:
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

  std::uint32_t hostValueCalls() const { return Read(hostValueCalls_); }
  const std::vector<Report>& reports() const { return reports_; }
  void ClearReports() {
    const std::lock_guard lock(mutex_);
    reports_.clear();
  }
  // Allocation requests, granted or refused.
  std::uint64_t allocationCalls() const { return Read(allocationCalls_); }
  std::uint64_t refusedAllocations() const { return Read(refused_); }
  std::uint64_t freeCalls() const { return Read(freeCalls_); }
  // Blocks handed out and not yet returned, and their sizes.
  std::size_t liveBlocks() const {
    const std::lock_guard lock(mutex_);
    return live_.size();
  }
  std::size_t liveBytes() const;
  bool IsLive(const void* block) const {
    const std::lock_guard lock(mutex_);
    return live_.count(block) != 0;
  }
  // Free calls with a pointer that is not a live block of this host (double or foreign frees).
  std::uint64_t badFrees() const { return Read(badFrees_); }
  // Calls of slots the system never uses.
  std::uint64_t unexpectedCalls() const { return Read(unexpectedCalls_); }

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
  template <class T>
  T Read(const T& field) const {
    const std::lock_guard lock(mutex_);
    return field;
  }
  void Unexpected() {
    const std::lock_guard lock(mutex_);
    ++unexpectedCalls_;
  }

  mutable std::mutex mutex_;
  std::map<const void*, std::uint32_t> live_;
  std::vector<Report> reports_;
  std::uint64_t allocationCalls_ = 0;
  std::uint64_t refuseAt_ = 0;
  bool refuseAll_ = false;
  std::uint64_t refused_ = 0;
  std::uint64_t freeCalls_ = 0;
  std::uint64_t badFrees_ = 0;
  std::uint64_t unexpectedCalls_ = 0;
  std::uint32_t hostValueCalls_ = 0;
  std::uint32_t lastSlot6_ = 0;
};

}  // namespace norv::devhost
