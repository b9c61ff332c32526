// The kettle server as a host sees it: the library is loaded, and every operation is called by its
// slot number through the object's table, with reference parameters passed as addresses.
#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <norv/kettle.h>

#include "server_files.h"
#include "tests/kettle/teapot_files.h"
#include "tests/support/server_host.h"

namespace norv {
namespace {

using namespace devhost::slots;

constexpr std::size_t kRecordBytes = 212;  // the points, then four Fixed and two int16 zeros
constexpr int kPatches = 32;

static_assert(sizeof(PatchPoints) == 192 && sizeof(Point3) == 12);
static_assert(offsetof(Point3, x) == 0 && offsetof(Point3, y) == 4 && offsetof(Point3, z) == 8);

// One callback as the host received it.
struct Delivery {
  const void* address;
  PatchUserValue user;
  std::array<unsigned char, kRecordBytes> bytes;

  Point3 Point(int q) const {
    Point3 p;
    std::memcpy(&p, bytes.data() + 12 * q, sizeof p);
    return p;
  }
};

// The callbacks of the walk being recorded. A plain function cannot capture, and the user value
// must stay free for the test to choose, so the record goes through this pointer.
std::vector<Delivery>* recording = nullptr;

void NORV_CALL Record(const PatchPoints* patch, PatchUserValue user) {
  Delivery d{patch, user, {}};
  std::memcpy(d.bytes.data(), patch, kRecordBytes);
  recording->push_back(d);
}

std::vector<Delivery> Walk(void* object, PatchUserValue user, Status* status) {
  std::vector<Delivery> deliveries;
  recording = &deliveries;
  *status = ForEachPatch(object, &Record, user);
  recording = nullptr;
  return deliveries;
}

::testing::AssertionResult SamePoint(const Point3& actual, const Point3& expected) {
  if (actual.x == expected.x && actual.y == expected.y && actual.z == expected.z) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure()
         << std::hex << "got (" << actual.x << ", " << actual.y << ", " << actual.z << ") want ("
         << expected.x << ", " << expected.y << ", " << expected.z << ")";
}

// Leaves a pattern on the stack below the caller, where the walk's record is likely to land, so
// that trailing bytes the walk forgot to clear would show.
[[gnu::noinline]] void DirtyStack() {
  volatile unsigned char junk[4096];
  for (auto& b : junk) b = 0xA5;
}

class Kettle : public devhost::ServerHost {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(Open(norv::build::ServerPath("kettle"), devhost::kTeapotModel));
    object = NewObject(IID_IPatchModel);
    ASSERT_NE(object, nullptr);
  }
  void TearDown() override {
    if (object != nullptr) {
      EXPECT_EQ(Release(object), 0u);
    }
    ServerHost::TearDown();
  }

  void* NewObject(const Guid& iid) { return devhost::CreateObject(factory, iid); }

  void* object = nullptr;
};

TEST(KettleSdk, IdentifiersAndUserValueWidth) {
  const unsigned char classBytes[16] = {0x80, 0x0B, 0x64, 0xAE, 0xF5, 0x86, 0x1C, 0x10,
                                        0x8B, 0xFC, 0xF6, 0x29, 0xD5, 0x0D, 0x26, 0x2B};
  const unsigned char interfaceBytes[16] = {0xC0, 0xE1, 0x40, 0xAB, 0x02, 0x3A, 0x1C, 0x10,
                                            0x88, 0x5F, 0x04, 0x02, 0x1C, 0x00, 0x70, 0x02};
  EXPECT_EQ(std::memcmp(&CLSID_TeapotModel, classBytes, 16), 0);
  EXPECT_EQ(std::memcmp(&IID_IPatchModel, interfaceBytes, 16), 0);
  EXPECT_EQ(sizeof(PatchUserValue), sizeof(void*));
}

TEST_F(Kettle, WalkCallsBack32TimesWithOneRecordAndTheUserValue) {
  std::vector<PatchUserValue> users = {0xDEADBEEFu, 0u, 0xFFFFFFFFu};
  if constexpr (sizeof(PatchUserValue) == 8) {
    users.push_back(static_cast<PatchUserValue>(0xFEDCBA9876543210ull));
    users.push_back(static_cast<PatchUserValue>(0x8000000000000001ull));
  }
  for (const PatchUserValue user : users) {
    Status status = NORV_E_FAIL;
    const std::vector<Delivery> walk = Walk(object, user, &status);
    EXPECT_EQ(status, NORV_S_OK);
    ASSERT_EQ(walk.size(), static_cast<std::size_t>(kPatches));
    for (const Delivery& d : walk) {
      EXPECT_EQ(d.address, walk[0].address);
      EXPECT_EQ(d.user, user) << std::hex << d.user;
    }
  }
  EXPECT_EQ(host.allocationCalls(), 2u);  // the factory and the object; the walk takes none
}

// A 64-bit host hands a context pointer through the user value and gets it back whole.
struct Context {
  int calls = 0;
  const PatchPoints* first = nullptr;
};

void NORV_CALL CountInContext(const PatchPoints* patch, PatchUserValue user) {
  auto* context = reinterpret_cast<Context*>(user);
  if (context->calls++ == 0) context->first = patch;
}

TEST_F(Kettle, UserValueCarriesAContextPointer) {
  Context context;
  EXPECT_EQ(ForEachPatch(object, &CountInContext, reinterpret_cast<PatchUserValue>(&context)),
            NORV_S_OK);
  EXPECT_EQ(context.calls, kPatches);
  EXPECT_NE(context.first, nullptr);
}

// Hand-converted points: 1.4f is 1.39999997615814 (x 65536 = 91750.398), 2.4f rounds up to
// 157286.406, 1.3375f to 87654.398, 0.3f to 19660.801; -3.0, 2.25, 2.53125 and 0.0 are exact.
TEST_F(Kettle, PointsArriveConvertedInRowOrder) {
  struct Case {
    int patch, q;
    Point3 raw;
  };
  const Case cases[] = {
      {0, 0, {0x00016666, 0, 157286}},      // vertex 1 (1.4, 0.0, 2.4)
      {1, 0, {0, -91750, 157286}},          // vertex 4 (0.0, -1.4, 2.4)
      {1, 4, {0, -87654, 165888}},          // row 1, column 0: vertex 8 (0.0, -1.3375, 2.53125)
      {12, 10, {-196608, -19661, 147456}},  // row 2, column 2: vertex 131 (-3.0, -0.3, 2.25)
      {3, 3, {0x00016666, 0, 157286}},      // vertex 1 again, at the end of row 0
  };
  Status status = NORV_E_FAIL;
  const std::vector<Delivery> walk = Walk(object, 0, &status);
  ASSERT_EQ(walk.size(), static_cast<std::size_t>(kPatches));
  for (const Case& c : cases) {
    EXPECT_TRUE(SamePoint(walk[c.patch].Point(c.q), c.raw)) << "patch " << c.patch << " q " << c.q;
  }
}

TEST_F(Kettle, FirstTwoRecordsHoldTheirVertices) {
  const teapot_files::Data data = teapot_files::Load();
  const std::int32_t expected[2][16] = {
      {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16},
      {4, 17, 18, 19, 8, 20, 21, 22, 12, 23, 24, 25, 16, 26, 27, 28},
  };
  Status status = NORV_E_FAIL;
  const std::vector<Delivery> walk = Walk(object, 0, &status);
  ASSERT_EQ(walk.size(), static_cast<std::size_t>(kPatches));
  for (int p = 0; p < 2; ++p) {
    for (int q = 0; q < 16; ++q) {
      EXPECT_TRUE(SamePoint(walk[p].Point(q), teapot_files::VertexRaw(data, expected[p][q])))
          << "patch " << p << " q " << q << " vertex " << expected[p][q];
    }
  }
}

// All 512 points against the data files, converted by the test itself.
TEST_F(Kettle, EveryPointMatchesTheDataFiles) {
  const teapot_files::Data data = teapot_files::Load();
  ASSERT_EQ(data.patches.size(), static_cast<std::size_t>(kPatches));
  Status status = NORV_E_FAIL;
  const std::vector<Delivery> walk = Walk(object, 0, &status);
  ASSERT_EQ(walk.size(), static_cast<std::size_t>(kPatches));
  for (int p = 0; p < kPatches; ++p) {
    for (int q = 0; q < 16; ++q) {
      const std::int32_t n = data.patches[p][q];
      EXPECT_TRUE(SamePoint(walk[p].Point(q), teapot_files::VertexRaw(data, n)))
          << "patch " << p << " q " << q << " vertex " << n;
    }
  }
}

TEST_F(Kettle, TrailingBytesAreZeroAndWalksRepeat) {
  DirtyStack();
  Status status = NORV_E_FAIL;
  const std::vector<Delivery> first = Walk(object, 7, &status);
  DirtyStack();
  const std::vector<Delivery> second = Walk(object, 7, &status);
  ASSERT_EQ(first.size(), static_cast<std::size_t>(kPatches));
  ASSERT_EQ(second.size(), first.size());
  const std::array<unsigned char, kRecordBytes - 192> zeros{};
  for (int p = 0; p < kPatches; ++p) {
    EXPECT_EQ(std::memcmp(first[p].bytes.data() + 192, zeros.data(), zeros.size()), 0)
        << "patch " << p;
    EXPECT_EQ(first[p].bytes, second[p].bytes) << "patch " << p;
  }
  // A second object, and a clone, deliver the same geometry.
  void* other = NewObject(IID_IUnknown);
  void* clone = Clone(object);
  ASSERT_NE(other, nullptr);
  ASSERT_NE(clone, nullptr);
  for (void* o : {other, clone}) {
    const std::vector<Delivery> walk = Walk(o, 7, &status);
    ASSERT_EQ(walk.size(), first.size());
    for (int p = 0; p < kPatches; ++p) EXPECT_EQ(walk[p].bytes, first[p].bytes);
    EXPECT_EQ(Release(o), 0u);
  }
}

TEST_F(Kettle, NullCallbackWalksNothing) {
  EXPECT_EQ(ForEachPatch(object, nullptr, PatchUserValue{0xDEADBEEFu}), NORV_E_POINTER);
}

TEST_F(Kettle, ConstantSlots) {
  EXPECT_EQ(Slot10(object), 1u);
  EXPECT_EQ(Slot14(object), 0u);
  const std::uint32_t a = 0xDEADBEEF;  // arbitrary: the slots ignore them
  EXPECT_EQ(Slot12(object, a, a, a), NORV_E_NOTIMPL);
  EXPECT_EQ(Slot13(object, a), NORV_E_NOTIMPL);
  EXPECT_EQ(Slot15(object, a, a), NORV_E_NOTIMPL);
  EXPECT_EQ(Slot16(object, a, a, a, a), NORV_E_NOTIMPL);
  EXPECT_EQ(Slot17(object, a, a, a, a), NORV_E_NOTIMPL);
  EXPECT_EQ(Slot18(object, a), NORV_E_NOTIMPL);
  EXPECT_EQ(Slot19(object, a, a, a, a, a, a), NORV_E_NOTIMPL);
  // Nothing above disturbed the object.
  Status status = NORV_E_FAIL;
  EXPECT_EQ(Walk(object, 0, &status).size(), static_cast<std::size_t>(kPatches));
}

TEST_F(Kettle, SharedSlots) {
  EXPECT_EQ(GetStatus(object), 0u);
  EXPECT_EQ(GetParameterBlock(object), nullptr);
  EXPECT_EQ(ParametersChanged(object), NORV_S_OK);
  EXPECT_EQ(Request(object, std::uint32_t{5}), NORV_E_NOTIMPL);
  EXPECT_EQ(GetClassCode(object), kTeapotModelClassCode);
  EXPECT_EQ(Init(object, &host), NORV_S_OK);
  EXPECT_EQ(host.hostValueCalls(), 2u);
}

TEST_F(Kettle, QueryInterface) {
  std::uint32_t count = 1;
  for (const Guid* iid : {&IID_IUnknown, &IID_IPatchModel, &IID_IComponent, &IID_IComponentBase}) {
    void* out = nullptr;
    EXPECT_EQ(QueryInterface(object, *iid, &out), NORV_S_OK);
    EXPECT_EQ(out, object);
    ++count;
  }
  EXPECT_EQ(AddRef(object), count + 1);
  const Guid kGradientBackground = {
      0x9D2399C0, 0x3A02, 0x101C, {0x88, 0x5F, 0x04, 0x02, 0x1C, 0x00, 0x70, 0x02}};
  const Guid kJointLink = {
      0x5C9601A0, 0x3A02, 0x101C, {0x88, 0x5F, 0x04, 0x02, 0x1C, 0x00, 0x70, 0x02}};
  // The interface identifier with one byte changed, and the class identifier.
  Guid nearMiss = IID_IPatchModel;
  nearMiss.data4[7] ^= 1;
  const Guid* refused[] = {&IID_IClassFactory, &kGradientBackground, &kJointLink, &nearMiss,
                           &CLSID_TeapotModel};
  for (const Guid* iid : refused) {
    void* out = &host;
    EXPECT_EQ(QueryInterface(object, *iid, &out), NORV_E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
  }
  EXPECT_EQ(QueryInterface(object, IID_IUnknown, nullptr), NORV_E_POINTER);
  for (std::uint32_t left = count; left >= 1; --left) EXPECT_EQ(Release(object), left);
}

TEST_F(Kettle, FactoryHandsOutTheModelForItsTwoInterfaces) {
  void* unknown = NewObject(IID_IUnknown);
  ASSERT_NE(unknown, nullptr);
  EXPECT_EQ(GetClassCode(unknown), kTeapotModelClassCode);
  EXPECT_EQ(Release(unknown), 0u);
  const Guid* refused[] = {&IID_IComponent, &IID_IComponentBase, &IID_IClassFactory};
  for (const Guid* iid : refused) {
    void* out = &host;
    EXPECT_EQ(CreateInstance(factory, nullptr, *iid, &out), NORV_E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
  }
}

TEST_F(Kettle, CloneIsANewObjectAndNeedsMemory) {
  void* clone = Clone(object);
  ASSERT_NE(clone, nullptr);
  EXPECT_NE(clone, object);
  EXPECT_EQ(AddRef(clone), 2u);
  EXPECT_EQ(Release(clone), 1u);
  // The original goes first; the clone lives on and keeps the library loaded.
  EXPECT_EQ(Release(object), 0u);
  object = nullptr;
  EXPECT_EQ(library->CanUnloadNow(), NORV_S_FALSE);
  Status status = NORV_E_FAIL;
  EXPECT_EQ(Walk(clone, 1, &status).size(), static_cast<std::size_t>(kPatches));
  EXPECT_EQ(status, NORV_S_OK);

  host.RefuseAllocation(1);
  EXPECT_EQ(Clone(clone), nullptr);
  EXPECT_EQ(host.refusedAllocations(), 1u);
  EXPECT_EQ(Release(clone), 0u);
  EXPECT_EQ(library->CanUnloadNow(), NORV_S_OK);
}

}  // namespace
}  // namespace norv
