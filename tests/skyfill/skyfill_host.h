// A test host for the skyfill server: loads the library, binds a recording host and makes
// GradientBackground objects, which the tests then drive by slot number like a C host would.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include <norv/skyfill.h>

#include "server_files.h"
#include "tests/support/server_host.h"

namespace norv::skyfill_test {

using namespace devhost::slots;

inline BackgroundParameters* Block(void* object) {
  return static_cast<BackgroundParameters*>(GetParameterBlock(object));
}

// The colour answered for `direction`, written over a record that starts as `before`.
inline Colour EvaluateOver(void* object, Point3 direction, const Colour& before) {
  Colour colour = before;
  EXPECT_EQ(EvaluateColour(object, &direction, &colour), NORV_S_OK);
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

class SkyfillHost : public devhost::ServerHost {
 protected:
  void SetUp() override { Open(norv::build::ServerPath("skyfill"), devhost::kGradientBackground); }

  // A new object with one reference, owned by the test.
  void* NewObject() { return devhost::CreateObject(factory, IID_IGradientBackground); }
};

}  // namespace norv::skyfill_test
