// A test host for the skyfill server: loads the library, binds a recording host and makes
// GradientBackground objects, which the tests then drive by slot number like a C host would.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include <norv/skyfill.h>

#include "host/recording_host.h"
#include "host/server_library.h"
#include "host/slot_call.h"

namespace norv::skyfill_test {

using devhost::CallSlot;

// Slot numbers as a host writes them down.
using enum devhost::SharedSlot;
enum SkySlot : int { kEvaluateColour = devhost::kFirstOwnSlot };

inline std::uint32_t Release(void* object) { return CallSlot<std::uint32_t>(object, kRelease); }
inline void* Clone(void* object) { return CallSlot<void*>(object, kClone); }
inline Status ParametersChanged(void* object) {
  return CallSlot<Status>(object, kParametersChanged);
}
inline BackgroundParameters* Block(void* object) {
  return static_cast<BackgroundParameters*>(CallSlot<void*>(object, kGetParameterBlock));
}
inline Status Evaluate(void* object, const Point3* direction, Colour* colour) {
  return CallSlot<Status>(object, kEvaluateColour, direction, colour);
}

// The colour answered for `direction`, written over a record that starts as `before`.
inline Colour EvaluateOver(void* object, Point3 direction, const Colour& before) {
  Colour colour = before;
  EXPECT_EQ(Evaluate(object, &direction, &colour), NORV_S_OK);
  return colour;
}

// Records compared word by word, printed raw.
inline bool SameBytes(const Colour& a, const Colour& b) {
  return std::memcmp(&a, &b, sizeof(Colour)) == 0;
}
inline std::string Show(const Colour& c) {
  char text[96];
  std::snprintf(text, sizeof text, "{kind %d, 0x%08X 0x%08X 0x%08X, reserved 0x%08X}", c.kind,
                static_cast<unsigned>(c.red), static_cast<unsigned>(c.green),
                static_cast<unsigned>(c.blue), static_cast<unsigned>(c.reserved));
  return text;
}

class SkyfillHost : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    library = devhost::ServerLibrary::Open(SERVER_PATH, &error);
    ASSERT_NE(library, nullptr) << error;
    ASSERT_EQ(library->InitNorvCom(&host), NORV_S_OK);
    ASSERT_EQ(library->GetClassObject(CLSID_GradientBackground, IID_IClassFactory, &factory), NORV_S_OK);
  }
  void TearDown() override {
    if (factory != nullptr) Release(factory);
    if (library != nullptr) {
      EXPECT_EQ(library->CanUnloadNow(), NORV_S_OK);
    }
    EXPECT_EQ(host.liveBlocks(), 0u);
    EXPECT_EQ(host.badFrees(), 0u);
    EXPECT_TRUE(host.reports().empty());
  }

  // A new object with one reference, owned by the test.
  void* NewObject() {
    void* object = nullptr;
    const Guid* iid = &IID_IGradientBackground;
    EXPECT_EQ(CallSlot<Status>(factory, 3, static_cast<void*>(nullptr), iid, &object), NORV_S_OK);
    return object;
  }

  devhost::RecordingHost host;
  std::unique_ptr<devhost::ServerLibrary> library;
  void* factory = nullptr;
};

}  // namespace norv::skyfill_test
