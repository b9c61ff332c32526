// What `norvhost check` knows about each recognised component class: its identifiers, class code
// and parameter block from the shared class table, and the reference answers its own operations
// must give from the shared reference tables.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include <norv/abi.h>
#include <norv/hinge.h>
#include <norv/kettle.h>
#include <norv/skyfill.h>

#include "host/class_references.h"
#include "host/server_classes.h"

namespace norv::tool {

enum class KnownClass { kNone, kGradientBackground, kJointLink, kTeapotModel };

// A class as the validator sees it. For a class it does not recognise, only what the user stated
// (its class identifier, and optionally its primary interface and class code) is known.
struct ClassDescription {
  KnownClass known = KnownClass::kNone;
  std::string name;
  Guid classId{};
  std::optional<Guid> primaryIid;
  std::optional<std::int16_t> classCode;
  // Size of the parameter block; 0 for a class without one (GetParameterBlock answers null).
  std::optional<std::size_t> parameterBlockSize;
};

// Built from the shared description of the three classes.
inline ClassDescription Describe(KnownClass known, const devhost::ServerClass& c) {
  return {known, c.className, c.classId, c.primaryIid, c.classCode, c.parameterBlockSize};
}
inline const ClassDescription kKnownClasses[] = {
    Describe(KnownClass::kGradientBackground, devhost::kGradientBackground),
    Describe(KnownClass::kJointLink, devhost::kJointLink),
    Describe(KnownClass::kTeapotModel, devhost::kTeapotModel),
};

// The reference tables, shared with the tests and fuzzers.
using namespace devhost::references;

}  // namespace norv::tool
