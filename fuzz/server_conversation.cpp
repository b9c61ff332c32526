/*
 * Plays a host that makes calls chosen by the fuzzer's bytes and keeps a model beside the library:
 * the handles held with their reference counts, the lock balance and the number of bindings. Each
 * action predicts the answer from the model, makes the call, updates the model and lets CheckState
 * compare the totals. The constructor expects an unbound library and binds it, Step performs one
 * action, and Finish must come last, since it releases everything and unbinds for the next
 * conversation. The first mismatch ends the process through Fail.
 */
#include "fuzz/server_conversation.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <norv/hinge.h>
#include <norv/kettle.h>
#include <norv/skyfill.h>

#include "host/interface_calls.h"

namespace norv::fuzz {

namespace slots = devhost::slots;

namespace {

// Slot numbers as a host writes them down.

// Live handles are capped so that a long input cannot grow the conversation without bound.
constexpr std::size_t kMaxHandles = 48;

// The list mixes the identifiers of all three servers with unserved ones, so a server is often
// asked for something that is well formed but not its own.
constexpr Guid kKnownGuids[] = {
    IID_IUnknown,          IID_IClassFactory,        IID_IComponentBase,
    IID_IComponent,        IID_IGradientBackground,  IID_IJointLink,
    IID_IPatchModel,       CLSID_GradientBackground, CLSID_JointLink,
    CLSID_TeapotModel,     GUID_SkyfillUnserved0,    GUID_SkyfillUnserved1,
    GUID_SkyfillUnserved2,
};

bool Is(const Guid& a, const Guid& b) { return IsEqualGUID(a, b); }

// A pointer the server must overwrite with null on failure.
void* Sentinel() { return reinterpret_cast<void*>(std::uintptr_t{0x5EED}); }

}  // namespace

FuzzedConversation::FuzzedConversation(const devhost::LoadedLibrary& library,
                                       const ServerTraits& traits)
    : library_(library), traits_(traits) {
  // Fail prints this text, so it is set before the checks it describes.
  action_ = "fresh library";
  Expect("DllCanUnloadNow", library_.CanUnloadNow(), NORV_S_OK);
  void* out = Sentinel();
  // Unbound (as every earlier conversation leaves it): nothing can be allocated.
  Expect("DllGetClassObject unbound",
         library_.GetClassObject(traits_.classId, IID_IClassFactory, &out), NORV_E_OUTOFMEMORY);
  // The sentinel is not null, so a server that forgets to clear the out pointer is caught here.
  Expect("DllGetClassObject unbound out", out, static_cast<void*>(nullptr));
  Expect("DllInitNorvCom", library_.InitNorvCom(&host_), NORV_S_OK);
  // A binding to a host is expected to cost one GetHostValue call, which CheckState compares with
  // this count.
  ++bindings_;
  CheckState("DllInitNorvCom");
}

void FuzzedConversation::Fail(const std::string& what, const std::string& got,
                              const std::string& want) const {
  std::fprintf(stderr, "\n%s server, during %s:\n", traits_.name, action_);
  // The qualified name is needed because the member function hides the free one, which does not
  // return.
  norv::fuzz::Fail(what.c_str(), "", got, want);
}

// Bytes below 0xC0 take a known identifier, 0xC0 to 0xDF a near miss, and the rest sixteen raw
// bytes. An exhausted input reads 0 and so gives IID_IUnknown.
Guid FuzzedConversation::PickGuid(ByteReader& in) const {
  const std::uint8_t choice = in.U8();
  Guid guid;
  if (choice < 0xC0) return kKnownGuids[choice % std::size(kKnownGuids)];
  if (choice < 0xE0) {  // one byte off this server's class or primary interface
    guid = (choice & 1) != 0 ? traits_.classId : traits_.primaryIid;
    auto* bytes = reinterpret_cast<std::uint8_t*>(&guid);
    // Setting the low bit keeps the mask from being zero, so exactly one byte always differs. The
    // right side of an assignment is evaluated first, so the mask is read before the index.
    bytes[in.U8() % sizeof guid] ^= static_cast<std::uint8_t>(in.U8() | 1);
    return guid;
  }
  in.Bytes(&guid, sizeof guid);
  return guid;
}

// Picks among the handles of one kind in their stored order: with three factories, a byte of 7
// gives 7 % 3 = 1, the second. Returns null, without using a byte, if there are none. The pointer
// refers into handles_, so it must not be used after Adopt or after a ReleaseOnce that erases.
FuzzedConversation::Handle* FuzzedConversation::PickHandle(ByteReader& in, bool factory) {
  std::size_t candidates = 0;
  for (const Handle& h : handles_) candidates += h.factory == factory ? 1 : 0;
  if (candidates == 0) return nullptr;
  std::size_t pick = in.U8() % candidates;
  for (Handle& h : handles_) {
    if (h.factory != factory) continue;
    if (pick-- == 0) return &h;
  }
  return nullptr;
}

// The model of QueryInterface. Factories answer two interfaces and objects four; everything else
// must be refused.
bool FuzzedConversation::Answers(const Handle& handle, const Guid& iid) const {
  if (handle.factory) return Is(iid, IID_IUnknown) || Is(iid, IID_IClassFactory);
  return Is(iid, IID_IUnknown) || Is(iid, traits_.primaryIid) || Is(iid, IID_IComponent) ||
         Is(iid, IID_IComponentBase);
}

// Records a successful creation with one reference. The new pointer is compared with the handles
// still held only, so a freed address may come back.
void FuzzedConversation::Adopt(void* pointer, bool factory) {
  for (const Handle& h : handles_) Expect("a new object is distinct", h.pointer == pointer, false);
  Expect("a new object lives in a block of the host", host_.IsLive(pointer), true);
  handles_.push_back({pointer, factory, 1});
}

void FuzzedConversation::ReleaseOnce(std::size_t index) {
  Handle& h = handles_[index];
  const std::uint32_t count = slots::Release(h.pointer);
  Expect("Release answers the count after it", count, h.references - 1);
  // The server's answer is checked before the model's count moves. At zero the block must be gone
  // from the host, and the erase then ends the life of `h`.
  if (--h.references == 0) {
    Expect("the last Release frees the block", host_.IsLive(h.pointer), false);
    handles_.erase(handles_.begin() + static_cast<std::ptrdiff_t>(index));
  }
}

// Holds only between actions, when the model has caught up with the call. Each handle, factory or
// object, stands for one live block, and no report may be pending.
void FuzzedConversation::CheckState(const char* action) {
  action_ = action;
  Expect("live blocks", host_.liveBlocks(), handles_.size());
  Expect("bad frees", host_.badFrees(), std::uint64_t{0});
  Expect("reports", host_.reports().size(), std::size_t{0});
  Expect("calls of unused host slots", host_.unexpectedCalls(), std::uint64_t{0});
  Expect("GetHostValue calls", host_.hostValueCalls(), bindings_);
  bool objects = false;
  for (const Handle& h : handles_) objects = objects || !h.factory;
  // A factory alone does not keep the library loaded. Objects do, and so does a lock balance other
  // than zero, negative ones included.
  Expect("DllCanUnloadNow", library_.CanUnloadNow(),
         objects || locks_ != 0 ? NORV_S_FALSE : NORV_S_OK);
}

void FuzzedConversation::Step(ByteReader& in) {
  const std::uint64_t allocations = host_.allocationCalls();
  switch (in.U8() % 14) {
    case 0:
      return GetClassObject(in);
    case 1:
      return QueryInterface(in);
    case 2:
      return AddRef(in);
    case 3:
      return Release(in);
    case 4:
      return CreateInstance(in);
    case 5:
      return LockServer(in);
    case 6:
      return Clone(in);
    case 7:
      return SharedSlots(in);
    case 8:
      return WriteBlock(in);
    case 9:
    case 10:
      // Own slots take two of the fourteen choices. Their allocation count is compared with the
      // one taken at the top of Step.
      OwnSlot(in);
      Expect("own slots allocate nothing", host_.allocationCalls(), allocations);
      return;
    case 11:
      return Rebind(in);
    case 12:
      return UnboundWindow(in);
    default:
      action_ = "refusing the next allocation";
      // Nothing is checked yet. The refusal shows at a later allocating action, which learns of it
      // from RefusedSinceLastAsked.
      host_.RefuseAllocation(1);
      return;
  }
}

void FuzzedConversation::GetClassObject(ByteReader& in) {
  if (handles_.size() >= kMaxHandles) return;
  const Guid classId = PickGuid(in), iid = PickGuid(in);
  const bool nullOut = in.U8() % 8 == 0;
  action_ = "DllGetClassObject";
  // The tests run in order of precedence: a null out pointer hides a wrong class, and a wrong
  // class hides a wrong interface.
  Status want = NORV_S_OK;
  bool allocates = false;
  if (nullOut) {
    want = NORV_E_POINTER;
  } else if (!Is(classId, traits_.classId)) {
    want = NORV_E_FAIL;
  } else if (!Is(iid, IID_IUnknown) && !Is(iid, IID_IClassFactory)) {
    want = NORV_E_NOINTERFACE;
  } else {
    allocates = true;
  }
  const std::uint64_t before = host_.allocationCalls();
  void* out = Sentinel();
  const Status got = library_.GetClassObject(classId, iid, nullOut ? nullptr : &out);
  // A refusal can only matter if the arguments were good enough to reach the allocation, so the
  // host is not asked otherwise.
  if (allocates && host_.RefusedSinceLastAsked()) want = NORV_E_OUTOFMEMORY;
  Expect("DllGetClassObject", got, want);
  // A call refused for its arguments must not try to allocate, while a good one tries exactly
  // once, even if the host then refuses.
  Expect("allocation attempts", host_.allocationCalls() - before, std::uint64_t{allocates});
  if (want == NORV_S_OK) {
    Adopt(out, true);
  } else if (!nullOut) {
    Expect("out pointer on failure", out, static_cast<void*>(nullptr));
  }
  CheckState("DllGetClassObject");
}

void FuzzedConversation::QueryInterface(ByteReader& in) {
  Handle* h = PickHandle(in, in.Bool());
  if (h == nullptr) return;
  const Guid iid = PickGuid(in);
  const bool nullOut = in.U8() % 8 == 0;
  action_ = "QueryInterface";
  // A null out pointer is reported ahead of an unknown interface.
  const Status want = nullOut ? NORV_E_POINTER : Answers(*h, iid) ? NORV_S_OK : NORV_E_NOINTERFACE;
  void* out = Sentinel();
  Expect("QueryInterface", slots::QueryInterface(h->pointer, iid, nullOut ? nullptr : &out), want);
  if (want == NORV_S_OK) {
    // An object has one address for all its interfaces, so a successful query returns the pointer
    // it was made on and adds a reference to it.
    Expect("QueryInterface out", out, h->pointer);
    ++h->references;
  } else if (!nullOut) {
    Expect("QueryInterface out on failure", out, static_cast<void*>(nullptr));
  }
  CheckState("QueryInterface");
}

void FuzzedConversation::AddRef(ByteReader& in) {
  Handle* h = PickHandle(in, in.Bool());
  if (h == nullptr) return;
  action_ = "AddRef";
  Expect("AddRef answers the count after it", slots::AddRef(h->pointer), h->references + 1);
  ++h->references;
  CheckState("AddRef");
}

void FuzzedConversation::Release(ByteReader& in) {
  Handle* h = PickHandle(in, in.Bool());
  if (h == nullptr) return;
  action_ = "Release";
  // ReleaseOnce may erase the entry, so it takes an index rather than a pointer into the vector.
  ReleaseOnce(static_cast<std::size_t>(h - handles_.data()));
  CheckState("Release");
}

void FuzzedConversation::CreateInstance(ByteReader& in) {
  Handle* factory = PickHandle(in, true);
  if (factory == nullptr || handles_.size() >= kMaxHandles) return;
  const bool withOuter = in.U8() % 4 == 0;
  const Guid iid = PickGuid(in);
  const bool nullOut = in.U8() % 8 == 0;
  action_ = "CreateInstance";
  // Any non-null outer object: it is never called.
  IUnknown* outer = withOuter ? reinterpret_cast<IUnknown*>(&host_) : nullptr;
  // Creation accepts less than QueryInterface does: IID_IComponent is refused here although a
  // finished object answers it. With an outer object only IID_IUnknown passes.
  Status want = NORV_S_OK;
  bool allocates = false;
  if (nullOut) {
    want = NORV_E_POINTER;
  } else if (withOuter && !Is(iid, IID_IUnknown)) {
    want = NORV_E_NOINTERFACE;
  } else if (!Is(iid, IID_IUnknown) && !Is(iid, traits_.primaryIid)) {
    want = NORV_E_NOINTERFACE;
  } else {
    allocates = true;
  }
  const std::uint64_t before = host_.allocationCalls();
  void* out = Sentinel();
  const Status got = slots::CreateInstance(factory->pointer, outer, iid, nullOut ? nullptr : &out);
  if (allocates && host_.RefusedSinceLastAsked()) want = NORV_E_OUTOFMEMORY;
  Expect("CreateInstance", got, want);
  Expect("allocation attempts", host_.allocationCalls() - before, std::uint64_t{allocates});
  if (want == NORV_S_OK) {
    Adopt(out, false);
  } else if (!nullOut) {
    Expect("CreateInstance out on failure", out, static_cast<void*>(nullptr));
  }
  CheckState("CreateInstance");
}

void FuzzedConversation::LockServer(ByteReader& in) {
  Handle* factory = PickHandle(in, true);
  if (factory == nullptr) return;
  const std::uint8_t choice = in.U8();
  // Remainder 0 unlocks, 1 locks and 2 passes an arbitrary 32-bit flag, which may itself be zero.
  const std::int32_t flag = choice % 3 == 0 ? 0 : choice % 3 == 1 ? 1 : in.I32();
  action_ = "LockServer";
  Expect("LockServer", slots::LockServer(factory->pointer, flag), NORV_S_OK);
  // A nonzero flag counts as one lock whatever its value, so 5 adds 1. The balance may drop below
  // zero, and the model follows it there.
  locks_ += flag != 0 ? 1 : -1;
  CheckState("LockServer");
}

void FuzzedConversation::Clone(ByteReader& in) {
  Handle* source = PickHandle(in, false);
  if (source == nullptr || handles_.size() >= kMaxHandles) return;
  action_ = "Clone";
  // Copied out because Adopt may reallocate handles_, which would leave `source` dangling before
  // the blocks are compared.
  void* const sourcePointer = source->pointer;
  const std::uint64_t before = host_.allocationCalls();
  void* copy = slots::Clone(sourcePointer);
  const bool refused = host_.RefusedSinceLastAsked();
  // A refused attempt still counts, so the number is one in both outcomes.
  Expect("allocation attempts", host_.allocationCalls() - before, std::uint64_t{1});
  if (refused) {
    Expect("Clone without memory", copy, static_cast<void*>(nullptr));
  } else {
    Expect("Clone gives an object", copy != nullptr, true);
    Adopt(copy, false);
    // A server without a block answers null from GetParameterBlock, which memcmp must not be
    // given.
    if (traits_.parameterBlockSize != 0) {
      const void* from = slots::GetParameterBlock(sourcePointer);
      const void* to = slots::GetParameterBlock(copy);
      Expect("Clone copies the parameter block", std::memcmp(from, to, traits_.parameterBlockSize),
             0);
    }
  }
  CheckState("Clone");
}

void FuzzedConversation::SharedSlots(ByteReader& in) {
  Handle* h = PickHandle(in, false);
  if (h == nullptr) return;
  void* object = h->pointer;
  switch (in.U8() % 5) {
    case 0:
      action_ = "GetStatus";
      Expect("GetStatus", slots::GetStatus(object), 0u);
      break;
    case 1: {
      action_ = "GetParameterBlock";
      // The block lies inside the object at a fixed offset, so its address can be predicted from
      // the handle alone.
      void* want = traits_.parameterBlockSize == 0
                       ? nullptr
                       : static_cast<char*>(object) + slots::kParameterBlockOffset;
      Expect("GetParameterBlock", slots::GetParameterBlock(object), want);
      break;
    }
    case 2:
      action_ = "ParametersChanged";
      Expect("ParametersChanged", slots::ParametersChanged(object), NORV_S_OK);
      break;
    case 3:
      action_ = "Request";
      Expect("Request", slots::Request(object, in.U32()), NORV_E_NOTIMPL);
      break;
    default:
      action_ = "GetClassCode";
      Expect("GetClassCode", slots::GetClassCode(object), traits_.classCode);
      break;
  }
  CheckState(action_);
}

void FuzzedConversation::WriteBlock(ByteReader& in) {
  Handle* h = PickHandle(in, false);
  if (h == nullptr || traits_.parameterBlockSize == 0) return;
  action_ = "writing the parameter block";
  auto* block = static_cast<std::uint8_t*>(slots::GetParameterBlock(h->pointer));
  const std::size_t offset = in.U8() % traits_.parameterBlockSize;
  // The length is bounded so that the write ends within the block: for a size of 40 and an offset
  // of 30 it is 0 to 10.
  const std::size_t length = in.U8() % (traits_.parameterBlockSize - offset + 1);
  in.Bytes(block + offset, length);
  // Without this call the object may keep values derived from the old block, a state that the own
  // slots must also cope with.
  if (in.Bool()) {
    Expect("ParametersChanged", slots::ParametersChanged(h->pointer), NORV_S_OK);
  }
  CheckState(action_);
}

// Also used while the library is unbound, so CheckState must hold there too. The server's function
// gets this conversation to report its checks through.
void FuzzedConversation::OwnSlot(ByteReader& in) {
  Handle* h = PickHandle(in, false);
  if (h == nullptr) return;
  action_ = "an own slot";
  void* block = traits_.parameterBlockSize == 0 ? nullptr : slots::GetParameterBlock(h->pointer);
  traits_.ownSlot(*this, h->pointer, block, in);
  CheckState("an own slot");
}

// Falls back to the entry point when no object is held. Both routes are expected to give the same
// answer, so callers need not know which was taken.
Status FuzzedConversation::Bind(IHostServices* host, ByteReader* in) {
  // Through the entry point, or through Init on any object of the library.
  Handle* object = in != nullptr && in->Bool() ? PickHandle(*in, false) : nullptr;
  if (object == nullptr) return library_.InitNorvCom(host);
  return slots::Init(object->pointer, host);
}

void FuzzedConversation::Rebind(ByteReader& in) {
  action_ = "binding again";
  // Binding the same host over live handles must succeed and, unlike unbinding, leave no report
  // behind.
  Expect("binding", Bind(&host_, &in), NORV_S_OK);
  ++bindings_;
  CheckState("binding again");
}

void FuzzedConversation::UnboundWindow(ByteReader& in) {
  action_ = "unbinding";
  Expect("unbinding", Bind(nullptr, &in), NORV_S_OK);
  // Leaving the host while it still holds blocks of the library (any handle) tells it so, once.
  const std::vector<devhost::Report> told =
      handles_.empty() ? std::vector<devhost::Report>{}
                       : std::vector<devhost::Report>{{NORV_REPORT_BLOCKS_OUTSTANDING, 0}};
  Expect("reports on unbinding", host_.reports() == told, true);
  // The report was expected, but CheckState demands that none be pending, and OwnSlot may run it
  // before the window closes.
  host_.ClearReports();
  // Unbound, every allocation fails without a call to the host, and nothing is counted.
  const std::uint64_t before = host_.allocationCalls();
  // Up to three attempts. One that needs a handle of a kind not held is passed over.
  for (int attempts = in.U8() % 4; attempts > 0; --attempts) {
    void* out = Sentinel();
    switch (in.U8() % 4) {
      case 0:
        action_ = "DllGetClassObject while unbound";
        Expect("DllGetClassObject",
               library_.GetClassObject(traits_.classId, IID_IClassFactory, &out),
               NORV_E_OUTOFMEMORY);
        Expect("out", out, static_cast<void*>(nullptr));
        break;
      case 1:
        if (Handle* factory = PickHandle(in, true)) {
          action_ = "CreateInstance while unbound";
          Expect("CreateInstance",
                 slots::CreateInstance(factory->pointer, nullptr, traits_.primaryIid, &out),
                 NORV_E_OUTOFMEMORY);
          Expect("out", out, static_cast<void*>(nullptr));
        }
        break;
      case 2:
        if (Handle* object = PickHandle(in, false)) {
          action_ = "Clone while unbound";
          Expect("Clone", slots::Clone(object->pointer), static_cast<void*>(nullptr));
        }
        break;
      default:
        OwnSlot(in);
        break;
    }
  }
  // Covers the whole window: the failures above must come from the library itself, without asking
  // the host.
  Expect("host calls while unbound", host_.allocationCalls(), before);
  action_ = "binding after a time unbound";
  // The library must be bound again before returning, since the other actions predict their
  // answers on that basis.
  Expect("binding", Bind(&host_, &in), NORV_S_OK);
  ++bindings_;
  CheckState(action_);
}

void FuzzedConversation::Finish() {
  action_ = "finishing";
  // Lifts a refusal still waiting from an earlier step, because the factory below may have to be
  // allocated.
  host_.RefuseAllocation(0);
  host_.RefusedSinceLastAsked();  // the finish refuses nothing
  ByteReader none(nullptr, 0);    // picks the first factory
  // Only a factory can change the lock balance, so one is created if the balance is off and none
  // is held.
  if (locks_ != 0 && PickHandle(none, true) == nullptr) {
    void* factory = nullptr;
    Expect("DllGetClassObject",
           library_.GetClassObject(traits_.classId, IID_IClassFactory, &factory), NORV_S_OK);
    Adopt(factory, true);
  }
  // Works towards zero from either side: a balance of -2 is met with two locks, a balance of 2
  // with two unlocks.
  for (; locks_ != 0; locks_ += locks_ > 0 ? -1 : 1) {
    Expect("LockServer", slots::LockServer(PickHandle(none, true)->pointer, locks_ > 0 ? 0 : 1),
           NORV_S_OK);
  }
  while (!handles_.empty()) ReleaseOnce(handles_.size() - 1);
  // The loop above drops one reference a turn, so a handle with three takes three turns. By now
  // the model is empty, and the library must agree.
  CheckState("finishing");
  Expect("DllCanUnloadNow at the end", library_.CanUnloadNow(), NORV_S_OK);
  Expect("live blocks at the end", host_.liveBlocks(), std::size_t{0});
  // No blocks are left, and the next conversation's constructor expects to find the library
  // unbound.
  Expect("unbinding at the end", library_.InitNorvCom(nullptr), NORV_S_OK);
}

}  // namespace norv::fuzz
