// The frame as a host sees it: the test server is loaded as a shared library, and every operation
// is called through the C view of its table, that is by slot number, as a C host calls it.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "host/interface_calls.h"
#include "host/loaded_library.h"
#include "host/recording_host.h"
#include "host/refusal_sweep.h"
#include "tests/frame/probe/probe.h"
#include "tests/support/server_host.h"

namespace norv {
namespace {

using devhost::CallSlot;
using devhost::LoadedLibrary;
using devhost::LoadServer;
using devhost::RecordingHost;
using probe::CLSID_Probe;
using probe::IID_IProbe;
using probe::ProbeParameters;

using namespace devhost::slots;

constexpr Guid kOtherIid = {0x12345678, 0x9ABC, 0xDEF0, {1, 2, 3, 4, 5, 6, 7, 8}};

ProbeParameters* Block(void* object) {
  return static_cast<ProbeParameters*>(GetParameterBlock(object));
}
std::int32_t Derived(void* object) { return CallSlot(object, &norv_IProbeTable::Derived); }

class Frame : public ::testing::Test {
 protected:
  void SetUp() override { library = LoadServer(PROBE_A_PATH); }

  void* Factory() { return devhost::GetFactory(*library, CLSID_Probe); }
  void* NewObject(void* factory) { return devhost::CreateObject(factory, IID_IProbe); }

  RecordingHost host;
  std::unique_ptr<LoadedLibrary> library;
};

TEST(Abi, IdentifiersAndStatusCodes) {
  const unsigned char unknownBytes[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0xC0, 0, 0, 0, 0, 0, 0, 0x46};
  EXPECT_EQ(std::memcmp(&IID_IUnknown, unknownBytes, 16), 0);
  EXPECT_EQ(IID_IClassFactory.data1, 1u);
  EXPECT_EQ(IID_IComponentBase.data1, 0xB0210D00u);
  EXPECT_EQ(IID_IComponent.data1, 0xB295B680u);
  EXPECT_TRUE(IsEqualGUID(IID_IComponent, IID_IComponent));
  EXPECT_FALSE(IsEqualGUID(IID_IComponent, IID_IComponentBase));
  const std::uint32_t codes[] = {static_cast<std::uint32_t>(NORV_E_NOTIMPL),
                                 static_cast<std::uint32_t>(NORV_E_NOINTERFACE),
                                 static_cast<std::uint32_t>(NORV_E_POINTER),
                                 static_cast<std::uint32_t>(NORV_E_FAIL),
                                 static_cast<std::uint32_t>(NORV_E_OUTOFMEMORY),
                                 static_cast<std::uint32_t>(NORV_E_INVALIDARG)};
  const std::uint32_t expected[] = {0x80004001, 0x80004002, 0x80004003,
                                    0x80004005, 0x8007000E, 0x80070057};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(codes[i], expected[i]);
  EXPECT_EQ(NORV_S_OK, 0);
  EXPECT_EQ(NORV_S_FALSE, 1);
}

TEST_F(Frame, UnboundServerHasNoMemory) {
  void* factory = &host;  // must be overwritten with null
  EXPECT_EQ(library->GetClassObject(CLSID_Probe, IID_IClassFactory, &factory), NORV_E_OUTOFMEMORY);
  EXPECT_EQ(factory, nullptr);
  EXPECT_EQ(host.allocationCalls(), 0u);
}

TEST_F(Frame, EntryPointsCheckClassThenInterface) {
  EXPECT_EQ(library->InitNorvCom(&host), NORV_S_OK);
  EXPECT_EQ(host.hostValueCalls(), 1u);
  void* out = &host;
  EXPECT_EQ(library->GetClassObject(kOtherIid, kOtherIid, &out), NORV_E_FAIL);
  EXPECT_EQ(out, nullptr);
  out = &host;
  EXPECT_EQ(library->GetClassObject(CLSID_Probe, kOtherIid, &out), NORV_E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(library->GetClassObject(CLSID_Probe, IID_IClassFactory, nullptr), NORV_E_POINTER);
  EXPECT_EQ(host.allocationCalls(), 0u);

  void* first = nullptr;
  void* second = nullptr;
  EXPECT_EQ(library->GetClassObject(CLSID_Probe, IID_IUnknown, &first), NORV_S_OK);
  EXPECT_EQ(library->GetClassObject(CLSID_Probe, IID_IClassFactory, &second), NORV_S_OK);
  EXPECT_NE(first, second);
  EXPECT_EQ(AddRef(first), 2u);
  EXPECT_EQ(Release(first), 1u);
  EXPECT_EQ(Release(first), 0u);
  EXPECT_EQ(Release(second), 0u);
  EXPECT_EQ(host.liveBlocks(), 0u);
  EXPECT_EQ(host.badFrees(), 0u);
}

TEST_F(Frame, FactoryAnswersItsTwoInterfacesAndLocks) {
  library->InitNorvCom(&host);
  void* factory = Factory();
  void* out = nullptr;
  EXPECT_EQ(QueryInterface(factory, IID_IUnknown, &out), NORV_S_OK);
  EXPECT_EQ(out, factory);
  EXPECT_EQ(QueryInterface(factory, IID_IClassFactory, &out), NORV_S_OK);
  EXPECT_EQ(out, factory);
  EXPECT_EQ(QueryInterface(factory, IID_IProbe, &out), NORV_E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(QueryInterface(factory, IID_IUnknown, nullptr), NORV_E_POINTER);
  EXPECT_EQ(Release(factory), 2u);
  EXPECT_EQ(Release(factory), 1u);

  // A factory alone does not keep the library loaded; locks do, in both directions.
  EXPECT_EQ(library->CanUnloadNow(), NORV_S_OK);
  EXPECT_EQ(LockServer(factory, 1), NORV_S_OK);
  EXPECT_EQ(library->CanUnloadNow(), NORV_S_FALSE);
  EXPECT_EQ(LockServer(factory, 0), NORV_S_OK);
  EXPECT_EQ(library->CanUnloadNow(), NORV_S_OK);
  EXPECT_EQ(LockServer(factory, 0), NORV_S_OK);  // -1
  EXPECT_EQ(library->CanUnloadNow(), NORV_S_FALSE);
  EXPECT_EQ(LockServer(factory, 7), NORV_S_OK);
  EXPECT_EQ(library->CanUnloadNow(), NORV_S_OK);
  EXPECT_EQ(Release(factory), 0u);
  EXPECT_EQ(host.liveBlocks(), 0u);
}

TEST_F(Frame, CreateInstanceRefusesOtherInterfaces) {
  library->InitNorvCom(&host);
  void* factory = Factory();
  const std::uint64_t allocations = host.allocationCalls();
  void* object = &host;
  void* outer = &host;  // any non-null pointer: it is never called
  EXPECT_EQ(CreateInstance(factory, nullptr, IID_IClassFactory, &object), NORV_E_NOINTERFACE);
  EXPECT_EQ(object, nullptr);
  EXPECT_EQ(CreateInstance(factory, nullptr, IID_IComponent, &object), NORV_E_NOINTERFACE);
  EXPECT_EQ(CreateInstance(factory, nullptr, kOtherIid, &object), NORV_E_NOINTERFACE);
  EXPECT_EQ(CreateInstance(factory, outer, IID_IProbe, &object), NORV_E_NOINTERFACE);
  EXPECT_EQ(object, nullptr);
  EXPECT_EQ(CreateInstance(factory, nullptr, IID_IProbe, nullptr), NORV_E_POINTER);
  EXPECT_EQ(host.allocationCalls(), allocations);
  EXPECT_EQ(library->CanUnloadNow(), NORV_S_OK);

  // An outer object with IUnknown gives an ordinary object.
  EXPECT_EQ(CreateInstance(factory, outer, IID_IUnknown, &object), NORV_S_OK);
  ASSERT_NE(object, nullptr);
  EXPECT_EQ(library->CanUnloadNow(), NORV_S_FALSE);
  EXPECT_EQ(Derived(object), 6);
  EXPECT_EQ(Release(object), 0u);
  EXPECT_EQ(library->CanUnloadNow(), NORV_S_OK);
  Release(factory);
  EXPECT_EQ(host.liveBlocks(), 0u);
}

TEST_F(Frame, SharedSlotsOfAnObject) {
  library->InitNorvCom(&host);
  void* factory = Factory();
  void* object = NewObject(factory);
  EXPECT_EQ(AddRef(object), 2u);
  for (const Guid* iid : {&IID_IUnknown, &IID_IProbe, &IID_IComponent, &IID_IComponentBase}) {
    void* out = nullptr;
    EXPECT_EQ(QueryInterface(object, *iid, &out), NORV_S_OK);
    EXPECT_EQ(out, object);
  }
  EXPECT_EQ(AddRef(object), 7u);
  EXPECT_EQ(Release(object), 6u);
  void* out = &host;
  EXPECT_EQ(QueryInterface(object, IID_IClassFactory, &out), NORV_E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(QueryInterface(object, kOtherIid, nullptr), NORV_E_POINTER);
  EXPECT_EQ(AddRef(object), 7u);  // refusals took no reference
  for (int i = 7; i > 1; --i) Release(object);

  EXPECT_EQ(GetStatus(object), 0u);
  // The block sits where every host reads it: +12 on 64-bit, +8 on 32-bit.
  void* block = GetParameterBlock(object);
  EXPECT_EQ(static_cast<char*>(block) - static_cast<char*>(object), kParameterBlockOffset);
  EXPECT_EQ(Block(object)->input, 2);
  EXPECT_EQ(Block(object)->scale, 3);
  EXPECT_EQ(Request(object, 12345u), NORV_E_NOTIMPL);
  EXPECT_EQ(GetClassCode(object), 77);

  // Derived values follow the block only after ParametersChanged.
  Block(object)->input = 10;
  EXPECT_EQ(Derived(object), 6);
  EXPECT_EQ(ParametersChanged(object), NORV_S_OK);
  EXPECT_EQ(Derived(object), 30);

  EXPECT_EQ(Release(object), 0u);
  EXPECT_EQ(library->CanUnloadNow(), NORV_S_OK);
  Release(factory);
  EXPECT_EQ(host.liveBlocks(), 0u);
  EXPECT_EQ(host.badFrees(), 0u);
}

TEST_F(Frame, CloneIsCountedAndIndependent) {
  library->InitNorvCom(&host);
  void* factory = Factory();
  void* source = NewObject(factory);
  Release(factory);
  Block(source)->input = 5;  // not yet recomputed: the clone copies the old derived value too
  void* clone = Clone(source);
  ASSERT_NE(clone, nullptr);
  EXPECT_NE(clone, source);
  EXPECT_EQ(AddRef(clone), 2u);
  EXPECT_EQ(Release(clone), 1u);
  EXPECT_EQ(Block(clone)->input, 5);
  EXPECT_EQ(Derived(clone), 6);

  // Releasing the source first leaves the clone fully usable and the library loaded.
  EXPECT_EQ(Release(source), 0u);
  EXPECT_EQ(library->CanUnloadNow(), NORV_S_FALSE);
  Block(clone)->scale = 4;
  ParametersChanged(clone);
  EXPECT_EQ(Derived(clone), 20);
  EXPECT_EQ(Release(clone), 0u);
  EXPECT_EQ(library->CanUnloadNow(), NORV_S_OK);
  EXPECT_EQ(host.liveBlocks(), 0u);
}

TEST_F(Frame, InitRebindsEveryObjectOfTheLibrary) {
  library->InitNorvCom(&host);
  void* factory = Factory();
  void* first = NewObject(factory);
  void* second = NewObject(factory);
  RecordingHost other;
  EXPECT_EQ(Init(first, &other), NORV_S_OK);
  EXPECT_EQ(other.hostValueCalls(), 1u);
  CallSlot(second, &norv_IProbeTable::Report, 42);
  ASSERT_EQ(other.reports().size(), 1u);
  EXPECT_EQ(other.reports()[0], (devhost::Report{42, 0}));
  // The host left behind holds the factory and both objects, and is told so once.
  EXPECT_EQ(host.reports(), (std::vector<devhost::Report>{{NORV_REPORT_BLOCKS_OUTSTANDING, 0}}));

  void* clone = Clone(second);
  EXPECT_TRUE(other.IsLive(clone));
  Release(clone);
  EXPECT_EQ(other.liveBlocks(), 0u);

  // Objects made under the first host go back to it: the test host binds it again to release them.
  // The library still holds those blocks when it leaves the other host, which is told so too.
  library->InitNorvCom(&host);
  EXPECT_EQ(other.reports(),
            (std::vector<devhost::Report>{{42, 0}, {NORV_REPORT_BLOCKS_OUTSTANDING, 0}}));
  EXPECT_EQ(host.reports().size(), 1u);
  Release(first);
  Release(second);
  Release(factory);
  EXPECT_EQ(host.liveBlocks(), 0u);

  // Unbound, reports are dropped and nothing can be allocated.
  library->InitNorvCom(nullptr);
  EXPECT_EQ(library->GetClassObject(CLSID_Probe, IID_IClassFactory, &factory), NORV_E_OUTOFMEMORY);
  EXPECT_EQ(host.hostValueCalls(), 2u);
}

// A library that leaves a host (for another, or unbound) while that host's blocks are still out
// tells it once; binding the same host again, or leaving once everything came back, tells nobody.
TEST_F(Frame, LeavingAHostWithLiveObjectsReportsOnce) {
  enum How { kThroughEntryPoint, kThroughInit };
  enum To { kOther, kSame, kNone };
  struct Case {
    const char* name;
    How how;
    To to;
    bool reported;
  };
  const Case cases[] = {
      {"DllInitNorvCom to another host", kThroughEntryPoint, kOther, true},
      {"Init to another host", kThroughInit, kOther, true},
      {"DllInitNorvCom unbinding", kThroughEntryPoint, kNone, true},
      {"Init unbinding", kThroughInit, kNone, true},
      {"DllInitNorvCom to the same host", kThroughEntryPoint, kSame, false},
      {"Init to the same host", kThroughInit, kSame, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingHost first, other;
    library->InitNorvCom(&first);
    void* factory = Factory();
    void* object = NewObject(factory);
    IHostServices* to = c.to == kOther ? &other : c.to == kSame ? &first : nullptr;
    EXPECT_EQ(c.how == kThroughInit ? Init(object, to) : library->InitNorvCom(to), NORV_S_OK);
    const std::vector<devhost::Report> once = {{NORV_REPORT_BLOCKS_OUTSTANDING, 0}};
    const std::vector<devhost::Report> expected =
        c.reported ? once : std::vector<devhost::Report>{};
    EXPECT_EQ(first.reports(), expected);
    EXPECT_TRUE(other.reports().empty());
    // Back to the first host: the other one, left while the library still holds the first host's
    // blocks, is told so in turn.
    library->InitNorvCom(&first);
    EXPECT_EQ(other.reports(), c.to == kOther ? once : std::vector<devhost::Report>{});
    // Everything goes back to the first host; leaving it then tells nobody.
    EXPECT_EQ(Release(object), 0u);
    EXPECT_EQ(Release(factory), 0u);
    EXPECT_EQ(first.liveBlocks(), 0u);
    library->InitNorvCom(&other);
    library->InitNorvCom(nullptr);
    EXPECT_EQ(first.reports(), expected);
    EXPECT_EQ(other.reports(), c.to == kOther ? once : std::vector<devhost::Report>{});
  }
}

// An object released while its library is unbound is dropped: the host that gave the block keeps
// it, and nothing reaches any host.
TEST_F(Frame, ReleasedWhileUnboundIsDropped) {
  library->InitNorvCom(&host);
  void* factory = Factory();
  void* object = NewObject(factory);
  EXPECT_EQ(Release(factory), 0u);
  library->InitNorvCom(nullptr);
  EXPECT_EQ(Release(object), 0u);
  EXPECT_EQ(library->CanUnloadNow(), NORV_S_OK);
  EXPECT_TRUE(host.IsLive(object));
  EXPECT_EQ(host.liveBlocks(), 1u);
  EXPECT_EQ(host.freeCalls(), 1u);
  EXPECT_EQ(host.reports(), (std::vector<devhost::Report>{{NORV_REPORT_BLOCKS_OUTSTANDING, 0}}));
  // Bound again, the library holds nothing more and leaving the host tells it nothing.
  library->InitNorvCom(&host);
  library->InitNorvCom(nullptr);
  EXPECT_EQ(host.reports().size(), 1u);
}

// A whole conversation with the N-th allocation refused, for every N: each call that needed the
// refused block answers its documented failure, no counter moves, and nothing leaks.
TEST_F(Frame, EveryAllocationRefusedInTurn) {
  const auto conversation = [&](RecordingHost& h, std::uint64_t refused, std::uint64_t) {
    SCOPED_TRACE(refused);
    library->InitNorvCom(&h);
    std::vector<void*> held;
    void* factory = nullptr;
    const Status got = library->GetClassObject(CLSID_Probe, IID_IClassFactory, &factory);
    if (h.RefusedSinceLastAsked()) {
      EXPECT_EQ(got, NORV_E_OUTOFMEMORY);
      EXPECT_EQ(factory, nullptr);
      EXPECT_EQ(library->GetClassObject(CLSID_Probe, IID_IClassFactory, &factory), NORV_S_OK);
    }
    for (int i = 0; i < 2; ++i) {
      void* object = nullptr;
      const Status created = CreateInstance(factory, nullptr, IID_IProbe, &object);
      if (h.RefusedSinceLastAsked()) {
        EXPECT_EQ(created, NORV_E_OUTOFMEMORY);
        EXPECT_EQ(object, nullptr);
        EXPECT_EQ(library->CanUnloadNow(), held.empty() ? NORV_S_OK : NORV_S_FALSE);
        continue;
      }
      EXPECT_EQ(created, NORV_S_OK);
      held.push_back(object);
    }
    for (std::size_t i = 0, n = held.size(); i < n; ++i) {
      void* copy = Clone(held[i]);
      if (h.RefusedSinceLastAsked()) {
        EXPECT_EQ(copy, nullptr);
        continue;
      }
      EXPECT_NE(copy, nullptr);
      held.push_back(copy);
    }
    for (void* object : held) EXPECT_EQ(Release(object), 0u);
    EXPECT_EQ(Release(factory), 0u);
    EXPECT_EQ(library->CanUnloadNow(), NORV_S_OK);
    library->InitNorvCom(nullptr);
    EXPECT_EQ(h.refusedAllocations(), refused != 0 ? 1u : 0u);
    EXPECT_TRUE(h.Remains().AtRest());
    return true;
  };
  EXPECT_EQ(devhost::SweepRefusals(conversation), 5u);  // a factory, two objects, two clones
}

TEST(TwoServers, KeepTheirStateApart) {
  auto a = LoadServer(PROBE_A_PATH);
  auto b = LoadServer(PROBE_B_PATH);
  RecordingHost hostA, hostB;
  a->InitNorvCom(&hostA);
  b->InitNorvCom(&hostB);
  void *factoryA = nullptr, *factoryB = nullptr, *objectA = nullptr, *objectB = nullptr;
  ASSERT_EQ(a->GetClassObject(CLSID_Probe, IID_IClassFactory, &factoryA), NORV_S_OK);
  ASSERT_EQ(b->GetClassObject(CLSID_Probe, IID_IClassFactory, &factoryB), NORV_S_OK);
  ASSERT_EQ(CreateInstance(factoryA, nullptr, IID_IProbe, &objectA), NORV_S_OK);
  EXPECT_TRUE(hostA.IsLive(objectA));
  EXPECT_EQ(hostB.liveBlocks(), 1u);  // only B's factory
  EXPECT_EQ(a->CanUnloadNow(), NORV_S_FALSE);
  EXPECT_EQ(b->CanUnloadNow(), NORV_S_OK);
  EXPECT_EQ(LockServer(factoryB, 1), NORV_S_OK);
  EXPECT_EQ(b->CanUnloadNow(), NORV_S_FALSE);
  EXPECT_EQ(LockServer(factoryB, 0), NORV_S_OK);

  CallSlot(objectA, &norv_IProbeTable::Report, 7);
  EXPECT_EQ(hostA.reports().size(), 1u);
  EXPECT_TRUE(hostB.reports().empty());

  // Rebinding one library leaves the other bound where it was.
  RecordingHost hostC;
  Init(objectA, &hostC);
  ASSERT_EQ(CreateInstance(factoryB, nullptr, IID_IProbe, &objectB), NORV_S_OK);
  EXPECT_TRUE(hostB.IsLive(objectB));
  EXPECT_EQ(hostC.allocationCalls(), 0u);

  // The host's own allocations never reach a recording host.
  const std::uint64_t before =
      hostA.allocationCalls() + hostB.allocationCalls() + hostC.allocationCalls();
  auto own = std::make_unique<std::vector<int>>(1000, 1);
  EXPECT_EQ(hostA.allocationCalls() + hostB.allocationCalls() + hostC.allocationCalls(), before);

  a->InitNorvCom(&hostA);
  Release(objectA);
  Release(factoryA);
  Release(objectB);
  Release(factoryB);
  EXPECT_EQ(hostA.liveBlocks(), 0u);
  EXPECT_EQ(hostB.liveBlocks(), 0u);
  EXPECT_EQ(a->CanUnloadNow(), NORV_S_OK);
  EXPECT_EQ(b->CanUnloadNow(), NORV_S_OK);
}

TEST(Loader, ExplainsWhatIsWrong) {
  std::string error;
  EXPECT_EQ(LoadedLibrary::Open("/nonexistent/server.so", &error), nullptr);
  EXPECT_EQ(error, "/nonexistent/server.so: no such file");
  EXPECT_EQ(LoadedLibrary::Open("/etc/hostname", &error), nullptr);
  EXPECT_NE(error.find("/etc/hostname: cannot be loaded: "), std::string::npos) << error;
}

}  // namespace
}  // namespace norv
