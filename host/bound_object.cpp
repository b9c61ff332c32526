#include "host/bound_object.h"

#include <cstdio>
#include <utility>

#include "host/server_slots.h"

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
  std::unique_ptr<ServerLibrary> library = ServerLibrary::Open(path, error);
  if (library == nullptr) return nullptr;
  Status status = library->InitNorvCom(host);
  void* factory = nullptr;
  if (status == NORV_S_OK) {
    status = library->GetClassObject(serverClass.classId, IID_IClassFactory, &factory);
    if (status != NORV_S_OK) *error = path + ": " + Answer("DllGetClassObject", status);
  } else {
    *error = path + ": " + Answer("DllInitNorvCom", status);
  }
  if (factory == nullptr) {
    library->InitNorvCom(nullptr);
    return nullptr;
  }
  void* object = nullptr;
  status = slots::CreateInstance(factory, nullptr, serverClass.primaryIid, &object);
  slots::Release(factory);
  if (status != NORV_S_OK || object == nullptr) {
    *error = path + ": " + Answer("CreateInstance", status);
    library->InitNorvCom(nullptr);
    return nullptr;
  }
  return std::unique_ptr<BoundObject>(new BoundObject(std::move(library), object));
}

BoundObject::~BoundObject() {
  slots::Release(object_);
  library_->InitNorvCom(nullptr);
}

}  // namespace norv::devhost
