// One implementation of the shared slots 0 to 9 for every component class.
//
// A component class derives from Component<Itself, PrimaryInterface> and writes only what is its
// own:
//   static constexpr Guid kClassId, kPrimaryIid;   its class and primary interface
//   static constexpr std::int16_t kClassCode;      answered by GetClassCode
//   its parameter block as its first data member, and optionally
//   void* ParameterBlock()                         the block's address (default: none)
//   void CopyStateFrom(const Self& source)         what Clone copies (default: nothing)
//   void Recompute()                               what ParametersChanged derives (default:
//   nothing)
//
// Layout as the host sees it: the table pointer, the signed 32-bit reference count, then the
// derived class's fields, so a parameter block declared first sits right after the count.
#pragma once

#include <cstdint>

#include <norv/component.h>

#include "frame/host_services.h"
#include "frame/server_entry.h"

namespace norv {

template <class Derived, class Primary>
class Component : public Primary {
 public:
  Status NORV_CALL QueryInterface(const Guid* iid, void** object) noexcept final {
    if (object == nullptr) return NORV_E_POINTER;
    *object = nullptr;
    if (iid == nullptr) return NORV_E_POINTER;
    if (IsEqualGUID(*iid, IID_IUnknown) || IsEqualGUID(*iid, Derived::kPrimaryIid) ||
        IsEqualGUID(*iid, IID_IComponent) || IsEqualGUID(*iid, IID_IComponentBase)) {
      *object = static_cast<Primary*>(this);
      AddRef();
      return NORV_S_OK;
    }
    return NORV_E_NOINTERFACE;
  }

  std::uint32_t NORV_CALL AddRef() noexcept final {
    return static_cast<std::uint32_t>(++refCount_);
  }

  std::uint32_t NORV_CALL Release() noexcept final {
    const std::int32_t count = --refCount_;
    if (count == 0) HostDelete(static_cast<Derived*>(this));
    return static_cast<std::uint32_t>(count);
  }

  Status NORV_CALL Init(IHostServices* host) noexcept final {
    BindHost(host);
    return NORV_S_OK;
  }

  IComponentBase* NORV_CALL Clone() noexcept final {
    Derived* copy = HostNew<Derived>();
    if (copy == nullptr) return nullptr;
    copy->AddRef();
    copy->CopyStateFrom(static_cast<const Derived&>(*this));
    ++objectCount;
    return copy;
  }

  std::uint32_t NORV_CALL GetStatus() noexcept final { return 0; }

  void* NORV_CALL GetParameterBlock() noexcept final {
    return static_cast<Derived*>(this)->ParameterBlock();
  }

  Status NORV_CALL ParametersChanged() noexcept final {
    static_cast<Derived*>(this)->Recompute();
    return NORV_S_OK;
  }

  Status NORV_CALL Request(std::uint32_t) noexcept final { return NORV_E_NOTIMPL; }

  std::int16_t NORV_CALL GetClassCode() noexcept final { return Derived::kClassCode; }

  // Creates a new object with its defaults and a reference count of 0 (the kServerClass hook).
  static IUnknown* Create() { return HostNew<Derived>(); }

 protected:
  Component() = default;
  Component(const Component&) = delete;
  Component& operator=(const Component&) = delete;
  // Runs at the last Release, before the memory goes back to the host.
  ~Component() { --objectCount; }

  // Defaults for classes without a parameter block or derived values.
  void* ParameterBlock() { return nullptr; }
  void CopyStateFrom(const Derived&) {}
  void Recompute() {}

 private:
  std::int32_t refCount_ = 0;
};

// Names a server library's one class to the frame. Use once, in the component's source file.
#define NORV_SERVER_CLASS(ClassName)                                                       \
  const ::norv::ServerClass kServerClass = {&ClassName::kClassId, &ClassName::kPrimaryIid, \
                                            &ClassName::Create}

}  // namespace norv
