// The server-wide side of the frame: the counters, the class factory and the one class a server
// library serves. Each server library defines `kServerClass` (see NORV_SERVER_CLASS in
// frame/component_model.h); the frame knows no component.
#pragma once

#include <cstdint>

#include <norv/component.h>

namespace norv {

// Live component objects, and LockServer locks; neither counts class factories.
extern std::int32_t objectCount;
extern std::int32_t lockCount;

struct ServerClass {
  const Guid* classId;
  const Guid* primaryIid;
  // A new object in host memory with a reference count of 0, or null when the host refuses.
  IUnknown* (*create)();
};

// The one class of this server library.
extern const ServerClass kServerClass;

// The class factory handed out by DllGetClassObject. Lives in host memory; one reference field.
class ComponentFactory final : public IClassFactory {
 public:
  Status NORV_CALL QueryInterface(const Guid* iid, void** object) noexcept override;
  std::uint32_t NORV_CALL AddRef() noexcept override;
  std::uint32_t NORV_CALL Release() noexcept override;
  Status NORV_CALL CreateInstance(IUnknown* outer, const Guid* iid,
                                  void** object) noexcept override;
  Status NORV_CALL LockServer(std::int32_t lock) noexcept override;

 private:
  std::int32_t refCount_ = 0;
};

}  // namespace norv
