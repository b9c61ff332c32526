// The server's binding to its host, driven against the recording host: where allocations, frees
// and reports go while bound, rebound and unbound, and the array helpers' order and refusals.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <vector>

#include <norv/host_link/host_link.h>
#include "host/recording_host.h"

namespace norv {
namespace devhost {
void PrintTo(const Report& r, std::ostream* out) {
  *out << "{" << r.code << ", " << r.detail << "}";
}
}  // namespace devhost

namespace {

using devhost::RecordingHost;
using devhost::Report;

// What the array helpers did to which element, in call order.
struct Visit {
  void* element;
  std::uint32_t argument;
  friend bool operator==(const Visit&, const Visit&) = default;
};
void PrintTo(const Visit& v, std::ostream* out) {
  *out << "{" << v.element << ", 0x" << std::hex << v.argument << std::dec << "}";
}
std::vector<Visit> visits;

// Only the first visits are kept, so that a helper running away over a huge count fails the test
// instead of exhausting memory.
void Record(void* element, std::uint32_t argument) {
  if (visits.size() < 64) visits.push_back({element, argument});
}
void Construct(void* element) { Record(element, 0); }
void Destroy(void* element, std::uint32_t argument) { Record(element, argument); }

// boundHost is one variable for the whole test program: every test starts and ends unbound, with
// no block counted as outstanding (some tests free a block twice on purpose).
class HostLink : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(BoundHost(), nullptr);
    outstandingBlocks.store(0);
    visits.clear();
  }
  void TearDown() override {
    BindHost(nullptr);
    EXPECT_EQ(host.unexpectedCalls(), 0u);
    EXPECT_EQ(host.badFrees(), 0u);
  }
  RecordingHost host;
};

TEST_F(HostLink, RebindingMovesEverythingToTheNewHost) {
  RecordingHost first;
  BindHost(&first);
  EXPECT_EQ(first.hostValueCalls(), 1u);
  BindHost(&host);
  EXPECT_EQ(first.hostValueCalls(), 1u);
  EXPECT_EQ(host.hostValueCalls(), 1u);
  EXPECT_EQ(BoundHost(), &host);

  void* block = HostAllocate(24);
  ASSERT_NE(block, nullptr);
  EXPECT_TRUE(host.IsLive(block));
  HostReportError(7, 0);
  HostFree(block);
  EXPECT_EQ(host.allocationCalls(), 1u);
  EXPECT_EQ(host.freeCalls(), 1u);
  EXPECT_EQ(host.liveBlocks(), 0u);
  EXPECT_EQ(host.reports(), (std::vector<Report>{{7, 0}}));

  EXPECT_EQ(first.allocationCalls(), 0u);
  EXPECT_EQ(first.freeCalls(), 0u);
  EXPECT_TRUE(first.reports().empty());
  EXPECT_EQ(first.unexpectedCalls(), 0u);
}

TEST_F(HostLink, UnboundLinkCallsNoHost) {
  BindHost(&host);
  void* block = HostAllocate(8);
  ASSERT_NE(block, nullptr);
  BindHost(nullptr);
  EXPECT_EQ(host.hostValueCalls(), 1u);  // binding null calls nothing but the report of the block
  EXPECT_EQ(host.reports(), (std::vector<Report>{{NORV_REPORT_BLOCKS_OUTSTANDING, 0}}));
  host.ClearReports();

  EXPECT_EQ(HostAllocate(16), nullptr);
  HostReportError(32000, 0);
  HostFree(block);
  HostVerify(0);
  HostCheckStatus(-1);
  HostDestroyArray(block, -1, 8, Destroy, 1, 0);
  EXPECT_EQ(HostConstructArray(nullptr, 2, 8, Construct), nullptr);
  EXPECT_EQ(host.allocationCalls(), 1u);
  EXPECT_EQ(host.freeCalls(), 0u);
  EXPECT_TRUE(host.reports().empty());
  EXPECT_TRUE(visits.empty());

  // Nothing was held back for a later binding either.
  BindHost(&host);
  EXPECT_TRUE(host.reports().empty());
  EXPECT_EQ(host.allocationCalls(), 1u);
  HostFree(block);
  EXPECT_EQ(host.liveBlocks(), 0u);
}

// Leaving a host (for another or for none) while the library holds blocks tells that host once;
// a refused allocation, a block given back, or binding the same host again tells nobody.
TEST_F(HostLink, LeavingAHostWithBlocksOutstandingReportsOnce) {
  RecordingHost first;
  enum Action { kAllocate, kAllocateRefused, kAllocateAndFree };
  struct Case {
    const char* name;
    RecordingHost* from;
    Action action;
    RecordingHost* to;
    bool reported;
  };
  const Case cases[] = {
      {"to another host", &first, kAllocate, &host, true},
      {"to none", &first, kAllocate, nullptr, true},
      {"to the same host", &first, kAllocate, &first, false},
      {"after the block came back", &first, kAllocateAndFree, &host, false},
      {"after a refusal", &first, kAllocateRefused, &host, false},
      {"after a refusal, to none", &first, kAllocateRefused, nullptr, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BindHost(c.from);
    if (c.action == kAllocateRefused) c.from->RefuseAllocation(1);
    void* block = HostAllocate(16);
    EXPECT_EQ(block != nullptr, c.action != kAllocateRefused);
    if (c.action == kAllocateAndFree) HostFree(block);
    c.from->ClearReports();
    BindHost(c.to);
    const std::vector<Report> expected =
        c.reported ? std::vector<Report>{{NORV_REPORT_BLOCKS_OUTSTANDING, 0}}
                   : std::vector<Report>{};
    EXPECT_EQ(c.from->reports(), expected);
    if (c.to != nullptr && c.to != c.from) {
      EXPECT_TRUE(c.to->reports().empty());
    }
    // Back to the first host to return the block, which goes to the host bound at the free.
    BindHost(c.from);
    if (c.action == kAllocate) HostFree(block);
    EXPECT_EQ(c.from->liveBlocks(), 0u);
    BindHost(nullptr);
    EXPECT_EQ(c.from->reports(), expected);  // nothing more on the way back or when unbinding
    c.from->ClearReports();
    host.ClearReports();
  }
  // The count belongs to the library, not to a host: binding from unbound tells nobody, and a host
  // left while another host's block is still out is told all the same.
  BindHost(&first);
  void* block = HostAllocate(8);
  BindHost(nullptr);
  first.ClearReports();
  BindHost(&host);
  EXPECT_TRUE(host.reports().empty());
  BindHost(nullptr);
  EXPECT_EQ(host.reports(), (std::vector<Report>{{NORV_REPORT_BLOCKS_OUTSTANDING, 0}}));
  host.ClearReports();
  BindHost(&first);
  HostFree(block);
  EXPECT_EQ(first.liveBlocks(), 0u);
  EXPECT_TRUE(first.reports().empty());
}

TEST_F(HostLink, RefusedAllocationIsPassedBack) {
  BindHost(&host);
  host.RefuseAllocation(1);
  EXPECT_EQ(HostAllocate(16), nullptr);
  EXPECT_EQ(host.refusedAllocations(), 1u);
  EXPECT_EQ(host.liveBlocks(), 0u);
}

TEST_F(HostLink, VerifyAndCheckStatus) {
  BindHost(&host);
  struct Case {
    std::int16_t status;
    std::vector<Report> reports;
  };
  const Case statuses[] = {
      {0, {}},
      {-1, {{-1, 0}}},
      {5, {{5, 0}}},
      {INT16_MIN, {{-32768, 0}}},
      {INT16_MAX, {{32767, 0}}},
  };
  for (const Case& c : statuses) {
    host.ClearReports();
    HostCheckStatus(c.status);
    EXPECT_EQ(host.reports(), c.reports) << c.status;
  }
  struct Condition {
    std::uint32_t condition;
    bool reported;
  };
  const Condition conditions[] = {
      {0, true}, {1, false}, {0x80000000u, false}, {0xFFFFFFFFu, false}};
  for (const Condition& c : conditions) {
    host.ClearReports();
    HostVerify(c.condition);
    const std::vector<Report> expected =
        c.reported ? std::vector<Report>{{-1, 0}} : std::vector<Report>{};
    EXPECT_EQ(host.reports(), expected) << c.condition;
  }
}

TEST_F(HostLink, ConstructArrayVisitsInOrder) {
  BindHost(&host);
  alignas(8) unsigned char buffer[3 * 12];
  EXPECT_EQ(HostConstructArray(buffer, 3, 12, Construct), buffer);
  EXPECT_EQ(visits, (std::vector<Visit>{{buffer, 0}, {buffer + 12, 0}, {buffer + 24, 0}}));
  EXPECT_EQ(host.allocationCalls(), 0u);  // a block was given

  visits.clear();
  auto* block = static_cast<unsigned char*>(HostConstructArray(nullptr, 4, 6, Construct));
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(host.liveBytes(), 24u);
  EXPECT_EQ(visits,
            (std::vector<Visit>{{block, 0}, {block + 6, 0}, {block + 12, 0}, {block + 18, 0}}));
  HostFree(block);

  visits.clear();
  EXPECT_EQ(HostConstructArray(buffer, 0, 12, Construct), buffer);
  EXPECT_TRUE(visits.empty());
}

TEST_F(HostLink, ConstructArrayOnARefusedBlockConstructsNothing) {
  BindHost(&host);
  host.RefuseAll(true);
  EXPECT_EQ(HostConstructArray(nullptr, 3, 12, Construct), nullptr);
  EXPECT_EQ(host.allocationCalls(), 1u);
  EXPECT_TRUE(visits.empty());

  // 65537 × 65535 is 0xFFFFFFFF bytes: still a 32-bit size, so the host is asked for it.
  EXPECT_EQ(HostConstructArray(nullptr, 0x10001, 0xFFFF, Construct), nullptr);
  EXPECT_EQ(host.allocationCalls(), 2u);
  EXPECT_TRUE(visits.empty());
}

TEST_F(HostLink, ConstructArrayRejectsSizesThatDoNotFit) {
  // A negative count or size, or a product beyond 32 bits, would ask for a short block and
  // construct past its end: nothing is allocated or constructed and the answer is null. (The host
  // refuses, so that a regression shows as a request rather than a huge block.)
  BindHost(&host);
  host.RefuseAll(true);
  struct Case {
    std::int32_t count, size;
  };
  const Case cases[] = {
      {-1, 4},
      {4, -1},
      {INT32_MIN, 1},
      {-2, -2},
      {0x10000, 0x10000},
      {0x7FFFFFFF, 3},
      {0x7FFFFFFF, 0x7FFFFFFF},
      {0x10001, 0x10000},
  };
  alignas(8) unsigned char buffer[16];
  for (const Case& c : cases) {
    EXPECT_EQ(HostConstructArray(nullptr, c.count, c.size, Construct), nullptr)
        << c.count << " x " << c.size;
    EXPECT_EQ(HostConstructArray(buffer, c.count, c.size, Construct), nullptr)
        << c.count << " x " << c.size;
  }
  EXPECT_EQ(host.allocationCalls(), 0u);
  EXPECT_TRUE(visits.empty());
}

TEST_F(HostLink, DestroyArrayVisitsLastToFirst) {
  BindHost(&host);
  auto* block = static_cast<unsigned char*>(HostAllocate(3 * 10));
  ASSERT_NE(block, nullptr);
  HostDestroyArray(block, 3, 10, Destroy, 0, 0xA5A5A5A5u);
  EXPECT_EQ(visits,
            (std::vector<Visit>{
                {block + 20, 0xA5A5A5A5u}, {block + 10, 0xA5A5A5A5u}, {block, 0xA5A5A5A5u}}));
  EXPECT_TRUE(host.IsLive(block));  // no free flag

  visits.clear();
  HostDestroyArray(block, 0, 10, Destroy, 1, 0);
  EXPECT_TRUE(visits.empty());
  EXPECT_FALSE(host.IsLive(block));
  EXPECT_EQ(host.freeCalls(), 1u);
  EXPECT_TRUE(host.reports().empty());

  // A null block visits nothing and frees nothing.
  HostDestroyArray(nullptr, 3, 10, Destroy, 1, 0);
  EXPECT_TRUE(visits.empty());
  EXPECT_EQ(host.freeCalls(), 1u);
}

TEST_F(HostLink, DestroyArrayWithCountMinusOne) {
  BindHost(&host);
  void* kept = HostAllocate(16);
  void* freed = HostAllocate(16);
  ASSERT_NE(kept, nullptr);
  ASSERT_NE(freed, nullptr);

  HostDestroyArray(kept, -1, 8, Destroy, 0, 0);
  EXPECT_EQ(host.reports(), (std::vector<Report>{{-108, 0}}));
  EXPECT_TRUE(host.IsLive(kept));

  host.ClearReports();
  HostDestroyArray(freed, -1, 8, Destroy, 1, 0);
  EXPECT_EQ(host.reports(), (std::vector<Report>{{-108, 0}}));
  EXPECT_FALSE(host.IsLive(freed));
  EXPECT_EQ(host.freeCalls(), 1u);

  host.ClearReports();
  HostDestroyArray(nullptr, -1, 8, Destroy, 1, 0);
  EXPECT_EQ(host.reports(), (std::vector<Report>{{-108, 0}}));
  EXPECT_EQ(host.freeCalls(), 1u);

  // Other negative counts visit nothing and report nothing.
  host.ClearReports();
  HostDestroyArray(kept, -2, 8, Destroy, 1, 0);
  EXPECT_TRUE(host.reports().empty());
  EXPECT_FALSE(host.IsLive(kept));
  EXPECT_TRUE(visits.empty());
}

// A negative element size would put the elements before the block, and a count and size beyond
// 32 bits past the end of any block: both visit nothing and report nothing, and the block still
// goes back to the host when asked.
TEST_F(HostLink, DestroyArrayRefusesStridesOutsideTheBlock) {
  struct Case {
    std::int32_t count, size;
  };
  const Case cases[] = {{3, -10}, {1, -1}, {2, INT32_MIN}, {0x10000, 0x10001}, {INT32_MAX, 4}};
  BindHost(&host);
  for (const Case& c : cases) {
    void* block = HostAllocate(16);
    ASSERT_NE(block, nullptr);
    HostDestroyArray(block, c.count, c.size, Destroy, 1, 0);
    EXPECT_TRUE(visits.empty()) << c.count << " x " << c.size;
    EXPECT_FALSE(host.IsLive(block)) << c.count << " x " << c.size;
  }
  EXPECT_TRUE(host.reports().empty());
}

TEST_F(HostLink, Forwarders) {
  // The recording host answers 5 and 13 from those slots, a + b from 16, a - b from 17, and keeps
  // the last value handed to slot 6.
  BindHost(&host);
  EXPECT_EQ(HostForward5(), 5u);
  EXPECT_EQ(HostForward13(), 13u);
  EXPECT_EQ(HostForward16(7, 5), 12u);
  EXPECT_EQ(HostForward17(7, 5), 2u);
  HostForward6(42);
  EXPECT_EQ(host.lastSlot6(), 42u);

  BindHost(nullptr);
  EXPECT_EQ(HostForward5(), 0u);
  EXPECT_EQ(HostForward13(), 0u);
  EXPECT_EQ(HostForward16(7, 5), 0u);
  EXPECT_EQ(HostForward17(7, 5), 0u);
  HostForward6(99);
  EXPECT_EQ(host.lastSlot6(), 42u);
}

struct Counted {
  explicit Counted(int v) : value(v) { ++constructed; }
  ~Counted() { ++destroyed; }
  int value;
  static inline int constructed = 0;
  static inline int destroyed = 0;
};

TEST_F(HostLink, NewAndDeleteGoThroughTheHost) {
  Counted::constructed = Counted::destroyed = 0;
  BindHost(&host);
  host.RefuseAllocation(1);
  EXPECT_EQ(HostNew<Counted>(1), nullptr);
  EXPECT_EQ(Counted::constructed, 0);  // no constructor on a refused block

  Counted* object = HostNew<Counted>(7);
  ASSERT_NE(object, nullptr);
  EXPECT_EQ(object->value, 7);
  EXPECT_TRUE(host.IsLive(object));
  HostDelete(object);
  EXPECT_EQ(Counted::destroyed, 1);
  EXPECT_EQ(host.liveBlocks(), 0u);
}

}  // namespace
}  // namespace norv
