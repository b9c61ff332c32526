// A host's one working object: made through the whole conversation, or refused with the reason, and
// nothing left in the host either way.
#include <gtest/gtest.h>

#include <string>

#include "host/bound_object.h"
#include "host/interface_calls.h"
#include "host/recording_host.h"
#include "server_files.h"

namespace norv::devhost {
namespace {

TEST(BoundObject, MakesOneObjectAndLeavesNothingBehind) {
  RecordingHost host;
  {
    std::string error;
    const auto bound =
        BoundObject::Open(norv::build::ServerPath("skyfill"), kGradientBackground, &host, &error);
    ASSERT_NE(bound, nullptr) << error;
    EXPECT_EQ(slots::GetClassCode(bound->object()), kGradientBackground.classCode);
    EXPECT_EQ(host.liveBlocks(), 1u);  // the factory is released at once
  }
  EXPECT_EQ(host.liveBlocks(), 0u);
  EXPECT_EQ(host.badFrees(), 0u);
  EXPECT_TRUE(host.reports().empty());
}

TEST(BoundObject, RefusalsGiveTheReason) {
  RecordingHost host;
  std::string error;
  EXPECT_EQ(BoundObject::Open(norv::build::ServerPath("skyfill"), kJointLink, &host, &error),
            nullptr);
  EXPECT_EQ(error, std::string(norv::build::ServerPath("skyfill")) +
                       ": DllGetClassObject answered 0x80004005");

  error.clear();
  host.RefuseAllocation(2);  // the factory is the first block, the object the second
  EXPECT_EQ(
      BoundObject::Open(norv::build::ServerPath("skyfill"), kGradientBackground, &host, &error),
      nullptr);
  EXPECT_EQ(error, std::string(norv::build::ServerPath("skyfill")) +
                       ": CreateInstance answered 0x8007000E");

  error.clear();
  EXPECT_EQ(BoundObject::Open("no such library", kGradientBackground, &host, &error), nullptr);
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(host.liveBlocks(), 0u);
  EXPECT_EQ(host.badFrees(), 0u);
}

}  // namespace
}  // namespace norv::devhost
