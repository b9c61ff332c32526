// A whole host conversation with each server, repeated with the N-th allocation refused for every
// N: the call that needed the refused block answers its documented failure (NORV_E_OUTOFMEMORY, or
// no object from Clone) with a null out pointer, no counter moves, the conversation carries on, and
// at the end every block is back with the host and DllCanUnloadNow answers NORV_S_OK.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/loaded_library.h"
#include "host/recording_host.h"
#include "host/refusal_sweep.h"
#include "tests/hardening/servers.h"
#include "tests/support/server_host.h"

namespace norv::hardening {
namespace {

using namespace devhost::slots;
using devhost::LoadedLibrary;
using devhost::RecordingHost;

// An out pointer the server must overwrite with null when it fails.
void* const kUnset = reinterpret_cast<void*>(std::uintptr_t{0xBAD0});

// A whole conversation that checks every answer, and carries on past a refused allocation.
class CheckedConversation {
 public:
  CheckedConversation(const LoadedLibrary& library, const Server& server, RecordingHost& host)
      : library_(library), server_(server), host_(host) {}

  void Run() {
    EXPECT_EQ(library_.InitNorvCom(&host_), NORV_S_OK);
    void* factory = Factory(IID_IClassFactory);
    void* otherFactory = Factory(IID_IUnknown);
    ASSERT_TRUE(factory != nullptr && otherFactory != nullptr);
    void* out = nullptr;
    EXPECT_EQ(QueryInterface(factory, IID_IUnknown, &out), NORV_S_OK);
    EXPECT_EQ(out, factory);
    EXPECT_EQ(devhost::slots::Release(factory), 1u);
    Lock(otherFactory, 1);

    void* a = Create(factory, nullptr, server_.primaryIid);
    void* b = Create(otherFactory, &host_, IID_IUnknown);  // an outer object changes nothing
    ASSERT_TRUE(a != nullptr && b != nullptr);
    for (const Guid* iid :
         {&IID_IUnknown, &server_.primaryIid, &IID_IComponent, &IID_IComponentBase}) {
      out = nullptr;
      EXPECT_EQ(QueryInterface(a, *iid, &out), NORV_S_OK);
      EXPECT_EQ(out, a);
      EXPECT_EQ(devhost::slots::Release(a), 1u);
    }
    const std::uint64_t before = host_.allocationCalls();
    server_.useOwnSlots(a);
    EXPECT_TRUE(server_.referenceAnswer(b));
    EXPECT_EQ(ParametersChanged(a), NORV_S_OK);
    EXPECT_EQ(GetClassCode(a), server_.classCode);
    EXPECT_EQ(host_.allocationCalls(), before) << "own and shared slots allocate nothing";

    void* c = Clone(a);
    void* d = Clone(b);
    void* e = Clone(c);  // a clone of a clone
    ASSERT_TRUE(c != nullptr && d != nullptr && e != nullptr);
    const std::uint32_t bindings = host_.hostValueCalls();
    EXPECT_EQ(Init(e, &host_), NORV_S_OK);
    EXPECT_EQ(host_.hostValueCalls(), bindings + 1);
    Lock(factory, 0);

    EXPECT_EQ(devhost::slots::Release(factory), 0u);
    // Sources go before their clones: each object stands alone.
    for (void* object : {a, e, c, b, d}) Release(object);
    EXPECT_EQ(devhost::slots::Release(otherFactory), 0u);
    EXPECT_EQ(library_.CanUnloadNow(), NORV_S_OK);
    EXPECT_EQ(library_.InitNorvCom(nullptr), NORV_S_OK);
  }

 private:
  void ExpectCounters() {
    EXPECT_EQ(library_.CanUnloadNow(), objects_ == 0 && locks_ == 0 ? NORV_S_OK : NORV_S_FALSE);
  }

  // Each creating call is made at most twice: a refused attempt must fail cleanly, and then the
  // conversation tries once more (only one allocation is ever refused).
  void* Factory(const Guid& iid) {
    for (int attempt = 0; attempt < 2; ++attempt) {
      void* out = kUnset;
      const Status status = library_.GetClassObject(server_.classId, iid, &out);
      if (host_.RefusedSinceLastAsked()) {
        EXPECT_EQ(status, NORV_E_OUTOFMEMORY);
        EXPECT_EQ(out, nullptr);
        ExpectCounters();
        continue;
      }
      EXPECT_EQ(status, NORV_S_OK);
      return out;
    }
    return nullptr;
  }
  void* Create(void* factory, void* outer, const Guid& iid) {
    for (int attempt = 0; attempt < 2; ++attempt) {
      void* out = kUnset;
      const Status status = devhost::slots::CreateInstance(factory, outer, iid, &out);
      if (host_.RefusedSinceLastAsked()) {
        EXPECT_EQ(status, NORV_E_OUTOFMEMORY);
        EXPECT_EQ(out, nullptr);
        ExpectCounters();
        continue;
      }
      EXPECT_EQ(status, NORV_S_OK);
      ++objects_;
      ExpectCounters();
      return out;
    }
    return nullptr;
  }
  void* Clone(void* object) {
    for (int attempt = 0; attempt < 2; ++attempt) {
      void* copy = devhost::slots::Clone(object);
      if (host_.RefusedSinceLastAsked()) {
        EXPECT_EQ(copy, nullptr);
        ExpectCounters();
        continue;
      }
      EXPECT_NE(copy, nullptr);
      ++objects_;
      ExpectCounters();
      return copy;
    }
    return nullptr;
  }
  void Lock(void* factory, std::int32_t flag) {
    EXPECT_EQ(devhost::slots::LockServer(factory, flag), NORV_S_OK);
    locks_ += flag != 0 ? 1 : -1;
    ExpectCounters();
  }
  void Release(void* object) {
    EXPECT_EQ(devhost::slots::Release(object), 0u);
    EXPECT_FALSE(host_.IsLive(object));
    --objects_;
    ExpectCounters();
  }

  const LoadedLibrary& library_;
  const Server& server_;
  RecordingHost& host_;
  int objects_ = 0;
  int locks_ = 0;
};

class FaultInjection : public ::testing::TestWithParam<const Server*> {};

TEST_P(FaultInjection, EveryAllocationRefusedInTurn) {
  const Server& server = *GetParam();
  const auto library = devhost::LoadServer(server.path);
  ASSERT_NE(library, nullptr);

  // Each run ends with the host at rest and the library free to unload.
  const auto play = [&](RecordingHost& host, std::uint64_t refused, std::uint64_t of) {
    SCOPED_TRACE("allocation " + std::to_string(refused) + " refused");
    CheckedConversation(*library, server, host).Run();
    const bool refusing = refused != 0 && refused <= of;
    EXPECT_EQ(host.refusedAllocations(), refusing ? 1u : 0u);
    if (of != 0) {
      EXPECT_EQ(host.allocationCalls(), of + (refusing ? 1u : 0u));
    }
    EXPECT_TRUE(host.Remains().AtRest());
    EXPECT_EQ(library->CanUnloadNow(), NORV_S_OK);
    return true;
  };
  const std::uint64_t allocations = devhost::SweepRefusals(play);
  EXPECT_EQ(allocations, 7u);  // two factories, two objects, three clones

  // One past the last: nothing is refused.
  RecordingHost beyond;
  beyond.RefuseAllocation(allocations + 1);
  play(beyond, allocations + 1, allocations);
}

INSTANTIATE_TEST_SUITE_P(Servers, FaultInjection, ::testing::ValuesIn(kServers),
                         [](const auto& info) { return ServerName(info.param); });

}  // namespace
}  // namespace norv::hardening
