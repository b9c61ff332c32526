#include "host/norvhost/check/host_memory.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#if defined(__linux__)
#include <sys/resource.h>

#include <cerrno>
#include <cstring>
#endif

namespace norv::tool {

namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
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

std::string MemoryProblems(const std::vector<devhost::MemoryFault>& recorded) {
  // The same fault, made again and again (on every thread's round, say), is told once with its
  // count, in the order first seen.
  std::vector<std::pair<std::string, std::uint64_t>> faults;
  for (const devhost::MemoryFault& fault : recorded) {
    const std::string text = devhost::Describe(fault);
    auto seen = std::find_if(faults.begin(), faults.end(),
                             [&](const auto& known) { return known.first == text; });
    if (seen == faults.end()) {
      faults.emplace_back(text, 1);
    } else {
      ++seen->second;
    }
  }
  std::string text;
  for (const auto& [fault, count] : faults) {
    text += (text.empty() ? "" : "; ") + fault;
    if (count > 1) text += " (" + std::to_string(count) + " times)";
  }
  return text;
}

bool LimitAddressSpace(std::uint64_t bytes, std::string* why) {
  if (kSanitized) {
    if (why != nullptr) *why = "not under a sanitizer";
    return false;
  }
#if defined(__linux__)
  rlimit limit{};
  if (getrlimit(RLIMIT_AS, &limit) != 0) {
    if (why != nullptr) *why = std::strerror(errno);
    return false;
  }
  const rlim_t wanted = bytes > static_cast<std::uint64_t>(static_cast<rlim_t>(-1))
                            ? static_cast<rlim_t>(-1)
                            : static_cast<rlim_t>(bytes);
  // Soft and hard alike, so that the library cannot lift it; a lower hard cap already set stays.
  if (limit.rlim_max == RLIM_INFINITY || limit.rlim_max > wanted) limit.rlim_max = wanted;
  limit.rlim_cur = limit.rlim_max;
  if (setrlimit(RLIMIT_AS, &limit) != 0) {
    if (why != nullptr) *why = std::strerror(errno);
    return false;
  }
  return true;
#else
  (void)bytes;
  if (why != nullptr) *why = "not on this system";
  return false;
#endif
}

}  // namespace norv::tool
