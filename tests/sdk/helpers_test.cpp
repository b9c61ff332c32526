// The SDK's host helpers: the 16.16 conversions against the servers' own, status names, the
// host services table and base, entry points from a symbol, typed creation and Ref's reference
// counting.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <string>

// The loader of norv/helpers.h needs <windows.h> first on Windows.
#ifdef _WIN32
#include <windows.h>
#endif
#include <norv/helpers.h>

#include <norv/fixed/real.h>
#include "host/recording_host.h"
#include "host/loaded_library.h"
#include "tests/support/shipped_servers.h"

namespace norv {
namespace {

static_assert(NORV_SDK_VERSION == NORV_MAKE_VERSION(NORV_PROJECT_VERSION_MAJOR,
                                                    NORV_PROJECT_VERSION_MINOR,
                                                    NORV_PROJECT_VERSION_PATCH),
              "the headers' version is the project's");
static_assert(NORV_FIXED_ONE == Fixed::FromInt(1).Raw());

// Reals around every rounding boundary the servers' conversion has: halves and the doubles on
// either side of them, both signs, the ends of the range and beyond it, and the values that have
// no 64-bit integer at all.
TEST(FixedHelpers, FromDoubleRoundsAsTheServers) {
  const double unit = 1.0 / 65536.0;
  const double below = std::nextafter(0.5, 0.0);  // the largest double below 0.5
  const double reals[] = {0.0,
                          -0.0,
                          unit,
                          -unit,
                          0.5 * unit,
                          -0.5 * unit,
                          1.5 * unit,
                          -1.5 * unit,
                          2.5 * unit,
                          -2.5 * unit,
                          below * unit,
                          -below * unit,
                          std::nextafter(0.5, 1.0) * unit,
                          0.25,
                          -0.25,
                          1.0,
                          -1.0,
                          1.5,
                          -1.5,
                          0.1,
                          -0.1,
                          3.14159265358979,
                          32767.0,
                          -32767.0,
                          32767.0 + 0.5 * unit,
                          -32767.0 - 0.5 * unit,
                          32767.99999,
                          32768.0,
                          -32768.0,
                          40000.0,
                          -40000.0,
                          65536.0 + 0.5 * unit,
                          1e9,
                          -1e9,
                          140737488355327.0,
                          140737488355328.0,
                          -140737488355328.0,
                          1e300,
                          -1e300,
                          1e-300,
                          -1e-300,
                          std::numeric_limits<double>::infinity(),
                          -std::numeric_limits<double>::infinity(),
                          std::numeric_limits<double>::quiet_NaN(),
                          -std::numeric_limits<double>::quiet_NaN()};
  for (const double x : reals) {
    EXPECT_EQ(norv_FixedFromDouble(x), RoundToFixed(x).Raw()) << x;
  }
  // Halves go away from zero, so a raw value and the halves beside it are told apart.
  EXPECT_EQ(norv_FixedFromDouble(2.5 * unit), 3);
  EXPECT_EQ(norv_FixedFromDouble(-2.5 * unit), -3);
  EXPECT_EQ(norv_FixedFromDouble(40000.0), static_cast<std::int32_t>(0x9C400000u));
}

TEST(FixedHelpers, ToDoubleIsExactAndRoundTrips) {
  const std::int32_t raws[] = {0,         1,        -1,         0x8000,    -0x8000,
                               0xFFFF,    0x10000,  0x1FFFF,    0x4000,    0x7FFFFFFF,
                               INT32_MIN, -0x10000, 0x00016666, 0x12345678};
  for (const std::int32_t raw : raws) {
    EXPECT_EQ(norv_FixedToDouble(raw), FixedToReal(Fixed::FromRaw(raw))) << raw;
    EXPECT_EQ(norv_FixedFromDouble(norv_FixedToDouble(raw)), raw);
  }
}

TEST(StatusNames, EveryStatusByItsPlatformName) {
  const struct {
    Status status;
    const char* name;
  } cases[] = {{NORV_S_OK, "S_OK"},
               {NORV_S_FALSE, "S_FALSE"},
               {NORV_E_NOTIMPL, "E_NOTIMPL"},
               {NORV_E_NOINTERFACE, "E_NOINTERFACE"},
               {NORV_E_POINTER, "E_POINTER"},
               {NORV_E_FAIL, "E_FAIL"},
               {NORV_E_OUTOFMEMORY, "E_OUTOFMEMORY"},
               {NORV_E_INVALIDARG, "E_INVALIDARG"}};
  for (const auto& c : cases) {
    EXPECT_STREQ(norv_StatusName(c.status), c.name);
    EXPECT_STREQ(norv_StatusNameOr(c.status, nullptr), c.name);
  }
  // Another value has a name too, never null; the fallback of norv_StatusNameOr is the caller's.
  for (const Status other : {2, -1, static_cast<Status>(0x80004000u)}) {
    EXPECT_STREQ(norv_StatusName(other), "unknown status") << other;
    EXPECT_EQ(norv_StatusNameOr(other, nullptr), nullptr) << other;
  }
}

// The filled table has every slot, answers nothing, and refuses memory until the host sets its
// own Allocate: a server bound to it answers NORV_E_OUTOFMEMORY rather than crash.
TEST(HostServicesTable, FillLeavesNoSlotEmptyAndRefusesMemory) {
  norv_IHostServicesTable table;
  std::memset(&table, 0, sizeof table);
  norv_FillHostServicesTable(&table);
  const auto* slots = reinterpret_cast<const unsigned char*>(&table);
  for (std::size_t slot = 0; slot < sizeof table / NORV_SLOT_SIZE; ++slot) {
    void (*entry)() = nullptr;
    std::memcpy(&entry, slots + slot * NORV_SLOT_SIZE, sizeof entry);
    EXPECT_NE(entry, nullptr) << "slot " << slot;
  }
  norv_IHostServices host{&table};
  EXPECT_EQ(table.HostSlot5(&host), 0u);
  EXPECT_EQ(table.HostSlot16(&host, 1, 2), 0u);
  EXPECT_EQ(table.GetHostValue(&host), 0u);
  EXPECT_EQ(table.Allocate(&host, 16), nullptr);

  std::string error;
  const auto library = devhost::LoadedLibrary::Open(build::ServerPath("hinge"), &error);
  ASSERT_NE(library, nullptr) << error;
  ASSERT_EQ(library->InitNorvCom(reinterpret_cast<IHostServices*>(&host)), NORV_S_OK);
  const auto entry = EntryPointCast<DllGetClassObjectFunction>(
      const_cast<void*>(library->EntryPoint(NORV_DLL_GET_CLASS_OBJECT_ORDINAL)));
  void* object = &host;
  EXPECT_EQ(norv_CreateObject(entry, &norv_CLSID_JointLink, &norv_IID_IJointLink, &object),
            NORV_E_OUTOFMEMORY);
  EXPECT_EQ(object, nullptr);
  library->InitNorvCom(nullptr);
}


// Typed creation with the base host, in C++ and in C, and the refusals that pass through it. The
// entry point comes from a bare symbol through EntryPointCast, as from dlsym.
TEST(TypedCreation, EveryServerThroughTheHelpers) {
  for (const test::ShippedServer& server : test::kShippedServers) {
    SCOPED_TRACE(server.path);
    std::string error;
    const auto library = devhost::LoadedLibrary::Open(server.path, &error);
    ASSERT_NE(library, nullptr) << error;
    const auto entry = EntryPointCast<DllGetClassObjectFunction>(
        const_cast<void*>(library->EntryPoint(NORV_DLL_GET_CLASS_OBJECT_ORDINAL)));
    CountingHost host;
    ASSERT_EQ(library->InitNorvCom(&host), NORV_S_OK);
    {
      // Creation answers IUnknown and the primary interface only; the object answers more.
      Ref<IComponent> component;
      EXPECT_EQ(CreateObject(entry, server.classId, component.Put()), NORV_E_NOINTERFACE);
      Ref<IUnknown> created;
      ASSERT_EQ(CreateObject(entry, server.classId, created.Put()), NORV_S_OK);
      ASSERT_EQ(QueryInterface(created.Get(), component.Put()), NORV_S_OK);
      EXPECT_EQ(component->GetClassCode(), server.classCode);
      Ref<IClassFactory> factory;
      EXPECT_EQ(GetClassObject(entry, server.classId, factory.Put()), NORV_S_OK);
      EXPECT_NE(factory.Get(), nullptr);

      void* object = nullptr;
      EXPECT_EQ(norv_CreateObject(entry, &server.classId, &norv_IID_IUnknown, &object), NORV_S_OK);
      const auto unknown = Ref<IUnknown>::Adopt(static_cast<IUnknown*>(object));

      Ref<IClassFactory> other;
      EXPECT_EQ(GetClassObject(entry, IID_IClassFactory, other.Put()), NORV_E_FAIL);
      EXPECT_EQ(other.Get(), nullptr);
      EXPECT_EQ(CreateObject(DllGetClassObjectFunction{}, server.classId, component.Put()),
                NORV_E_POINTER);
      EXPECT_EQ(component.Get(), nullptr);
      EXPECT_EQ(norv_CreateObject(entry, &norv_IID_IUnknown, &norv_IID_IUnknown, &object),
                NORV_E_FAIL);
      EXPECT_EQ(object, nullptr);
    }
    EXPECT_EQ(host.Counts().liveBlocks, 0);
    EXPECT_EQ(host.Counts().badFrees, 0);
    EXPECT_EQ(host.Counts().reports, 0);
    EXPECT_EQ(library->CanUnloadNow(), NORV_S_OK);
    library->InitNorvCom(nullptr);
  }
}

// An object that counts its references; it is never destroyed through them.
class Counted final : public IComponent {
 public:
  Status NORV_CALL QueryInterface(const Guid*, void**) noexcept override {
    return NORV_E_NOINTERFACE;
  }
  std::uint32_t NORV_CALL AddRef() noexcept override { return ++count; }
  std::uint32_t NORV_CALL Release() noexcept override { return --count; }
  Status NORV_CALL Init(IHostServices*) noexcept override { return NORV_S_OK; }
  IComponentBase* NORV_CALL Clone() noexcept override { return nullptr; }
  std::uint32_t NORV_CALL GetStatus() noexcept override { return 0; }
  void* NORV_CALL GetParameterBlock() noexcept override { return nullptr; }
  Status NORV_CALL ParametersChanged() noexcept override { return NORV_S_OK; }
  Status NORV_CALL Request(std::uint32_t) noexcept override { return NORV_E_NOTIMPL; }
  std::int16_t NORV_CALL GetClassCode() noexcept override { return 0; }

  std::uint32_t count = 1;  // the reference its creator holds
};

TEST(Ref, CopiesAddAReferenceMovesHandItOver) {
  Counted a, b;
  {
    auto first = Ref<IComponent>::Adopt(&a);  // takes over a's one reference
    EXPECT_EQ(a.count, 1u);
    Ref<IComponent> copy = first;
    EXPECT_EQ(a.count, 2u);
    Ref<IUnknown> base = copy;  // to a base interface: a reference of its own
    EXPECT_EQ(a.count, 3u);
    Ref<IUnknown> moved = std::move(base);
    EXPECT_EQ(a.count, 3u);
    EXPECT_EQ(base.Get(), nullptr);
    copy = Ref<IComponent>::Share(&b);  // drops a's reference, takes one on b
    EXPECT_EQ(a.count, 2u);
    EXPECT_EQ(b.count, 2u);
    const Ref<IComponent>& same = copy;
    copy = same;  // assignment to itself keeps the one reference
    EXPECT_EQ(b.count, 2u);
    copy = std::move(first);
    EXPECT_EQ(b.count, 1u);
    EXPECT_EQ(a.count, 2u);
    *copy.Put() = &b;  // an out pointer: the old reference went before
    EXPECT_EQ(a.count, 1u);
    IComponent* detached = copy.Detach();  // b's original reference, handed back
    EXPECT_EQ(detached, &b);
    EXPECT_FALSE(copy);
    EXPECT_EQ(b.count, 1u);
    moved.Reset();
    EXPECT_EQ(a.count, 0u);
    moved.Reset();  // releases nothing more
  }
  EXPECT_EQ(a.count, 0u);
  EXPECT_EQ(b.count, 1u);
}

// The counting host takes back each of its blocks once; anything else is a bad free, counted and
// left alone. The C host (called through its table) and the C++ one keep the same counts.
template <class Allocate, class Free, class Report>
void ExpectCounts(Allocate allocate, Free free, Report report, const norv_HostCounts& counts) {
  void* const first = allocate(24);
  void* const second = allocate(0);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  // As aligned as malloc's own blocks: 8 bytes on 32-bit Windows, 16 elsewhere.
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(first) % (2 * sizeof(void*)), 0u);
  std::memset(first, 0xA5, 24);
  EXPECT_EQ(counts.liveBlocks, 2);
  free(first);
  free(first);  // a double free: counted, not passed on
  int local = 0;
  free(&local);  // never handed out
  free(nullptr);
  report(NORV_REPORT_REAL_OUT_OF_RANGE, 7u);
  EXPECT_EQ(counts.liveBlocks, 1);
  EXPECT_EQ(counts.allocations, 2);
  EXPECT_EQ(counts.frees, 1);
  EXPECT_EQ(counts.badFrees, 3);
  EXPECT_EQ(counts.reports, 1);
  EXPECT_EQ(counts.lastReportCode, NORV_REPORT_REAL_OUT_OF_RANGE);
  EXPECT_EQ(counts.lastReportDetail, 7u);
  free(second);
  EXPECT_EQ(counts.liveBlocks, 0);
  EXPECT_EQ(counts.blocks, nullptr);
}

TEST(CountingHost, CountsBlocksFreesBadFreesAndReports) {
  norv_CountingHost c;
  norv_InitCountingHost(&c);
  ExpectCounts([&](std::uint32_t size) { return c.table.Allocate(&c.services, size); },
               [&](void* block) { c.table.Free(&c.services, block); },
               [&](std::int32_t code, std::uint32_t detail) {
                 c.table.ReportError(&c.services, code, detail);
               },
               c.counts);
  CountingHost cpp;
  IHostServices* const services = &cpp;
  ExpectCounts([&](std::uint32_t size) { return services->Allocate(size); },
               [&](void* block) { services->Free(block); },
               [&](std::int32_t code, std::uint32_t detail) { services->ReportError(code, detail); },
               cpp.Counts());
}

#if NORV_WINDOWS
const char* const kNoServer = "kernel32.dll";
#else
const char* const kNoServer = "libm.so.6";
#endif

// The C loader: a library stays loaded while an object of it lives or a lock holds, and goes only
// when DllCanUnloadNow allows it.
TEST(Loader, RefusesToUnloadWhileAnObjectLives) {
  norv_CountingHost host;
  norv_InitCountingHost(&host);
  norv_Library library;
  ASSERT_EQ(norv_LoadLibrary(build::ServerPath("hinge"), &library), NORV_S_OK);
  EXPECT_EQ(norv_BindLibrary(&library, &host.services), NORV_S_OK);
  Status status = NORV_E_FAIL;
  norv_IJointLink* link = static_cast<norv_IJointLink*>(
      norv_NewObject(library.getClassObject, &norv_CLSID_JointLink, &norv_IID_IJointLink, &status));
  ASSERT_NE(link, nullptr);
  EXPECT_EQ(status, NORV_S_OK);

  const norv_Library before = library;
  EXPECT_EQ(norv_UnloadLibrary(&library), NORV_S_FALSE);
  EXPECT_EQ(std::memcmp(&library, &before, sizeof library), 0);
  EXPECT_EQ(norv_IJointLink_GetDegreeCount(link), 1);  // still loaded and bound
  EXPECT_EQ(norv_IJointLink_Release(link), 0u);

  void* factory = nullptr;
  ASSERT_EQ(library.getClassObject(&norv_CLSID_JointLink, &norv_IID_IClassFactory, &factory),
            NORV_S_OK);
  auto* classFactory = static_cast<norv_IClassFactory*>(factory);
  norv_IClassFactory_LockServer(classFactory, 1);
  EXPECT_EQ(norv_UnloadLibrary(&library), NORV_S_FALSE);
  norv_IClassFactory_LockServer(classFactory, 0);
  norv_IClassFactory_Release(classFactory);

  EXPECT_EQ(norv_UnloadLibrary(&library), NORV_S_OK);
  EXPECT_EQ(library.handle, nullptr);
  EXPECT_EQ(library.getClassObject, nullptr);
  EXPECT_EQ(norv_UnloadLibrary(&library), NORV_S_OK);  // nothing loaded: nothing to do
  EXPECT_EQ(norv_BindLibrary(&library, &host.services), NORV_E_POINTER);
  EXPECT_EQ(host.counts.liveBlocks, 0);
  EXPECT_EQ(host.counts.allocations, 3);  // two factories, one object
  EXPECT_EQ(host.counts.badFrees, 0);
}

TEST(Loader, RefusesWhatIsNoServer) {
  norv_Library library;
  std::memset(&library, 0xFF, sizeof library);
  EXPECT_EQ(norv_LoadLibrary(kNoServer, &library), NORV_E_NOINTERFACE);
  EXPECT_EQ(library.handle, nullptr);
  EXPECT_EQ(library.initNorvCom, nullptr);
  EXPECT_EQ(norv_LoadLibrary("no/such/server.library", &library), NORV_E_FAIL);
  EXPECT_EQ(norv_LoadLibrary(nullptr, &library), NORV_E_POINTER);
  EXPECT_EQ(norv_LoadLibrary(build::ServerPath("hinge"), nullptr), NORV_E_POINTER);
  EXPECT_EQ(norv_UnloadLibrary(nullptr), NORV_E_POINTER);

  Status status = NORV_S_OK;
  const Library none = Library::Load(kNoServer, &status);
  EXPECT_FALSE(none);
  EXPECT_EQ(status, NORV_E_NOINTERFACE);
  Ref<IJointLink> link;
  EXPECT_EQ(none.CreateObject(CLSID_JointLink, &link), NORV_E_POINTER);
  EXPECT_EQ(none.CanUnloadNow(), NORV_S_OK);
}

// norv::Library in the order its comment gives, and against it: a Ref that outlives its Library
// finds the library still loaded and bound, and its last Release frees through the host.
TEST(Loader, LibraryKeepsItselfLoadedForALiveRef) {
  CountingHost host;
  Ref<IJointLink> outliving;
  {
    Status status = NORV_E_FAIL;
    Library library = Library::Load(build::ServerPath("hinge"), &status);
    ASSERT_EQ(status, NORV_S_OK);
    ASSERT_TRUE(library);
    EXPECT_EQ(library.Bind(&host), NORV_S_OK);
    Ref<IJointLink> link;
    ASSERT_EQ(library.CreateObject(CLSID_JointLink, &link), NORV_S_OK);
    EXPECT_EQ(library.CanUnloadNow(), NORV_S_FALSE);
    EXPECT_EQ(library.Unload(), NORV_S_FALSE);
    EXPECT_TRUE(library);
    Library moved = std::move(library);
    EXPECT_FALSE(library);
    EXPECT_TRUE(moved);
    link.Reset();
    EXPECT_EQ(moved.Unload(), NORV_S_OK);
    EXPECT_FALSE(moved);

    moved = Library::Load(build::ServerPath("hinge"));
    ASSERT_TRUE(moved);
    moved.Bind(&host);
    ASSERT_EQ(moved.CreateObject(CLSID_JointLink, &outliving), NORV_S_OK);
  }  // the Library goes first: DllCanUnloadNow answers S_FALSE, so the library stays
  JointTransform transform{};
  EXPECT_EQ(outliving->GetTransform(&transform), NORV_S_OK);
  EXPECT_EQ(host.Counts().liveBlocks, 1);
  outliving.Reset();
  EXPECT_EQ(host.Counts().liveBlocks, 0);
  EXPECT_EQ(host.Counts().badFrees, 0);
}

// Two servers in one process, each bound to a counting host of its own: each host sees only its
// own library's blocks.
TEST(Loader, TwoLibrariesTwoHosts) {
  CountingHost skyHost;
  CountingHost jointHost;
  Library sky = Library::Load(build::ServerPath("skyfill"));
  Library joint = Library::Load(build::ServerPath("hinge"));
  ASSERT_TRUE(sky && joint);
  sky.Bind(&skyHost);
  joint.Bind(&jointHost);
  {
    Ref<IGradientBackground> background;
    Ref<IJointLink> first;
    Ref<IJointLink> second;
    ASSERT_EQ(sky.CreateObject(CLSID_GradientBackground, &background), NORV_S_OK);
    ASSERT_EQ(joint.CreateObject(CLSID_JointLink, &first), NORV_S_OK);
    ASSERT_EQ(joint.CreateObject(CLSID_JointLink, &second), NORV_S_OK);
    EXPECT_EQ(skyHost.Counts().liveBlocks, 1);
    EXPECT_EQ(jointHost.Counts().liveBlocks, 2);
    EXPECT_EQ(sky.Unload(), NORV_S_FALSE);
    EXPECT_EQ(joint.Unload(), NORV_S_FALSE);
  }
  EXPECT_EQ(sky.Unload(), NORV_S_OK);
  EXPECT_EQ(joint.Unload(), NORV_S_OK);
  for (const CountingHost* host : {&skyHost, &jointHost}) {
    EXPECT_EQ(host->Counts().liveBlocks, 0);
    EXPECT_EQ(host->Counts().allocations, host->Counts().frees);
    EXPECT_EQ(host->Counts().badFrees, 0);
  }
  EXPECT_EQ(skyHost.Counts().allocations, 2);  // one factory, one object
  EXPECT_EQ(jointHost.Counts().allocations, 4);
}

// The typed parameter blocks are the objects' own blocks; a point from reals is rounded as the
// servers round, bit for bit.
TEST(TypedAccess, ParameterBlocksAndPoints) {
  CountingHost host;
  Library sky = Library::Load(build::ServerPath("skyfill"));
  Library joint = Library::Load(build::ServerPath("hinge"));
  ASSERT_TRUE(sky && joint);
  sky.Bind(&host);
  joint.Bind(&host);
  {
    Ref<IGradientBackground> background;
    Ref<IJointLink> link;
    ASSERT_EQ(sky.CreateObject(CLSID_GradientBackground, &background), NORV_S_OK);
    ASSERT_EQ(joint.CreateObject(CLSID_JointLink, &link), NORV_S_OK);
    BackgroundParameters* const block = Parameters(background);
    EXPECT_EQ(static_cast<void*>(block), background->GetParameterBlock());
    EXPECT_EQ(block, norv_BackgroundParametersOf(
                         reinterpret_cast<norv_IGradientBackground*>(background.Get())));
    EXPECT_EQ(block->sunAzimuth, 180 * NORV_FIXED_ONE);
    JointParameters* const jointBlock = Parameters(link);
    EXPECT_EQ(static_cast<void*>(jointBlock), link->GetParameterBlock());
    EXPECT_EQ(jointBlock, norv_JointParametersOf(reinterpret_cast<norv_IJointLink*>(link.Get())));
    EXPECT_EQ(jointBlock->axis, 3);
  }
  const Point3 point = norv_Point3FromDoubles(0.25, -1.0, 1.0 / 3.0);
  EXPECT_EQ(point.x, 0x4000);
  EXPECT_EQ(point.y, -0x10000);
  EXPECT_EQ(point.z, 0x5555);
  const Point3 halves = norv_Point3FromDoubles(0.5 / 65536, -0.5 / 65536, 40000.0);
  EXPECT_EQ(halves.x, 1);
  EXPECT_EQ(halves.y, -1);
  EXPECT_EQ(halves.z, norv_FixedFromDouble(40000.0));
}

}  // namespace
}  // namespace norv
