// The three servers in one process, each bound to its own host, and a server unloaded and loaded
// again. Each library keeps its own binding, counters and memory: nothing one server does shows
// in another, nor in the host's own heap. A library unloaded with dlclose is really gone, and the
// next load starts it unbound, with its counters at zero and its constants right.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/recording_host.h"
#include "host/loaded_library.h"
#include "tests/hardening/process.h"
#include "tests/hardening/servers.h"
#include "tests/support/server_host.h"

namespace norv::hardening {
namespace {

using namespace devhost::slots;
using devhost::RecordingHost;
using devhost::LoadedLibrary;

std::unique_ptr<LoadedLibrary> Load(const Server& server) {
  return devhost::LoadServer(server.path);
}
void* Factory(const LoadedLibrary& library, const Server& server) {
  return devhost::GetFactory(library, server.classId);
}
void* Create(void* factory, const Server& server) {
  return devhost::CreateObject(factory, server.primaryIid);
}

TEST(Isolation, ThreeServersInOneProcessKeepTheirStateApart) {
  std::array<std::unique_ptr<LoadedLibrary>, 3> libraries;
  std::array<RecordingHost, 3> hosts;
  std::array<void*, 3> factories{}, objects{};
  for (int i = 0; i < 3; ++i) {
    libraries[i] = Load(*kServers[i]);
    ASSERT_NE(libraries[i], nullptr);
  }
  // Binding one library binds no other.
  EXPECT_EQ(libraries[0]->InitNorvCom(&hosts[0]), NORV_S_OK);
  void* out = &hosts[0];
  EXPECT_EQ(libraries[1]->GetClassObject(kServers[1]->classId, IID_IClassFactory, &out),
            NORV_E_OUTOFMEMORY);
  EXPECT_EQ(out, nullptr);
  for (int i = 1; i < 3; ++i) EXPECT_EQ(libraries[i]->InitNorvCom(&hosts[i]), NORV_S_OK);

  for (int i = 0; i < 3; ++i) {
    factories[i] = Factory(*libraries[i], *kServers[i]);
    objects[i] = Create(factories[i], *kServers[i]);
    ASSERT_NE(objects[i], nullptr);
  }
  // Every block came from its own library's host, and only from it.
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(hosts[i].hostValueCalls(), 1u);
    EXPECT_EQ(hosts[i].liveBlocks(), 2u) << kServers[i]->name;
    for (int j = 0; j < 3; ++j) {
      EXPECT_EQ(hosts[i].IsLive(objects[j]), i == j) << kServers[i]->name << " " << j;
      EXPECT_EQ(hosts[i].IsLive(factories[j]), i == j) << kServers[i]->name << " " << j;
    }
  }

  // Counters are per library: only skyfill keeps its object, only hinge takes a lock.
  EXPECT_EQ(Release(objects[1]), 0u);
  EXPECT_EQ(Release(objects[2]), 0u);
  EXPECT_EQ(LockServer(factories[1], std::int32_t{1}), NORV_S_OK);
  EXPECT_EQ(libraries[0]->CanUnloadNow(), NORV_S_FALSE);
  EXPECT_EQ(libraries[1]->CanUnloadNow(), NORV_S_FALSE);
  EXPECT_EQ(libraries[2]->CanUnloadNow(), NORV_S_OK);
  EXPECT_EQ(LockServer(factories[1], std::int32_t{0}), NORV_S_OK);
  EXPECT_EQ(libraries[1]->CanUnloadNow(), NORV_S_OK);

  // Rebinding one library through its object moves that library alone.
  RecordingHost moved;
  EXPECT_EQ(Init(objects[0], &moved), NORV_S_OK);
  void* clone = Clone(objects[0]);
  EXPECT_TRUE(moved.IsLive(clone));
  for (int i = 1; i < 3; ++i) {
    void* object = Create(factories[i], *kServers[i]);
    EXPECT_TRUE(hosts[i].IsLive(object)) << kServers[i]->name;
    EXPECT_EQ(Release(object), 0u);
  }
  EXPECT_EQ(Release(clone), 0u);
  EXPECT_EQ(moved.liveBlocks(), 0u);
  EXPECT_EQ(moved.allocationCalls(), 1u);
  EXPECT_EQ(libraries[0]->InitNorvCom(&hosts[0]), NORV_S_OK);
  // Left while skyfill still held the first host's object and factory, the host it moved to is
  // told so once, as that first host was when skyfill moved away from it.
  const std::vector<devhost::Report> leftHolding = {{NORV_REPORT_BLOCKS_OUTSTANDING, 0}};
  EXPECT_EQ(moved.reports(), leftHolding);

  // The host's own allocations never reach a server's host: the servers' allocation operators
  // stay inside their libraries.
  std::uint64_t served = 0;
  for (const RecordingHost& host : hosts) served += host.allocationCalls();
  auto own = std::make_unique<std::vector<int>>(1000, 1);
  std::uint64_t after = 0;
  for (const RecordingHost& host : hosts) after += host.allocationCalls();
  EXPECT_EQ(after, served);

  EXPECT_EQ(Release(objects[0]), 0u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(Release(factories[i]), 0u);
    EXPECT_EQ(libraries[i]->CanUnloadNow(), NORV_S_OK);
    EXPECT_EQ(hosts[i].liveBlocks(), 0u) << kServers[i]->name;
    EXPECT_EQ(hosts[i].badFrees(), 0u) << kServers[i]->name;
    // Nothing else gives a server a reason to report anything.
    EXPECT_EQ(hosts[i].reports(), i == 0 ? leftHolding : std::vector<devhost::Report>{})
        << kServers[i]->name;
  }
}

class Reload : public ::testing::TestWithParam<const Server*> {};

TEST_P(Reload, UnloadingAndLoadingAgainStartsFresh) {
  const Server& server = *GetParam();
  RecordingHost first;
  {
    const auto library = Load(server);
    ASSERT_NE(library, nullptr);
    ASSERT_TRUE(StillLoaded(server.path));
    // Leave the library bound, with an object alive and a lock held, as a careless host might.
    EXPECT_EQ(library->InitNorvCom(&first), NORV_S_OK);
    void* factory = Factory(*library, server);
    ASSERT_NE(Create(factory, server), nullptr);
    EXPECT_EQ(LockServer(factory, std::int32_t{1}), NORV_S_OK);
    EXPECT_EQ(Release(factory), 0u);
    EXPECT_EQ(library->CanUnloadNow(), NORV_S_FALSE);
  }
  // Unloading really unloaded it: nothing keeps it in the process.
  EXPECT_FALSE(StillLoaded(server.path)) << server.name << " stays loaded after unloading";

  const auto library = Load(server);
  ASSERT_NE(library, nullptr);
  // Counters at zero, and unbound: no call reaches the host it was bound to before.
  EXPECT_EQ(library->CanUnloadNow(), NORV_S_OK);
  const std::uint64_t calls = first.allocationCalls();
  void* out = &first;
  EXPECT_EQ(library->GetClassObject(server.classId, IID_IClassFactory, &out), NORV_E_OUTOFMEMORY);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(first.allocationCalls(), calls);

  // Bound again, it gives its documented answers.
  RecordingHost second;
  EXPECT_EQ(library->InitNorvCom(&second), NORV_S_OK);
  void* factory = Factory(*library, server);
  void* object = Create(factory, server);
  ASSERT_NE(object, nullptr);
  EXPECT_TRUE(server.referenceAnswer(object)) << server.name;
  EXPECT_EQ(Release(object), 0u);
  EXPECT_EQ(Release(factory), 0u);
  EXPECT_EQ(library->CanUnloadNow(), NORV_S_OK);
  EXPECT_EQ(second.liveBlocks(), 0u);
  EXPECT_EQ(second.badFrees(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Servers, Reload, ::testing::ValuesIn(kServers),
                         [](const auto& info) { return ServerName(info.param); });

}  // namespace
}  // namespace norv::hardening
