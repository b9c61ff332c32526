/*
 * Loading, binding, getting the factory and creating the object run in sequence, and the first
 * refusal ends the sequence. A refusal after loading passes through one lambda that unbinds the
 * library and fills in the failure; the local owner then unloads it. On success that ownership
 * moves into the result, whose destructor undoes the steps in reverse.
 */
#include "host/bound_object.h"

#include <cstdio>
#include <utility>

#include "host/interface_calls.h"

namespace norv::devhost {

namespace {

std::string Answer(const char* operation, Status status) {
  char text[64];
  std::snprintf(text, sizeof text, "%s answered 0x%08X", operation, static_cast<unsigned>(status));
  return text;
}

}  // namespace

std::unique_ptr<BoundObject> BoundObject::Open(const std::string& path,
                                               const ServerClass& serverClass, IHostServices* host,
                                               std::string* error) {
  Failure failure;
  std::unique_ptr<BoundObject> bound = Open(path, serverClass, host, false, &failure);
  if (bound == nullptr) *error = failure.message;
  return bound;
}

std::unique_ptr<BoundObject> BoundObject::Open(const std::string& path,
                                               const ServerClass& serverClass, IHostServices* host,
                                               bool bindMayFail, Failure* failure) {
  std::unique_ptr<LoadedLibrary> library = LoadedLibrary::Open(path, &failure->message);
  if (library == nullptr) {
    failure->step = Step::kLoad;
    return nullptr;
  }
  // Unbinds while the library is still loaded, since returning null destroys its owner. NORV_S_OK
  // can arrive here with a null pointer, so the message then adds "with null" to explain the
  // refusal.
  const auto stop = [&](Step step, const char* operation, Status status) {
    library->InitNorvCom(nullptr);
    *failure = {
        step, status,
        path + ": " + Answer(operation, status) + (status == NORV_S_OK ? " with null" : "")};
    return nullptr;
  };
  Status status = library->InitNorvCom(host);
  if (status != NORV_S_OK && !bindMayFail) return stop(Step::kBind, "DllInitNorvCom", status);
  void* factory = nullptr;
  status = library->GetClassObject(serverClass.classId, IID_IClassFactory, &factory);
  if (factory == nullptr) {
    return stop(Step::kFactory, "DllGetClassObject", status);
  }
  void* object = nullptr;
  status = slots::CreateInstance(factory, nullptr, serverClass.primaryIid, &object);
  // Released before the result is checked, so success and failure both drop the factory.
  slots::Release(factory);
  if (status != NORV_S_OK || object == nullptr) {
    // An object delivered alongside a failing status still holds a reference.
    if (object != nullptr) slots::Release(object);
    return stop(Step::kCreate, "CreateInstance", status);
  }
  return std::unique_ptr<BoundObject>(new BoundObject(std::move(library), object));
}

BoundObject::~BoundObject() {
  // Release runs code inside the library, so it precedes unbinding; library_ is destroyed after
  // this body.
  slots::Release(object_);
  library_->InitNorvCom(nullptr);
}

}  // namespace norv::devhost
