/*
 * Turns server names into live objects and makes the calls on them that need more than one step. A
 * name goes through LocateServer to a path, LoadedServer opens that path and binds it to the set's
 * host, and ServerSet keeps the result for the drawing code. Failures on the way become ToolError
 * with the path or the call in the text. CollectPatches and JointAt then work on the object
 * handles, without owning them.
 */
#include "host/norvhost/draw/server_set.h"

#include <norv/abi.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "host/norvhost/build_info.h"
#include "host/norvhost/check/check_report.h"
#include "host/norvhost/common/tool_error.h"
#include "host/norvhost/common/tool_executable.h"
#include "host/norvhost/check/validator.h"
#include "host/reference_answers.h"
#include "host/shipped_classes.h"

namespace norv::tool {

namespace fs = std::filesystem;

// Splits the variable by hand, one character at a time. An unset variable gives an empty list, and
// with ':' as separator "a::b" gives just "a" and "b".
std::vector<std::string> ServerPathFolders() {
#if NORV_WINDOWS
  constexpr char kSeparator = ';';
#else
  constexpr char kSeparator = ':';
#endif
  std::vector<std::string> folders;
  const char* list = std::getenv("NORV_SERVER_PATH");
  if (list == nullptr) return folders;
  std::string folder;
  for (const char* at = list;; ++at) {
    // The terminating zero counts as a separator too, so the last folder is stored before the loop
    // ends.
    if (*at == kSeparator || *at == '\0') {
      if (!folder.empty()) folders.push_back(folder);
      folder.clear();
      if (*at == '\0') break;
    } else {
      folder += *at;
    }
  }
  return folders;
}

// An explicit path is returned unchecked, so a wrong one only shows up when the library is loaded.
// The search builds its candidates in order of precedence and the first regular file wins.
std::string LocateServer(const std::string& name, const std::string& explicitPath) {
  if (!explicitPath.empty()) return explicitPath;
  const std::string file = name + kModuleSuffix;
  std::vector<fs::path> candidates;
  const fs::path tool = fs::path(ToolExecutable()).parent_path();
  // With an empty tool folder the candidates would become relative paths and be looked up in the
  // current directory.
  if (!tool.empty()) {
    candidates.push_back(tool / file);
    candidates.push_back(tool / kInstalledServerDir / file);
  }
  for (const std::string& folder : ServerPathFolders())
    candidates.push_back(fs::path(folder) / file);
  for (const fs::path& candidate : candidates) {
    // The overload with an error code does not throw: a candidate that cannot be examined counts
    // as absent and the search goes on.
    std::error_code error;
    if (fs::is_regular_file(candidate, error)) return candidate.lexically_normal().string();
  }
  throw ToolError("cannot find " + file + " beside the tool, in " + kInstalledServerDir +
                  " or on NORV_SERVER_PATH (give --" + name + " PATH)");
}

LoadedServer::LoadedServer(const std::string& path, const devhost::ServerClass& serverClass,
                           IHostServices* host) {
  using devhost::BoundObject;
  BoundObject::Failure failure;
  bound_ = BoundObject::Open(path, serverClass, host, true, &failure);
  if (bound_ != nullptr) return;
  // The factory and create steps report a status, which is put into words here together with the
  // path. The load and bind steps leave the switch and use the message that came with the failure.
  switch (failure.step) {
    case BoundObject::Step::kFactory:
      throw ToolError(path + ": does not serve class " + GuidText(serverClass.classId) +
                      " (DllGetClassObject answered " + StatusName(failure.status) + ")");
    case BoundObject::Step::kCreate:
      throw ToolError(path + ": CreateInstance answered " + StatusName(failure.status));
    case BoundObject::Step::kLoad:
    case BoundObject::Step::kBind:
      break;
  }
  throw ToolError(failure.message);
}

// Shares the lookup of the const overload; the cast only takes off the const that as_const added
// to this non-const object.
std::string& ServerSet::Paths::Of(const std::string& name) {
  return const_cast<std::string&>(std::as_const(*this).Of(name));
}

const std::string& ServerSet::Paths::Of(const std::string& name) const {
  if (name == devhost::kGradientBackground.name) return skyfill;
  if (name == devhost::kJointLink.name) return hinge;
  if (name == devhost::kTeapotModel.name) return kettle;
  throw std::invalid_argument("no server " + name);
}

// Each name is located and loaded in turn, and the first failure throws out of the constructor. A
// name listed twice is loaded twice, the second object replacing the first; servers not listed
// keep a null pointer, which their accessor hands out as a null object.
ServerSet::ServerSet(const Paths& paths, const std::vector<std::string>& which) {
  for (const std::string& name : which) {
    const auto load = [&](const devhost::ServerClass& c) {
      return std::make_unique<LoadedServer>(LocateServer(name, paths.Of(name)), c, &host_);
    };
    if (name == devhost::kGradientBackground.name) {
      // Works on a copy, so that another class identifier never reaches the shared constant.
      devhost::ServerClass sky = devhost::kGradientBackground;
      if (!paths.skyfillClass.empty()) {
        const std::optional<Guid> classId = ParseGuid(paths.skyfillClass);
        if (!classId) {
          throw UsageError("bad --skyfill-class '" + paths.skyfillClass + "': expected a GUID");
        }
        sky.classId = *classId;
      }
      sky_ = load(sky);
    } else if (name == devhost::kJointLink.name) {
      joint_ = load(devhost::kJointLink);
    } else if (name == devhost::kTeapotModel.name) {
      teapot_ = load(devhost::kTeapotModel);
    }
  }
}

// Members are destroyed in reverse order of declaration, so the loaded servers go before host_,
// whose address they were given.
ServerSet::~ServerSet() = default;

namespace {

// `user` carries the address of the vector in CollectPatches. The patch is copied into it, so
// nothing depends on the pointer after the callback returns.
void NORV_CALL KeepPatch(const PatchPoints* patch, PatchUserValue user) {
  reinterpret_cast<std::vector<PatchPoints>*>(user)->push_back(*patch);
}

}  // namespace

std::vector<PatchPoints> CollectPatches(TeapotObject model) {
  std::vector<PatchPoints> patches;
  patches.reserve(devhost::references::kTeapotPatchCount);
  const Status status = model.ForEachPatch(&KeepPatch, reinterpret_cast<PatchUserValue>(&patches));
  // Compares with NORV_S_OK exactly, so any other status, even a different success code, ends in
  // the error.
  if (status != NORV_S_OK) throw ToolError("ForEachPatch answered " + StatusName(status));
  return patches;
}

// Writes into the joint's own parameter block, so the values stay set after the call and two
// threads must not run this on one joint at the same time.
JointTransform JointAt(JointObject joint, std::int32_t axis, FixedValue pitch, FixedValue value,
                       JointTransform* derivative) {
  JointParameters* block = joint.Parameters();
  if (block == nullptr) throw ToolError("hinge answered no parameter block");
  *block = {axis, pitch, value};
  // The object is told after the block is complete and before the transform is asked for, so that
  // both results belong to the new values.
  joint.ParametersChanged();
  JointTransform transform{};
  Status status = joint.GetTransform(&transform);
  if (status != NORV_S_OK) throw ToolError("GetTransform answered " + StatusName(status));
  if (derivative != nullptr) {
    status = joint.GetTransformDerivative(1, derivative);
    if (status != NORV_S_OK)
      throw ToolError("GetTransformDerivative answered " + StatusName(status));
  }
  return transform;
}

}  // namespace norv::tool
