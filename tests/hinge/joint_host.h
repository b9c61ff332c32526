// A host's view of the joint link server for the tests: the library loaded from its file, a
// recording host bound to it, and the joint link's operations called by slot number through the
// object's table, with every record read back as raw 32-bit integers.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>

#include <norv/hinge.h>

#include "server_files.h"
#include "tests/support/server_host.h"

namespace norv::hinge_test {

using namespace devhost::slots;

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

inline JointParameters* Block(void* link) {
  return static_cast<JointParameters*>(GetParameterBlock(link));
}

// The server loaded and bound to a recording host, with one joint link created through its factory.
class JointHost : public devhost::ServerHost {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(Open(norv::build::ServerPath("hinge"), devhost::kJointLink));
    link = devhost::CreateObject(factory, IID_IJointLink);
    ASSERT_NE(link, nullptr);
  }

  void TearDown() override {
    if (link != nullptr) {
      EXPECT_EQ(Release(link), 0u);
    }
    ServerHost::TearDown();
  }

  void Set(std::int32_t axis, std::int32_t pitch, std::int32_t value) {
    *Block(link) = JointParameters{axis, pitch, value};
  }

  void* link = nullptr;
};

}  // namespace norv::hinge_test
