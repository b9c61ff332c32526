// The three servers as the drawing commands use them: each library found (explicit path, beside
// the tool, in the installation's library folder, or on NORV_SERVER_PATH), loaded, bound to one
// host, and one object of its class created.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <norv/hinge.h>
#include <norv/kettle.h>
#include <norv/skyfill.h>

#include "host/bound_object.h"
#include "host/recording_host.h"
#include "host/loaded_library.h"
#include "host/interface_calls.h"

namespace norv::tool {

// The path of server `name` ("skyfill", "hinge" or "kettle"): `explicitPath` when it is not empty;
// otherwise the first NAME.so (NAME.dll) that exists in the tool's own folder, then in the
// installation's library folder relative to it (../lib/norv/), then in each folder of the
// environment variable NORV_SERVER_PATH in order (separated by ':', on Windows by ';'). No path of
// the build the tool came from is ever tried. Throws ToolError when none exists.
std::string LocateServer(const std::string& name, const std::string& explicitPath);

// The folders of NORV_SERVER_PATH in order, empty entries left out.
std::vector<std::string> ServerPathFolders();

// The objects the drawing commands use, called by slot number through each object's table, as a
// C host calls them.
struct SkyObject {
  void* object = nullptr;
  BackgroundParameters* Parameters() const {
    return static_cast<BackgroundParameters*>(devhost::slots::GetParameterBlock(object));
  }
  Status ParametersChanged() const { return devhost::slots::ParametersChanged(object); }
  Status EvaluateColour(const Point3* direction, Colour* colour) const {
    return devhost::slots::EvaluateColour(object, direction, colour);
  }
};

struct JointObject {
  void* object = nullptr;
  JointParameters* Parameters() const {
    return static_cast<JointParameters*>(devhost::slots::GetParameterBlock(object));
  }
  Status ParametersChanged() const { return devhost::slots::ParametersChanged(object); }
  Status GetTransform(JointTransform* transform) const {
    return devhost::slots::GetTransform(object, transform);
  }
  Status GetTransformDerivative(std::int16_t degree, JointTransform* transform) const {
    return devhost::slots::GetTransformDerivative(object, degree, transform);
  }
};

struct TeapotObject {
  void* object = nullptr;
  Status ForEachPatch(PatchCallback callback, PatchUserValue user) const {
    return devhost::slots::ForEachPatch(object, callback, user);
  }
};

// One server library bound to `host`, with one object of its class asked for its primary
// interface. Releases the object and unbinds the library when it goes away. A library whose
// DllInitNorvCom fails is still asked for its object: whether it then has one is the test. Throws
// ToolError naming the path and the refusing call.
class LoadedServer {
 public:
  LoadedServer(const std::string& path, const devhost::ServerClass& serverClass,
               IHostServices* host);

  void* object() const { return bound_->object(); }

 private:
  std::unique_ptr<devhost::BoundObject> bound_;
};

// Loads and binds one server of each kind to one host, as an application does. The objects may be
// read from several threads at once (the recording host is thread-safe); writes stay on one thread.
class ServerSet {
 public:
  struct Paths {
    std::string skyfill, hinge, kettle;  // empty: located
    // The class the sky library serves in place of GradientBackground, as a GUID text (empty:
    // GradientBackground): any class whose primary interface is IGradientBackground.
    std::string skyfillClass;
    // The path given for server `name` ("skyfill", "hinge" or "kettle").
    std::string& Of(const std::string& name);
    const std::string& Of(const std::string& name) const;
  };
  // Only the servers named in `which` ("skyfill", "hinge", "kettle") are loaded.
  ServerSet(const Paths& paths, const std::vector<std::string>& which);
  ~ServerSet();

  SkyObject sky() const { return {sky_ ? sky_->object() : nullptr}; }
  JointObject joint() const { return {joint_ ? joint_->object() : nullptr}; }
  TeapotObject teapot() const { return {teapot_ ? teapot_->object() : nullptr}; }

 private:
  devhost::RecordingHost host_;
  std::unique_ptr<LoadedServer> sky_, joint_, teapot_;
};

// The teapot's patches (references::kTeapotPatchCount) as ForEachPatch hands them out. Throws
// ToolError when it answers a failure.
std::vector<PatchPoints> CollectPatches(TeapotObject model);

// Sets the joint's parameters (`axis` 1 to 3 for x, y, z, its pitch and joint value) and answers
// its transform, and its derivative in `derivative` when that is not null. Throws ToolError when
// the joint has no parameter block or answers a failure.
JointTransform JointAt(JointObject joint, std::int32_t axis, FixedValue pitch, FixedValue value,
                       JointTransform* derivative = nullptr);

}  // namespace norv::tool
