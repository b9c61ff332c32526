// One object of a class, made the way a host makes it: the server library loaded and bound to a
// host, the class factory asked for, and one object created for the class's primary interface.
// For hosts that need one working object and no checks on the way (benchmarks, demonstrations).
#pragma once

#include <memory>
#include <string>

#include <norv/component.h>

#include "host/shipped_classes.h"
#include "host/loaded_library.h"

namespace norv::devhost {

class BoundObject {
 public:
  // The object, or null with the reason in `*error` when the library cannot be loaded, does not
  // serve the class, or refuses the object. `host` must outlive the result.
  static std::unique_ptr<BoundObject> Open(const std::string& path, const ServerClass& serverClass,
                                           IHostServices* host, std::string* error);

  // Where opening stopped, for a caller that words its own errors: `message` is the reason as
  // the other Open gives it, `status` the refusing call's answer (not for kLoad).
  enum class Step { kLoad, kBind, kFactory, kCreate };
  struct Failure {
    Step step = Step::kLoad;
    Status status = NORV_S_OK;
    std::string message;
  };
  // As above; with `bindMayFail` a failed DllInitNorvCom is no reason to stop (a host that must
  // see what the library does next).
  static std::unique_ptr<BoundObject> Open(const std::string& path, const ServerClass& serverClass,
                                           IHostServices* host, bool bindMayFail, Failure* failure);
  BoundObject(const BoundObject&) = delete;
  BoundObject& operator=(const BoundObject&) = delete;
  // Releases the object and unbinds the library.
  ~BoundObject();

  void* object() const { return object_; }

 private:
  BoundObject(std::unique_ptr<LoadedLibrary> library, void* object)
      : library_(std::move(library)), object_(object) {}

  std::unique_ptr<LoadedLibrary> library_;
  void* object_;
};

}  // namespace norv::devhost
