// Opening a server library by path, as a host does: load it, resolve the three entry points, and
// unload it when the object goes away.
#pragma once

#include <memory>
#include <string>

#include <norv/component.h>

namespace norv::devhost {

class LoadedLibrary {
 public:
  // Loads `path` and resolves its exports. On failure answers null and sets `error` to one line
  // naming the file and what is wrong (missing, not loadable, not a norv server).
  static std::unique_ptr<LoadedLibrary> Open(const std::string& path, std::string* error);

  LoadedLibrary(const LoadedLibrary&) = delete;
  LoadedLibrary& operator=(const LoadedLibrary&) = delete;
  ~LoadedLibrary();  // unloads the library

  const std::string& path() const { return path_; }

  Status CanUnloadNow() const { return canUnloadNow_(); }
  Status GetClassObject(const Guid& classId, const Guid& iid, void** object) const {
    return getClassObject_(&classId, &iid, object);
  }
  // The export itself, identifiers by pointer (either may be null).
  Status GetClassObject(const Guid* classId, const Guid* iid, void** object) const {
    return getClassObject_(classId, iid, object);
  }
  Status InitNorvCom(IHostServices* host) const { return initNorvCom_(host); }
  // The address of export `ordinal` (1 DllCanUnloadNow, 2 DllGetClassObject, 3 DllInitNorvCom),
  // for a caller that makes the call its own way; null for another ordinal.
  const void* EntryPoint(int ordinal) const {
    switch (ordinal) {
      case NORV_DLL_CAN_UNLOAD_NOW_ORDINAL:
        return reinterpret_cast<const void*>(canUnloadNow_);
      case NORV_DLL_GET_CLASS_OBJECT_ORDINAL:
        return reinterpret_cast<const void*>(getClassObject_);
      case NORV_DLL_INIT_NORV_COM_ORDINAL:
        return reinterpret_cast<const void*>(initNorvCom_);
      default:
        return nullptr;
    }
  }

 private:
  LoadedLibrary() = default;

  std::string path_;
  void* handle_ = nullptr;
  DllCanUnloadNowFunction canUnloadNow_ = nullptr;
  DllGetClassObjectFunction getClassObject_ = nullptr;
  DllInitNorvComFunction initNorvCom_ = nullptr;
};

}  // namespace norv::devhost
