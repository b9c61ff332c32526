// One implementation of the shared slots 0 to 9 for every component class.
//
// A component class derives from Component<Itself, PrimaryInterface, Block>, where Block is its
// parameter block's record or NoParameterBlock, and states everything that is its own; nothing has
// a default, so a hook that is missing or misspelt stops the build with a message naming it (see
// CheckClass below):
//   static constexpr Guid kClassId, kPrimaryIid;  its class and primary interface
//   static constexpr std::int16_t kClassCode;     answered by GetClassCode
//   void CopyStateFrom(const Itself& source)      what Clone copies beyond the block
//   void Recompute()                              what ParametersChanged derives
// (the last two may be empty, but are written).
// A class with a block hands its defaults to the base's constructor and reads and writes the block
// through Parameters().
//
// Layout as the host sees it: the table pointer, the signed 32-bit reference count, then the block.
// The count and the block are members of this base, next to each other, so the block's place
// follows from the platform's C layout alone and never from how a compiler packs a derived class's
// fields into a base's tail padding. The class checks the offsets on each real component class.
//
// Threads: AddRef, Release, QueryInterface, Init, Clone, GetStatus, GetParameterBlock, Request and
// GetClassCode may run on any thread at the same time as each other and as the reading operations;
// ParametersChanged writes the object and needs the object to itself.
#pragma once

#include <atomic>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include <norv/component.h>

#include <norv/frame/server_entry.h>
#include <norv/host_link/host_link.h>

namespace norv {

// The explicit choice of a component class without a parameter block: GetParameterBlock answers
// null and the object ends with its reference count.
struct NoParameterBlock {};

// The table pointer and the reference count, then the block; a standard-layout record, so that the
// block's offset inside it is what a C compiler gives.
template <class Block>
struct ObjectFront {
  std::atomic<std::int32_t> refCount{0};
  Block block;
};
template <>
struct ObjectFront<NoParameterBlock> {
  std::atomic<std::int32_t> refCount{0};
};

// What a component class must state, one requirement per hook, so that a hook that is missing,
// misspelt or of the wrong signature is named by the frame's own message (CheckClass below).
template <class C>
concept StatesClassId = requires {
  { C::kClassId } -> std::same_as<const Guid&>;
};
template <class C>
concept StatesPrimaryIid = requires {
  { C::kPrimaryIid } -> std::same_as<const Guid&>;
};
template <class C>
concept StatesClassCode = requires {
  { C::kClassCode } -> std::same_as<const std::int16_t&>;
};
template <class C>
concept StatesCopyStateFrom = requires(C& object, const C& source) {
  { object.CopyStateFrom(source) } -> std::same_as<void>;
};
template <class C>
concept StatesRecompute = requires(C& object) {
  { object.Recompute() } -> std::same_as<void>;
};

template <class Derived, class Primary, class Block>
class Component : public Primary {
  static constexpr bool kHasBlock = !std::is_same_v<Block, NoParameterBlock>;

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

  // A new reference comes from one the caller already holds, which keeps the object alive: the
  // increment publishes nothing and may be relaxed.
  std::uint32_t NORV_CALL AddRef() noexcept final {
    return static_cast<std::uint32_t>(front_.refCount.fetch_add(1, std::memory_order_relaxed) + 1);
  }

  // Release orders this thread's use of the object before the count drops (release); the thread
  // that takes it to 0 sees every other thread's use before it destroys the object (acquire).
  std::uint32_t NORV_CALL Release() noexcept final {
    const std::int32_t count = front_.refCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (count == 0) {
      HostDelete(static_cast<Derived*>(this));
      objectCount.fetch_sub(1, std::memory_order_release);
    }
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
    if constexpr (kHasBlock) copy->front_.block = front_.block;
    copy->CopyStateFrom(static_cast<const Derived&>(*this));
    objectCount.fetch_add(1, std::memory_order_relaxed);
    return copy;
  }

  std::uint32_t NORV_CALL GetStatus() noexcept final { return 0; }

  void* NORV_CALL GetParameterBlock() noexcept final {
    if constexpr (kHasBlock) {
      return &front_.block;
    } else {
      return nullptr;
    }
  }

  Status NORV_CALL ParametersChanged() noexcept final {
    static_cast<Derived*>(this)->Recompute();
    return NORV_S_OK;
  }

  Status NORV_CALL Request(std::uint32_t) noexcept final { return NORV_E_NOTIMPL; }

  std::int16_t NORV_CALL GetClassCode() noexcept final { return Derived::kClassCode; }

  // Creates a new object with its defaults and a reference count of 0 (the server class's hook).
  static IUnknown* Create() { return HostNew<Derived>(); }

  // The host sees the block right after the table pointer and the 32-bit count. offsetof on a class
  // with virtual functions is conditionally supported: the compilers we build with support it for
  // classes without virtual bases (and must refuse to compile it otherwise), so a wrong offset
  // cannot pass silently. Evaluated on the complete derived class from its constructor.
  static constexpr bool HasHostLayout() {
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
#endif
    constexpr std::size_t kFront = offsetof(Derived, front_);
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
    if constexpr (kHasBlock) {
      static_assert(std::is_standard_layout_v<ObjectFront<Block>>);
      if (offsetof(ObjectFront<Block>, block) != sizeof(std::int32_t)) return false;
    }
    return kFront == sizeof(void*);
  }

 protected:
  // A class without a block has nothing to hand the base; a class with one gives its defaults.
  Component() requires(!kHasBlock) { CheckClass(); }
  explicit Component(const Block& defaults) requires kHasBlock : front_{{0}, defaults} {
    CheckClass();
  }
  Component(const Component&) = delete;
  Component& operator=(const Component&) = delete;
  ~Component() = default;

  Block& Parameters() noexcept requires kHasBlock { return front_.block; }
  const Block& Parameters() const noexcept requires kHasBlock { return front_.block; }

 private:
  static constexpr void CheckClass() {
    static_assert(StatesClassId<Derived>,
                  "a component class states kClassId: static constexpr Guid kClassId, its class");
    static_assert(StatesPrimaryIid<Derived>,
                  "a component class states kPrimaryIid: static constexpr Guid kPrimaryIid, the "
                  "interface CreateInstance answers");
    static_assert(StatesClassCode<Derived>,
                  "a component class states kClassCode: static constexpr std::int16_t kClassCode, "
                  "GetClassCode's answer");
    static_assert(StatesCopyStateFrom<Derived>,
                  "a component class states CopyStateFrom: void CopyStateFrom(const Derived&), "
                  "what Clone copies beyond the block (may be empty, but is written)");
    static_assert(StatesRecompute<Derived>,
                  "a component class states Recompute: void Recompute(), what ParametersChanged "
                  "derives from the block (may be empty, but is written)");
    static_assert(HasHostLayout(),
                  "the parameter block must follow the table pointer and the reference count");
  }

  ObjectFront<Block> front_;
};

}  // namespace norv

// Names a server library's one class to the frame. Use once, in the component's source file, at any
// namespace scope.
#define NORV_SERVER_CLASS(ClassName)                               \
  extern "C" const ::norv::ClassRegistration norv_server_class = { \
      &ClassName::kClassId, &ClassName::kPrimaryIid, &ClassName::Create}
