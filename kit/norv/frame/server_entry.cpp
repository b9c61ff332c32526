#include <norv/frame/server_entry.h>

#include <norv/host_link/host_link.h>

// Only these three symbols leave a server library (see exports.map and exports.def).
#if NORV_WINDOWS
#define NORV_EXPORT
#else
#define NORV_EXPORT __attribute__((visibility("default")))
#endif

namespace norv {

std::atomic<std::int32_t> objectCount{0};
std::atomic<std::int32_t> lockCount{0};

namespace {

// The class factory handed out by DllGetClassObject. Lives in host memory; one reference field,
// right after the table pointer as in every object.
class ComponentFactory final : public IClassFactory {
 public:
  Status NORV_CALL QueryInterface(const Guid* iid, void** object) noexcept override;
  std::uint32_t NORV_CALL AddRef() noexcept override;
  std::uint32_t NORV_CALL Release() noexcept override;
  Status NORV_CALL CreateInstance(IUnknown* outer, const Guid* iid,
                                  void** object) noexcept override;
  Status NORV_CALL LockServer(std::int32_t lock) noexcept override;

 private:
  // Same memory orders as a component's count (frame/component_model.h).
  std::atomic<std::int32_t> refCount_{0};
};

Status ComponentFactory::QueryInterface(const Guid* iid, void** object) noexcept {
  if (object == nullptr) return NORV_E_POINTER;
  *object = nullptr;
  if (iid == nullptr) return NORV_E_POINTER;
  if (!IsEqualGUID(*iid, IID_IUnknown) && !IsEqualGUID(*iid, IID_IClassFactory)) {
    return NORV_E_NOINTERFACE;
  }
  *object = static_cast<IClassFactory*>(this);
  AddRef();
  return NORV_S_OK;
}

std::uint32_t ComponentFactory::AddRef() noexcept {
  return static_cast<std::uint32_t>(refCount_.fetch_add(1, std::memory_order_relaxed) + 1);
}

std::uint32_t ComponentFactory::Release() noexcept {
  const std::int32_t count = refCount_.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (count == 0) HostDelete(this);
  return static_cast<std::uint32_t>(count);
}

Status ComponentFactory::CreateInstance(IUnknown* outer, const Guid* iid, void** object) noexcept {
  if (object == nullptr) return NORV_E_POINTER;
  *object = nullptr;
  if (iid == nullptr) return NORV_E_POINTER;
  // An outer object is accepted only for IUnknown; it is neither kept nor delegated to.
  if (outer != nullptr && !IsEqualGUID(*iid, IID_IUnknown)) return NORV_E_NOINTERFACE;
  if (!IsEqualGUID(*iid, IID_IUnknown) && !IsEqualGUID(*iid, *norv_server_class.primaryIid)) {
    return NORV_E_NOINTERFACE;
  }
  IUnknown* created = norv_server_class.create();
  if (created == nullptr) return NORV_E_OUTOFMEMORY;
  objectCount.fetch_add(1, std::memory_order_relaxed);
  // The primary interface is the same pointer as IUnknown; the query takes the first reference.
  return created->QueryInterface(norv_server_class.primaryIid, object);
}

Status ComponentFactory::LockServer(std::int32_t lock) noexcept {
  lockCount.fetch_add(lock != 0 ? 1 : -1, std::memory_order_relaxed);
  return NORV_S_OK;
}

}  // namespace
}  // namespace norv

using norv::Guid;
using norv::Status;

extern "C" NORV_EXPORT Status NORV_CALL DllCanUnloadNow() {
  return norv::objectCount.load(std::memory_order_acquire) == 0 &&
                 norv::lockCount.load(std::memory_order_acquire) == 0
             ? NORV_S_OK
             : NORV_S_FALSE;
}

extern "C" NORV_EXPORT Status NORV_CALL DllGetClassObject(const Guid* classId, const Guid* iid,
                                                          void** object) {
  if (object == nullptr) return NORV_E_POINTER;
  *object = nullptr;
  if (classId == nullptr || iid == nullptr) return NORV_E_POINTER;
  if (!norv::IsEqualGUID(*classId, *norv_server_class.classId)) return NORV_E_FAIL;
  if (!norv::IsEqualGUID(*iid, norv::IID_IUnknown) &&
      !norv::IsEqualGUID(*iid, norv::IID_IClassFactory)) {
    return NORV_E_NOINTERFACE;
  }
  auto* factory = norv::HostNew<norv::ComponentFactory>();
  if (factory == nullptr) return NORV_E_OUTOFMEMORY;
  factory->AddRef();
  *object = static_cast<norv::IClassFactory*>(factory);
  return NORV_S_OK;
}

extern "C" NORV_EXPORT Status NORV_CALL DllInitNorvCom(norv::IHostServices* host) {
  norv::BindHost(host);
  return NORV_S_OK;
}
