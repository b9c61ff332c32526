/*
 * Loads a shared library and looks up three exports, giving back an owning object, or null with
 * the reason in `error`, which must not be null. The object takes the handle before the lookups,
 * so a missing export also closes the library through the destructor.
 */
#include "host/server_library.h"

#include <dlfcn.h>
#include <sys/stat.h>

namespace norv::devhost {

namespace {

// Resolves one export into a typed function pointer; false when the symbol is missing.
template <class Function>
bool Resolve(void* handle, const char* name, Function* out) {
  void* symbol = dlsym(handle, name);
  *out = reinterpret_cast<Function>(symbol);
  return symbol != nullptr;
}

}  // namespace

std::unique_ptr<ServerLibrary> ServerLibrary::Open(const std::string& path, std::string* error) {
  struct stat info;
  if (stat(path.c_str(), &info) != 0) {
    *error = path + ": no such file";
    return nullptr;
  }
  // A path without a slash would make dlopen search the system's folders instead.
  const std::string loadPath = path.find('/') == std::string::npos ? "./" + path : path;
  // RTLD_NOW makes an unresolved function fail here instead of at its first call; RTLD_LOCAL keeps
  // the export names, which are alike in every server, out of later symbol lookups.
  void* handle = dlopen(loadPath.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    // dlerror clears its message when read, so one answer is kept and tested.
    const char* why = dlerror();
    *error = path + ": cannot be loaded: " + (why != nullptr ? why : "unknown error");
    return nullptr;
  }
  std::unique_ptr<ServerLibrary> library(new ServerLibrary());
  library->path_ = path;
  library->handle_ = handle;
  const char* missing = nullptr;
  if (!Resolve(handle, "DllCanUnloadNow", &library->canUnloadNow_))
    missing = "DllCanUnloadNow";
  else if (!Resolve(handle, "DllGetClassObject", &library->getClassObject_))
    missing = "DllGetClassObject";
  else if (!Resolve(handle, "DllInitNorvCom", &library->initNorvCom_))
    missing = "DllInitNorvCom";
  if (missing != nullptr) {
    *error = path + ": not a norv server (no export " + missing + ")";
    return nullptr;
  }
  return library;
}

ServerLibrary::~ServerLibrary() {
  if (handle_ != nullptr) dlclose(handle_);
}

}  // namespace norv::devhost
