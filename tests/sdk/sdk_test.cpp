// The SDK as a host uses it: null identifiers through the three operations that take one, called
// by slot number; the typed query helpers; and the C view of the tables reaching the same
// operations as the C++ view.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include <norv/component.h>
#include <norv/hinge.h>
#include <norv/kettle.h>
#include <norv/skyfill.h>

#include "host/recording_host.h"
#include "host/loaded_library.h"
#include "host/slot_call.h"
#include "tests/support/shipped_servers.h"

namespace norv {
namespace {

using devhost::CallSlot;
using devhost::RecordingHost;
using devhost::LoadedLibrary;

using Server = test::ShippedServer;

// An out pointer's value before the call: a refused call must replace it with null.
void* const kStale = reinterpret_cast<void*>(std::uintptr_t{0x5A5A5A50});

// Runs each test once per shipped server. SetUp loads the library and binds the recording host,
// and TearDown checks that the test gave everything back, so a test must release every factory and
// object it obtained before its body ends.
class Sdk : public ::testing::TestWithParam<Server> {
 protected:
  // A failed ASSERT here skips the test body but not TearDown, which is why TearDown first checks
  // whether the library was opened.
  void SetUp() override {
    std::string error;
    library_ = LoadedLibrary::Open(GetParam().path, &error);
    ASSERT_NE(library_, nullptr) << error;
    ASSERT_EQ(library_->InitNorvCom(&host_), NORV_S_OK);
  }
  // The unload, block and report checks run while the host is still bound. Detaching comes last,
  // before the members are destroyed.
  void TearDown() override {
    if (library_ == nullptr) return;
    EXPECT_EQ(library_->CanUnloadNow(), NORV_S_OK);
    EXPECT_EQ(host_.liveBlocks(), 0u);
    EXPECT_EQ(host_.badFrees(), 0u);
    EXPECT_TRUE(host_.reports().empty());
    library_->InitNorvCom(nullptr);
  }

  // Hands the caller one reference, which the caller must release. ASSERT needs a function
  // returning void, so a failure is only recorded here and callers assert that the result is not
  // null.
  void* NewFactory() {
    void* factory = nullptr;
    EXPECT_EQ(library_->GetClassObject(GetParam().classId, IID_IClassFactory, &factory),
              NORV_S_OK);
    return factory;
  }

  // Declared before the library so that it is destroyed after it: members go in reverse order, and
  // the library holds this host's address from SetUp on.
  RecordingHost host_;
  std::unique_ptr<LoadedLibrary> library_;
};

TEST_P(Sdk, NullIdentifiersToDllGetClassObject) {
  struct Case {
    const Guid* classId;
    const Guid* iid;
    bool withOut;
  };
  const Guid* classId = &GetParam().classId;
  const Case cases[] = {
      {nullptr, &IID_IClassFactory, true},  {classId, nullptr, true},  {nullptr, nullptr, true},
      {nullptr, &IID_IClassFactory, false}, {classId, nullptr, false},
  };
  for (const Case& c : cases) {
    void* out = kStale;
    EXPECT_EQ(library_->GetClassObject(c.classId, c.iid, c.withOut ? &out : nullptr),
              NORV_E_POINTER);
    // When no out pointer was passed, the local is untouched and keeps its stale value. Otherwise
    // the refused call must have cleared it.
    EXPECT_EQ(out, c.withOut ? nullptr : kStale);
  }
  // The count runs from the host's construction, so this also requires that binding the host in
  // SetUp allocated nothing.
  EXPECT_EQ(host_.allocationCalls(), 0u);
}

TEST_P(Sdk, NullIdentifiersToTheFactory) {
  void* factory = NewFactory();
  ASSERT_NE(factory, nullptr);
  // Taken after the factory exists, so that whatever creating it cost is not charged to the
  // refused calls below.
  const std::uint64_t allocations = host_.allocationCalls();

  void* out = kStale;
  EXPECT_EQ(CallSlot<Status>(factory, &norv_IUnknownTable::QueryInterface,
                             static_cast<const Guid*>(nullptr), &out),
            NORV_E_POINTER);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(CallSlot<Status>(factory, &norv_IUnknownTable::QueryInterface,
                             static_cast<const Guid*>(nullptr), static_cast<void**>(nullptr)),
            NORV_E_POINTER);

  // With and without an outer object: the identifier is refused before the outer object matters.
  for (void* outer : {static_cast<void*>(nullptr), factory}) {
    // Made stale again on each pass, because the previous refusal left null there and the check
    // below would then pass even if the call wrote nothing.
    out = kStale;
    EXPECT_EQ(CallSlot<Status>(factory, &norv_IClassFactoryTable::CreateInstance, outer,
                               static_cast<const Guid*>(nullptr), &out),
              NORV_E_POINTER);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(CallSlot<Status>(factory, &norv_IClassFactoryTable::CreateInstance, outer,
                               static_cast<const Guid*>(nullptr), static_cast<void**>(nullptr)),
              NORV_E_POINTER);
  }
  EXPECT_EQ(host_.allocationCalls(), allocations);
  // The factory is still held at this point, so a factory reference alone must not keep the
  // library from unloading.
  EXPECT_EQ(library_->CanUnloadNow(), NORV_S_OK);
  // No reference was taken: the one from DllGetClassObject is the last.
  EXPECT_EQ(CallSlot<std::uint32_t>(factory, &norv_IUnknownTable::Release), 0u);
}

TEST_P(Sdk, NullIdentifierToTheObject) {
  void* factory = NewFactory();
  ASSERT_NE(factory, nullptr);
  void* object = nullptr;
  ASSERT_EQ(CallSlot<Status>(factory, &norv_IClassFactoryTable::CreateInstance,
                             static_cast<void*>(nullptr), &GetParam().primaryIid, &object),
            NORV_S_OK);
  // The factory goes before the object is used: the object must work without it.
  CallSlot<std::uint32_t>(factory, &norv_IUnknownTable::Release);

  void* out = kStale;
  EXPECT_EQ(CallSlot<Status>(object, &norv_IUnknownTable::QueryInterface,
                             static_cast<const Guid*>(nullptr), &out),
            NORV_E_POINTER);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(CallSlot<Status>(object, &norv_IUnknownTable::QueryInterface,
                             static_cast<const Guid*>(nullptr), static_cast<void**>(nullptr)),
            NORV_E_POINTER);
  // A result of zero shows that neither refused query added a reference to the one from creation.
  EXPECT_EQ(CallSlot<std::uint32_t>(object, &norv_IUnknownTable::Release), 0u);
}

// The C tables reach the same entries as the C++ declarations: a C host's calls through
// norv_IClassFactory and norv_IComponent create, query, answer the class code and release.
TEST_P(Sdk, CViewCallsTheSameSlots) {
  auto* factory = static_cast<norv_IClassFactory*>(NewFactory());
  ASSERT_NE(factory, nullptr);
  void* created = nullptr;
  // Calls through the C table pass the object explicitly as the first argument, where the C++ view
  // passes it as this.
  ASSERT_EQ(factory->table->CreateInstance(factory, nullptr, &GetParam().primaryIid, &created),
            NORV_S_OK);
  EXPECT_EQ(factory->table->Release(factory), 0u);

  auto* component = static_cast<norv_IComponent*>(created);
  EXPECT_EQ(component->table->GetClassCode(component), GetParam().classCode);
  void* base = nullptr;
  EXPECT_EQ(component->table->QueryInterface(component, &norv_IID_IComponentBase, &base),
            NORV_S_OK);
  // The base interface shares the object's address, so the reference this query took can be
  // released through the component pointer.
  EXPECT_EQ(base, created);
  // Creation gave one reference and the query a second, so this makes three. The two releases
  // below leave one for the C++ view to drop to zero.
  EXPECT_EQ(component->table->AddRef(component), 3u);
  EXPECT_EQ(component->table->Release(component), 2u);
  EXPECT_EQ(component->table->Release(component), 1u);
  // The C++ view of the same object answers the same.
  auto* same = static_cast<IComponent*>(created);
  EXPECT_EQ(same->GetClassCode(), GetParam().classCode);
  EXPECT_EQ(same->Release(), 0u);
}

// The server's name becomes the test's suffix, so names must be unique and hold only characters
// the test framework accepts.
INSTANTIATE_TEST_SUITE_P(Servers, Sdk, ::testing::ValuesIn(test::kShippedServers),
                         [](const auto& info) { return std::string(info.param.name); });

// The typed helpers ask with the interface's own identifier; a wrong one cannot be named.
template <class T>
concept HasInterfaceId = requires {
  InterfaceId<T>::value;
};
static_assert(HasInterfaceId<IUnknown> && HasInterfaceId<IClassFactory> &&
              HasInterfaceId<IComponentBase> && HasInterfaceId<IComponent> &&
              HasInterfaceId<IGradientBackground> && HasInterfaceId<IJointLink> &&
              HasInterfaceId<IPatchModel>);
// The concept turns a missing identifier into false instead of a compile error, so the absence
// itself can be asserted.
static_assert(!HasInterfaceId<IHostServices>);
// Compares addresses, not contents: the trait must refer to the same identifier object, not a
// copy.
static_assert(&InterfaceId<IJointLink>::value == &IID_IJointLink);

// Uses no fixture, so it repeats the binding, leak checks and detaching itself.
TEST(SdkHelpers, TypedQueryAndCreate) {
  std::string error;
  auto library = LoadedLibrary::Open(test::kShippedHinge.path, &error);
  ASSERT_NE(library, nullptr) << error;
  RecordingHost host;
  library->InitNorvCom(&host);
  void* factoryOut = nullptr;
  ASSERT_EQ(library->GetClassObject(CLSID_JointLink, IID_IClassFactory, &factoryOut), NORV_S_OK);
  auto* factory = static_cast<IClassFactory*>(factoryOut);

  IJointLink* link = nullptr;
  ASSERT_EQ(CreateInstance(factory, &link), NORV_S_OK);
  EXPECT_EQ(link->GetDegreeCount(), 1);
  // Any non-null address would do. It is never dereferenced and only shows that the failed query
  // clears it; the pointer's type selects the identifier asked for.
  IGradientBackground* wrong = reinterpret_cast<IGradientBackground*>(factory);
  EXPECT_EQ(QueryInterface(link, &wrong), NORV_E_NOINTERFACE);
  EXPECT_EQ(wrong, nullptr);
  IComponentBase* base = nullptr;
  EXPECT_EQ(QueryInterface(link, &base), NORV_S_OK);
  EXPECT_EQ(static_cast<void*>(base), static_cast<void*>(link));
  // Creation and the query made two references, so one remains for the link.
  EXPECT_EQ(base->Release(), 1u);
  IUnknown* unknown = nullptr;
  EXPECT_EQ(QueryInterface<IUnknown>(nullptr, &unknown), NORV_E_POINTER);
  // A bare null gives the template nothing to deduce the interface from, so it is named.
  EXPECT_EQ(QueryInterface<IUnknown>(link, nullptr), NORV_E_POINTER);
  // A borrowed alias without a reference of its own. The refused creation must null it, and the
  // link stays valid through its own pointer.
  IJointLink* none = link;
  EXPECT_EQ(CreateInstance<IJointLink>(nullptr, &none), NORV_E_POINTER);
  EXPECT_EQ(none, nullptr);

  EXPECT_EQ(link->Release(), 0u);
  EXPECT_EQ(factory->Release(), 0u);
  EXPECT_EQ(library->CanUnloadNow(), NORV_S_OK);
  EXPECT_EQ(host.liveBlocks(), 0u);
  // The host was declared after the library and is destroyed first, so it is detached before the
  // scope ends.
  library->InitNorvCom(nullptr);
}

}  // namespace
}  // namespace norv
