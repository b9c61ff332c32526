// The component classes `norvhost check` may meet: those it recognises (from their profiles, in
// class_profile.h), those a user states or a server description describes, and how the tool finds
// out which class a library serves.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <norv/abi.h>

#include "host/norvhost/check/class_profile.h"
#include "host/norvhost/check/server_description.h"

namespace norv::tool {

// An identifier no server serves, as a class or as an interface.
inline constexpr Guid kUnknownIid = {
    0x6E6F7276, 0x7F7F, 0x4F00, {0x8A, 0x11, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01}};

// A class as the validator sees it. For a class it does not recognise, only what the user stated
// (its class identifier, and optionally its primary interface and class code) or what its server
// description says is known.
struct ClassDescription {
  const ClassProfile* profile = nullptr;  // null for a class the tool does not recognise
  std::string name;
  Guid classId{};
  std::optional<Guid> primaryIid;
  std::optional<std::int16_t> classCode;
  // Size of the parameter block; 0 for a class without one (GetParameterBlock answers null).
  std::optional<std::size_t> parameterBlockSize;
  // From a server description: the primary interface's name and the class's own slots.
  bool described = false;
  std::string interfaceName;
  std::vector<SlotDescription> slots;
};

// The class a server description describes; a recognised class keeps its own checks.
ClassDescription ClassFromDescription(const ServerDescription& description);

// The recognised classes, one for each profile and in the same order.
const std::vector<ClassDescription>& KnownClasses();

// What the user states about a class the validator does not recognise.
struct StatedClass {
  std::optional<Guid> classId;
  std::optional<Guid> primaryIid;
  std::optional<std::int16_t> classCode;
  friend bool operator==(const StatedClass& a, const StatedClass& b) {
    const auto same = [](const std::optional<Guid>& x, const std::optional<Guid>& y) {
      return x.has_value() == y.has_value() && (!x || IsEqualGUID(*x, *y));
    };
    return same(a.classId, b.classId) && same(a.primaryIid, b.primaryIid) &&
           a.classCode == b.classCode;
  }
};

// The classes a library may serve: the described one, else the stated one (described fully when the
// tool knows it, else named "class {GUID}"), or else every known class.
std::vector<ClassDescription> CandidateClasses(const StatedClass& stated,
                                               const std::optional<ServerDescription>& described);

// "GradientBackground, JointLink, TeapotModel": the known classes' names, for hints.
std::string KnownClassNames();

// The first candidate whose factory `ask` (DllGetClassObject for IClassFactory, made the caller's
// way, its out pointer first set to a non-null mark) does not refuse with NORV_E_FAIL, with that
// answer; `found` is null when each refused. `release` is called on any factory handed out.
struct Recognition {
  const ClassDescription* found = nullptr;
  Status status = NORV_E_FAIL;
  bool answeredNull = true;  // the out pointer came back null
};
Recognition RecogniseClass(const std::vector<ClassDescription>& candidates,
                           const std::function<Status(const Guid& classId, void** factory)>& ask,
                           const std::function<void(void* factory)>& release);

}  // namespace norv::tool
