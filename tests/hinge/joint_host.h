// A host's view of the joint link server for the tests: the library loaded from its file, a
// recording host bound to it, and the joint link's operations called by slot number through the
// object's table, with every record read back as raw 32-bit integers.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include <norv/hinge.h>

#include "host/recording_host.h"
#include "host/server_library.h"
#include "host/slot_call.h"

namespace norv::hinge_test {

using devhost::CallSlot;

using enum devhost::SharedSlot;
enum JointSlot : int {
  kGetDegreeCount = devhost::kFirstOwnSlot,
  kAddToDegree,
  kGetDegreeLimits,
  kGetTransform,
  kGetTransformDerivative,
};

// The twelve values of a JointTransform as raw integers: nine matrix cells row by row, then the
// translation x, y, z.
using Cells = std::array<std::int32_t, 12>;

// A record with a guard word on each side, so a write past either end shows up.
struct GuardedTransform {
  std::int32_t before;
  JointTransform transform;
  std::int32_t after;
};
static_assert(sizeof(GuardedTransform) == 56);

inline constexpr std::int32_t kSentinel = static_cast<std::int32_t>(0xA5A5A5A5u);
inline constexpr std::int32_t kOne = 0x10000;
inline constexpr std::int32_t kTwoPi = 411775;

inline GuardedTransform SentinelFilled() {
  GuardedTransform record;
  std::int32_t fill[14];
  for (std::int32_t& word : fill) word = kSentinel;
  std::memcpy(&record, fill, sizeof record);
  return record;
}

inline Cells CellsOf(const JointTransform& transform) {
  Cells cells;
  std::memcpy(cells.data(), &transform, sizeof cells);
  return cells;
}

inline bool AllSentinel(const GuardedTransform& record) {
  std::int32_t words[14];
  std::memcpy(words, &record, sizeof words);
  for (std::int32_t word : words) {
    if (word != kSentinel) return false;
  }
  return true;
}

inline Status GetTransform(void* link, JointTransform* out) {
  return CallSlot<Status>(link, kGetTransform, out);
}
inline Status GetTransformDerivative(void* link, std::int16_t degree, JointTransform* out) {
  return CallSlot<Status>(link, kGetTransformDerivative, degree, out);
}
inline Status AddToDegree(void* link, std::int16_t degree, const FixedValue* increment) {
  return CallSlot<Status>(link, kAddToDegree, degree, increment);
}
inline Status GetDegreeLimits(void* link, std::int16_t degree, FixedValue* lower,
                              FixedValue* upper) {
  return CallSlot<Status>(link, kGetDegreeLimits, degree, lower, upper);
}
inline JointParameters* Block(void* link) {
  return static_cast<JointParameters*>(CallSlot<void*>(link, kGetParameterBlock));
}
inline std::uint32_t Release(void* object) { return CallSlot<std::uint32_t>(object, kRelease); }

// The server loaded and bound to a recording host, with one joint link created through its factory.
class JointHost : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    library = devhost::ServerLibrary::Open(SERVER_PATH, &error);
    ASSERT_NE(library, nullptr) << error;
    ASSERT_EQ(library->InitNorvCom(&host), NORV_S_OK);
    ASSERT_EQ(library->GetClassObject(CLSID_JointLink, IID_IClassFactory, &factory), NORV_S_OK);
    const Guid* iid = &IID_IJointLink;
    ASSERT_EQ(CallSlot<Status>(factory, kCreateInstance, static_cast<void*>(nullptr), iid, &link),
              NORV_S_OK);
  }

  void TearDown() override {
    if (link != nullptr) {
      EXPECT_EQ(Release(link), 0u);
    }
    if (factory != nullptr) {
      EXPECT_EQ(Release(factory), 0u);
    }
    if (library != nullptr) {
      EXPECT_EQ(library->CanUnloadNow(), NORV_S_OK);
    }
    EXPECT_EQ(host.liveBlocks(), 0u);
    EXPECT_EQ(host.badFrees(), 0u);
    EXPECT_TRUE(host.reports().empty());
  }

  void Set(std::int32_t axis, std::int32_t pitch, std::int32_t value) {
    *Block(link) = JointParameters{axis, pitch, value};
  }

  devhost::RecordingHost host;
  std::unique_ptr<devhost::ServerLibrary> library;
  void* factory = nullptr;
  void* link = nullptr;
};

}  // namespace norv::hinge_test
