// The three component classes the servers make, each described once: its server's name, its
// identifiers, class code and parameter block size. The tests, the benchmarks, the fuzzers and
// norvhost's class profiles take a shipped class from here.
#pragma once

#include <cstddef>
#include <cstdint>

#include <norv/hinge.h>
#include <norv/kettle.h>
#include <norv/skyfill.h>

namespace norv::devhost {

struct ServerClass {
  const char* name;       // the server library's base name: "skyfill", "hinge", "kettle"
  const char* className;  // "GradientBackground", ...
  Guid classId;
  Guid primaryIid;         // the interface CreateInstance is asked for
  std::int16_t classCode;  // GetClassCode's answer
  // Bytes of the parameter block; 0 for a class without one (GetParameterBlock answers null).
  std::size_t parameterBlockSize;
};

inline constexpr ServerClass kGradientBackground = {"skyfill",
                                                    "GradientBackground",
                                                    CLSID_GradientBackground,
                                                    IID_IGradientBackground,
                                                    kGradientBackgroundClassCode,
                                                    sizeof(BackgroundParameters)};
inline constexpr ServerClass kJointLink = {
    "hinge",        "JointLink",         CLSID_JointLink,
    IID_IJointLink, kJointLinkClassCode, sizeof(JointParameters)};
inline constexpr ServerClass kTeapotModel = {
    "kettle", "TeapotModel", CLSID_TeapotModel, IID_IPatchModel, kTeapotModelClassCode, 0};

}  // namespace norv::devhost
