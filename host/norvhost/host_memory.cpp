/*
 * Two memory helpers: one joins the faults that the recording host's guards show into a single
 * line, the other caps the address space of the whole process.
 */
#include "host/norvhost/host_memory.h"

#include <vector>

#if defined(__linux__)
#include <sys/resource.h>

#include <cerrno>
#include <cstring>
#endif

namespace norv::tool {

namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// Sanitizers reserve huge address ranges for their own bookkeeping, which a cap would refuse.
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || \
    __has_feature(memory_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

}  // namespace

// An empty answer means that no fault was found.
std::string MemoryProblems(devhost::RecordingHost& host) {
  std::string text;
  for (const devhost::MemoryFault& fault : host.CheckGuards()) {
    text += (text.empty() ? "" : "; ") + devhost::Describe(fault);
  }
  return text;
}

bool LimitAddressSpace(std::uint64_t bytes, std::string* why) {
  if (kSanitized) {
    *why = "not under a sanitizer";
    return false;
  }
#if defined(__linux__)
  rlimit limit{};
  if (getrlimit(RLIMIT_AS, &limit) != 0) {
    *why = std::strerror(errno);
    return false;
  }
  // A request too large for rlim_t is clamped to its largest value instead of wrapping to a small
  // one.
  const rlim_t wanted = bytes > static_cast<std::uint64_t>(static_cast<rlim_t>(-1))
                            ? static_cast<rlim_t>(-1)
                            : static_cast<rlim_t>(bytes);
  // The soft limit may not exceed the hard one, so asking for 8 GiB under a hard limit of 4 GiB
  // sets 4 GiB and still succeeds.
  if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < wanted) {
    limit.rlim_cur = limit.rlim_max;  // the hard cap is already lower
  } else {
    limit.rlim_cur = wanted;
  }
  if (setrlimit(RLIMIT_AS, &limit) != 0) {
    *why = std::strerror(errno);
    return false;
  }
  return true;
#else
  (void)bytes;
  *why = "not on this system";
  return false;
#endif
}

}  // namespace norv::tool
