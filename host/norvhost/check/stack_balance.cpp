#include "host/norvhost/check/stack_balance.h"

#if NORV_HAVE_STACK_PROBE

#include <string>
#include <vector>

#include <norv/component.h>
#include <norv/kettle.h>

#include "host/norvhost/check/class_identity.h"
#include "host/norvhost/check/own_slots.h"
#include "host/recording_host.h"
#include "host/slot_call.h"

// How the servers' calls into the host are covered: the host half of each of those calls (the
// recording host's ReportError, GetHostValue, Allocate and Free, and the tool's PatchCallback) is
// called from the probe like any slot. The server half runs inside the probed calls: binding calls
// GetHostValue, CreateInstance, Clone and the last Release call Allocate and Free, ForEachPatch
// calls the callback. A server that pushed other than what the host takes off would come back from
// that probed call with the stack pointer or a callee-saved register off, and fail here; a server
// that restores its stack pointer from its frame pointer absorbs the difference itself, and then
// the host's stack is unaffected.

namespace norv::tool {

bool StackBalance::Report(CheckReport& report) const {
  bool balanced = true;
  for (const std::string& name : order_) {
    const Seen& seen = seen_.at(name);
    balanced &= report.Expect("stack balance: " + name, seen.expected, seen.got);
  }
  return balanced;
}

void StackBalance::Record(const std::string& name, const std::string& expected,
                          const devhost::ProbedCall& call) {
  std::string got = Pops(call.popped);
  static const char* const kRegisters[] = {"EBX", "ESI", "EDI"};
  for (int bit = 0; bit < 3; ++bit) {
    if ((call.clobbered & (1u << bit)) != 0) got += std::string(", ") + kRegisters[bit] + " lost";
  }
  auto [entry, added] = seen_.try_emplace(name, Seen{expected, got});
  if (added) order_.push_back(name);
  if (got != expected && entry->second.got == entry->second.expected) {
    entry->second = {expected, got};
  }
}

namespace {

using devhost::Word;

void* Pointer(std::uint32_t word) {
  return reinterpret_cast<void*>(static_cast<std::uintptr_t>(word));
}

// The walk's callback: the check is only about how it is called.
void NORV_CALL IgnorePatch(const PatchPoints*, PatchUserValue) {}
constexpr PatchUserValue kUserValue = 0x5A5A;

// The slots every component shares (0 to 9), on `object` holding one reference.
void SharedObjectSlots(StackBalance& balance, void* object, IHostServices* host) {
  void* out = nullptr;
  balance.Slot(NORV_PROBED_SLOT(IUnknown, QueryInterface), {object, "object "}, &IID_IUnknown,
               &out);
  if (out != nullptr) balance.Slot(NORV_PROBED_SLOT(IUnknown, Release), {out, "object "});
  balance.Slot(NORV_PROBED_SLOT(IUnknown, AddRef), {object, "object "});
  balance.Slot(NORV_PROBED_SLOT(IUnknown, Release), {object, "object "});
  balance.Slot(NORV_PROBED_SLOT(IComponentBase, Init), object,
               reinterpret_cast<norv_IHostServices*>(host));
  const std::uint32_t clone = balance.Slot(NORV_PROBED_SLOT(IComponentBase, Clone), object);
  if (clone != 0) balance.Slot(NORV_PROBED_SLOT(IUnknown, Release), {Pointer(clone), "object "});
  balance.Slot(NORV_PROBED_SLOT(IComponent, GetStatus), object);
  balance.Slot(NORV_PROBED_SLOT(IComponent, GetParameterBlock), object);
  balance.Slot(NORV_PROBED_SLOT(IComponent, ParametersChanged), object);
  balance.Slot(NORV_PROBED_SLOT(IComponent, Request), object, 12345u);
  balance.Slot(NORV_PROBED_SLOT(IComponent, GetClassCode), object);
}

// The slots a server description declares, each with its fixed arguments; a slot the table does
// not have is left to the described checks, which name it.
void DescribedSlots(StackBalance& balance, const devhost::LoadedLibrary& library,
                    const ClassDescription& description, void* object) {
  for (const SlotDescription& slot : description.slots) {
    if (!LibraryHasSlot(library, object, slot.slot)) continue;
    OwnSlotCall call(slot);
    std::vector<std::uint32_t> words = {Word(object)};
    for (std::uint32_t word : call.Words32()) words.push_back(word);
    balance.Words(
        description.interfaceName + "::" + slot.name + " (slot " + std::to_string(slot.slot) + ")",
        SlotFunction(object, slot.slot), words);
  }
}

}  // namespace

bool CheckStackBalance(const devhost::LoadedLibrary& library,
                       const std::vector<ClassDescription>& candidates, CheckReport& report) {
  StackBalance balance;
  const void* canUnloadNow = library.EntryPoint(NORV_DLL_CAN_UNLOAD_NOW_ORDINAL);
  const void* getClassObject = library.EntryPoint(NORV_DLL_GET_CLASS_OBJECT_ORDINAL);
  const void* initNorvCom = library.EntryPoint(NORV_DLL_INIT_NORV_COM_ORDINAL);

  // The class, found while the library is unbound, as the validator does.
  const ClassDescription* found =
      RecogniseClass(
          candidates,
          [&](const Guid& classId, void** factory) {
            return static_cast<Status>(balance.Call<norv_DllGetClassObjectFunction>(
                NORV_DLL_GET_CLASS_OBJECT_NAME, getClassObject, &classId, &IID_IClassFactory,
                factory));
          },
          [&](void* factory) {
            balance.Slot(NORV_PROBED_SLOT(IUnknown, Release), {factory, "factory "});
          })
          .found;
  if (found != nullptr) report.SetClassName(found->name);

  devhost::RecordingHost host;
  IHostServices* const services = &host;
  norv_IHostServices* const servicesTable = reinterpret_cast<norv_IHostServices*>(services);
  balance.Call<norv_DllInitNorvComFunction>(NORV_DLL_INIT_NORV_COM_NAME, initNorvCom,
                                            servicesTable);
  if (found != nullptr) {
    void* factory = nullptr;
    balance.Call<norv_DllGetClassObjectFunction>(NORV_DLL_GET_CLASS_OBJECT_NAME, getClassObject,
                                                 &found->classId, &IID_IClassFactory, &factory);
    if (factory != nullptr) {
      void* out = nullptr;
      const Target asFactory{factory, "factory "};
      balance.Slot(NORV_PROBED_SLOT(IUnknown, QueryInterface), asFactory, &IID_IUnknown, &out);
      if (out != nullptr) balance.Slot(NORV_PROBED_SLOT(IUnknown, Release), {out, "factory "});
      balance.Slot(NORV_PROBED_SLOT(IUnknown, AddRef), asFactory);
      balance.Slot(NORV_PROBED_SLOT(IUnknown, Release), asFactory);
      balance.Slot(NORV_PROBED_SLOT(IClassFactory, LockServer), factory, 1);
      balance.Slot(NORV_PROBED_SLOT(IClassFactory, LockServer), factory, 0);
      void* object = nullptr;
      balance.Slot(NORV_PROBED_SLOT(IClassFactory, CreateInstance), factory,
                   static_cast<norv_IUnknown*>(nullptr), &IID_IUnknown, &object);
      if (object != nullptr) {
        SharedObjectSlots(balance, object, services);
        if (found->described) {
          DescribedSlots(balance, library, *found, object);
        } else if (found->profile != nullptr) {
          found->profile->probeSlots(balance, object);
        }
        balance.Slot(NORV_PROBED_SLOT(IUnknown, Release), {object, "object "});
      }
      balance.Slot(NORV_PROBED_SLOT(IUnknown, Release), asFactory);
    }
  }
  balance.Call<norv_DllCanUnloadNowFunction>(NORV_DLL_CAN_UNLOAD_NOW_NAME, canUnloadNow);

  // The host half of the calls the servers make into the host, and of the walk's callback.
  balance.Slot("host " NORV_PROBED_SLOT(IHostServices, ReportError), services, 0, 0u);
  balance.Slot("host " NORV_PROBED_SLOT(IHostServices, GetHostValue), services);
  const std::uint32_t block =
      balance.Slot("host " NORV_PROBED_SLOT(IHostServices, Allocate), services, 16u);
  balance.Slot("host " NORV_PROBED_SLOT(IHostServices, Free), services, Pointer(block));
  balance.Call<norv_PatchCallback>("host PatchCallback",
                                   reinterpret_cast<const void*>(&IgnorePatch),
                                   static_cast<const PatchPoints*>(nullptr), kUserValue);

  balance.Call<norv_DllInitNorvComFunction>(NORV_DLL_INIT_NORV_COM_NAME, initNorvCom,
                                            static_cast<norv_IHostServices*>(nullptr));
  return balance.Report(report);
}

}  // namespace norv::tool

#endif
