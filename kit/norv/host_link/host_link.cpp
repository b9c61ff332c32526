#include <norv/host_link/host_link.h>

namespace norv {

std::atomic<IHostServices*> boundHost{nullptr};
std::atomic<std::int32_t> outstandingBlocks{0};

void BindHost(IHostServices* host) {
  IHostServices* const left = boundHost.exchange(host, std::memory_order_acq_rel);
  // The count is a snapshot: blocks other threads take or return meanwhile are theirs to race.
  // Relaxed is enough, the report carries no data that needs ordering.
  if (left != nullptr && left != host && outstandingBlocks.load(std::memory_order_relaxed) > 0) {
    left->ReportError(NORV_REPORT_BLOCKS_OUTSTANDING, 0);
  }
  if (host != nullptr) host->GetHostValue();
}

void HostReportError(std::int32_t code, std::uint32_t detail) {
  if (IHostServices* const host = BoundHost()) host->ReportError(code, detail);
}

void* HostAllocate(std::uint32_t size) {
  IHostServices* const host = BoundHost();
  if (host == nullptr) return nullptr;
  void* const block = host->Allocate(size);
  // Only a count; the block itself is published to other threads by whatever hands it over.
  if (block != nullptr) outstandingBlocks.fetch_add(1, std::memory_order_relaxed);
  return block;
}

void HostFree(void* block) {
  // The block leaves the library whether or not a host takes it back.
  outstandingBlocks.fetch_sub(1, std::memory_order_relaxed);
  if (IHostServices* const host = BoundHost()) host->Free(block);
}

void HostVerify(std::uint32_t condition) {
  if (condition == 0) HostReportError(NORV_REPORT_VERIFY_FAILED, 0);
}

void HostCheckStatus(std::int16_t status) {
  if (status != 0) HostReportError(status, 0);
}

void* HostConstructArray(void* block, std::int32_t count, std::int32_t size,
                         ElementConstruct construct) {
  // A negative operand or a product beyond 32 bits would allocate a short block and construct
  // past its end.
  if (count < 0 || size < 0) return nullptr;
  const std::uint64_t bytes = static_cast<std::uint64_t>(count) * static_cast<std::uint64_t>(size);
  if (bytes > UINT32_MAX) return nullptr;
  if (block == nullptr) block = HostAllocate(static_cast<std::uint32_t>(bytes));
  if (block == nullptr) return nullptr;
  auto* bytesAt = static_cast<unsigned char*>(block);
  const auto stride = static_cast<std::size_t>(size);
  for (std::int32_t i = 0; i < count; ++i) {
    construct(bytesAt + static_cast<std::size_t>(i) * stride);
  }
  return block;
}

void HostDestroyArray(void* block, std::int32_t count, std::int32_t size, ElementDestroy destroy,
                      std::uint32_t freeBlock, std::uint32_t argument) {
  if (count == -1) HostReportError(NORV_REPORT_ARRAY_COUNT_INVALID, 0);
  if (block == nullptr) return;
  // A negative size would place the elements before the block, and a product beyond 32 bits past
  // the end of any block the host can give: neither visits an element.
  const bool fits = size >= 0 && static_cast<std::int64_t>(count) * size <= INT64_C(0xFFFFFFFF);
  auto* bytesAt = static_cast<unsigned char*>(block);
  const auto stride = static_cast<std::size_t>(size);
  for (std::int32_t i = fits ? count - 1 : -1; i >= 0; --i) {
    destroy(bytesAt + static_cast<std::size_t>(i) * stride, argument);
  }
  if (freeBlock != 0) HostFree(block);
}

std::uint32_t HostForward5() {
  IHostServices* const host = BoundHost();
  return host != nullptr ? host->HostSlot5() : 0;
}
void HostForward6(std::uint32_t value) {
  if (IHostServices* const host = BoundHost()) host->HostSlot6(value);
}
std::uint32_t HostForward13() {
  IHostServices* const host = BoundHost();
  return host != nullptr ? host->HostSlot13() : 0;
}
std::uint32_t HostForward16(std::uint32_t a, std::uint32_t b) {
  IHostServices* const host = BoundHost();
  return host != nullptr ? host->HostSlot16(a, b) : 0;
}
std::uint32_t HostForward17(std::uint32_t a, std::uint32_t b) {
  IHostServices* const host = BoundHost();
  return host != nullptr ? host->HostSlot17(a, b) : 0;
}

}  // namespace norv
