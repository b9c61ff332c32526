/*
 * Gives the frame its host services through one shared pointer, boundHost, which BindHost sets and
 * the other functions test or reach through a function that does. While it is null, allocations
 * and forwarded calls answer null or 0, and reports and frees do nothing. The array helpers build
 * on the same allocate, free and report functions.
 */
#include "frame/host_services.h"

namespace norv {

IHostServices* boundHost = nullptr;

void BindHost(IHostServices* host) {
  // Stored before GetHostValue runs, so the host is already bound during that call; its answer is
  // dropped. Null unbinds.
  boundHost = host;
  if (host != nullptr) host->GetHostValue();
}

void HostReportError(std::int32_t code, std::uint32_t detail) {
  if (boundHost != nullptr) boundHost->ReportError(code, detail);
}

void* HostAllocate(std::uint32_t size) {
  return boundHost != nullptr ? boundHost->Allocate(size) : nullptr;
}

void HostFree(void* block) {
  // Goes to the host bound now, so a block must be freed before its own host is unbound or
  // replaced.
  if (boundHost != nullptr) boundHost->Free(block);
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
  // Multiplied in 64 bits: 65536 elements of 65536 bytes give 2^32, which 32 bits would wrap to 0.
  const std::uint64_t bytes = static_cast<std::uint64_t>(count) * static_cast<std::uint64_t>(size);
  if (bytes > UINT32_MAX) return nullptr;
  if (block == nullptr) block = HostAllocate(static_cast<std::uint32_t>(bytes));
  if (block == nullptr) return nullptr;
  auto* bytesAt = static_cast<unsigned char*>(block);
  for (std::int32_t i = 0; i < count; ++i) construct(bytesAt + static_cast<std::size_t>(i) * size);
  return block;
}

void HostDestroyArray(void* block, std::int32_t count, std::int32_t size, ElementDestroy destroy,
                      std::uint32_t freeBlock, std::uint32_t argument) {
  // A count of -1 is only reported: the loop then starts at -2 and destroys nothing, but the block
  // is still freed if freeBlock is set.
  if (count == -1) HostReportError(NORV_REPORT_ARRAY_COUNT_INVALID, 0);
  if (block == nullptr) return;
  auto* bytesAt = static_cast<unsigned char*>(block);
  for (std::int32_t i = count - 1; i >= 0; --i) {
    destroy(bytesAt + static_cast<std::ptrdiff_t>(i) * size, argument);
  }
  if (freeBlock != 0) HostFree(block);
}

std::uint32_t HostForward5() { return boundHost != nullptr ? boundHost->HostSlot5() : 0; }
void HostForward6(std::uint32_t value) {
  if (boundHost != nullptr) boundHost->HostSlot6(value);
}
std::uint32_t HostForward13() { return boundHost != nullptr ? boundHost->HostSlot13() : 0; }
std::uint32_t HostForward16(std::uint32_t a, std::uint32_t b) {
  return boundHost != nullptr ? boundHost->HostSlot16(a, b) : 0;
}
std::uint32_t HostForward17(std::uint32_t a, std::uint32_t b) {
  return boundHost != nullptr ? boundHost->HostSlot17(a, b) : 0;
}

}  // namespace norv
