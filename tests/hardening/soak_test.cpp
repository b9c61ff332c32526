// A million create, clone, query and release cycles per server (fewer under the sanitizers, see
// CMakeLists.txt): the recording host's live blocks come back to zero after every cycle, the
// counters to zero at the end, and the process's resident memory stays flat between the end of
// the first tenth and the end of the last.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "host/recording_host.h"
#include "host/loaded_library.h"
#include "tests/hardening/process.h"
#include "tests/hardening/servers.h"
#include "tests/support/server_host.h"

#if defined(__SANITIZE_ADDRESS__)
#define NORV_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define NORV_UNDER_ASAN 1
#endif
#endif
#ifndef NORV_UNDER_ASAN
#define NORV_UNDER_ASAN 0
#endif

namespace norv::hardening {
namespace {

using namespace devhost::slots;
using devhost::RecordingHost;
using devhost::LoadedLibrary;

// NORV_SOAK_CYCLES in the environment overrides the built-in count (for a quick or a long run).
std::int64_t Cycles() {
  if (const char* text = std::getenv("NORV_SOAK_CYCLES")) return std::atoll(text);
  return NORV_SOAK_CYCLES;
}

// Resident memory may grow by this much between the first and the last tenth: allocator
// bookkeeping, not a block per cycle (which would be tens of megabytes).
constexpr std::int64_t kFlatBound = 1 << 20;

class Soak : public ::testing::TestWithParam<const Server*> {};

TEST_P(Soak, CyclesLeaveNothingBehind) {
  const Server& server = *GetParam();
  const auto library = devhost::LoadServer(server.path);
  ASSERT_NE(library, nullptr);
  RecordingHost host;
  ASSERT_EQ(library->InitNorvCom(&host), NORV_S_OK);
  void* factory = devhost::GetFactory(*library, server.classId);
  ASSERT_NE(factory, nullptr);

  const std::int64_t cycles = Cycles();
  ASSERT_GE(cycles, 10);
  const std::int64_t tenth = cycles / 10;
  std::int64_t firstTenth = 0, lastTenth = 0;
  std::uint64_t failures = 0;
  const auto start = std::chrono::steady_clock::now();
  for (std::int64_t i = 1; i <= cycles; ++i) {
    void* object = nullptr;
    void* same = nullptr;
    failures += CreateInstance(factory, nullptr, server.primaryIid, &object) != NORV_S_OK;
    void* copy = Clone(object);
    failures += copy == nullptr;
    failures += QueryInterface(copy, IID_IComponent, &same) != NORV_S_OK;
    failures += Release(copy) != 1;
    failures += Release(object) != 0;
    failures += Release(copy) != 0;
    failures += host.liveBlocks() != 1;  // the factory alone
    if (i == tenth) firstTenth = ResidentBytes();
    if (i == cycles) lastTenth = ResidentBytes();
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  EXPECT_EQ(failures, 0u);
  EXPECT_EQ(library->CanUnloadNow(), NORV_S_OK);
  EXPECT_EQ(Release(factory), 0u);
  EXPECT_EQ(host.liveBlocks(), 0u);
  EXPECT_EQ(host.badFrees(), 0u);
  EXPECT_EQ(host.allocationCalls(), 2 * static_cast<std::uint64_t>(cycles) + 1);
  EXPECT_EQ(host.freeCalls(), host.allocationCalls());
  std::printf(
      "[ soak     ] %s: %lld cycles in %.2f s, %.0f cycles/s; resident %lld KiB after the "
      "first tenth, %lld KiB at the end\n",
      server.name, static_cast<long long>(cycles), seconds, cycles / seconds,
      static_cast<long long>(firstTenth >> 10), static_cast<long long>(lastTenth >> 10));
  RecordProperty("cycles_per_second", static_cast<int>(cycles / seconds));
  RecordProperty("resident_kib_first_tenth", static_cast<int>(firstTenth >> 10));
  RecordProperty("resident_kib_end", static_cast<int>(lastTenth >> 10));
  // The address sanitizer holds freed blocks in quarantine, so resident memory grows under it
  // whatever the servers do; there the live blocks above are the measure.
  if (!NORV_UNDER_ASAN) {
    EXPECT_LE(lastTenth - firstTenth, kFlatBound);
  }
  EXPECT_EQ(library->InitNorvCom(nullptr), NORV_S_OK);
}

INSTANTIATE_TEST_SUITE_P(Servers, Soak, ::testing::ValuesIn(kServers),
                         [](const auto& info) { return ServerName(info.param); });

}  // namespace
}  // namespace norv::hardening
