#include "host/norvhost/stack_balance.h"

#if NORV_HAVE_STACK_PROBE

#include <initializer_list>
#include <map>
#include <string>
#include <vector>

#include <norv/hinge.h>
#include <norv/kettle.h>
#include <norv/skyfill.h>

#include "host/norvhost/known_classes.h"
#include "host/recording_host.h"
#include "host/server_slots.h"

// How the servers' calls into the host are covered: the host half of each of those calls (the
// recording host's ReportError, GetHostValue, Allocate and Free, and the tool's PatchCallback) is
// called from the probe like any slot. The server half runs inside the probed calls: binding calls
// GetHostValue, CreateInstance, Clone and the last Release call Allocate and Free, ForEachPatch
// calls the callback. A server that pushed other than what the host takes off would come back from
// that probed call with the stack pointer or a callee-saved register off, and fail here; a server
// that restores its stack pointer from its frame pointer absorbs the difference itself, and then
// the host's stack is unaffected.

namespace norv::tool {

namespace {

using devhost::CalleePoppedBytes;
using devhost::CallProbed;
using devhost::ProbedCall;
using devhost::SlotAddress;
using devhost::Word;
using enum devhost::SharedSlot;
using enum devhost::GradientBackgroundSlot;
using enum devhost::JointLinkSlot;
using enum devhost::PatchModelSlot;

std::string Pops(std::int32_t bytes) { return "pops " + std::to_string(bytes) + " bytes"; }

// Every probed call of one name must balance; each name becomes one check, in the order first
// called, failing with the first unbalanced call seen.
class Balance {
 public:
  std::uint32_t Call(const std::string& name, const void* function,
                     const std::vector<std::uint32_t>& words) {
    const ProbedCall call = CallProbed(function, words.data(), words.size());
    const std::string expected = Pops(CalleePoppedBytes(words.size()));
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
    return call.result;
  }
  // A slot of `object` by number, the object pointer first.
  std::uint32_t Slot(const std::string& name, const void* object, int slot,
                     std::initializer_list<std::uint32_t> arguments = {}) {
    std::vector<std::uint32_t> words{Word(object)};
    words.insert(words.end(), arguments.begin(), arguments.end());
    return Call(name, SlotAddress(object, slot), words);
  }

  bool Report(CheckReport& report) const {
    bool balanced = true;
    for (const std::string& name : order_) {
      const Seen& seen = seen_.at(name);
      balanced &= report.Expect("stack balance: " + name, seen.expected, seen.got);
    }
    return balanced;
  }

 private:
  struct Seen {
    std::string expected;
    std::string got;
  };
  std::map<std::string, Seen> seen_;
  std::vector<std::string> order_;
};

void* Pointer(std::uint32_t word) {
  return reinterpret_cast<void*>(static_cast<std::uintptr_t>(word));
}

// The walk's callback: the check is only about how it is called.
void NORV_CALL IgnorePatch(const PatchPoints*, PatchUserValue) {}

// The slots every component shares (0 to 9), on `object` holding one reference.
void SharedObjectSlots(Balance& balance, void* object, IHostServices* host) {
  void* out = nullptr;
  balance.Slot("IUnknown::QueryInterface (object slot 0)", object, kQueryInterface,
               {Word(&IID_IUnknown), Word(&out)});
  if (out != nullptr) balance.Slot("IUnknown::Release (object slot 2)", out, kRelease);
  balance.Slot("IUnknown::AddRef (object slot 1)", object, kAddRef);
  balance.Slot("IUnknown::Release (object slot 2)", object, kRelease);
  balance.Slot("IComponentBase::Init (slot 3)", object, kInit, {Word(host)});
  const std::uint32_t clone = balance.Slot("IComponentBase::Clone (slot 4)", object, kClone);
  if (clone != 0) balance.Slot("IUnknown::Release (object slot 2)", Pointer(clone), kRelease);
  balance.Slot("IComponent::GetStatus (slot 5)", object, kGetStatus);
  balance.Slot("IComponent::GetParameterBlock (slot 6)", object, kGetParameterBlock);
  balance.Slot("IComponent::ParametersChanged (slot 7)", object, kParametersChanged);
  balance.Slot("IComponent::Request (slot 8)", object, kRequest, {12345});
  balance.Slot("IComponent::GetClassCode (slot 9)", object, kGetClassCode);
}

// The class's own slots, with arguments it accepts.
void OwnSlots(Balance& balance, KnownClass known, void* object) {
  switch (known) {
    case KnownClass::kGradientBackground: {
      const Point3 up = {0, 0, 0x10000};
      Colour colour{};
      balance.Slot("IGradientBackground::EvaluateColour (slot 10)", object, kEvaluateColour,
                   {Word(&up), Word(&colour)});
      break;
    }
    case KnownClass::kJointLink: {
      const FixedValue zero = 0;
      FixedValue lower = 0, upper = 0;
      JointTransform transform{};
      balance.Slot("IJointLink::GetDegreeCount (slot 10)", object, kGetDegreeCount);
      balance.Slot("IJointLink::AddToDegree (slot 11)", object, kAddToDegree, {1, Word(&zero)});
      balance.Slot("IJointLink::GetDegreeLimits (slot 12)", object, kGetDegreeLimits,
                   {1, Word(&lower), Word(&upper)});
      balance.Slot("IJointLink::GetTransform (slot 13)", object, kGetTransform, {Word(&transform)});
      balance.Slot("IJointLink::GetTransformDerivative (slot 14)", object, kGetTransformDerivative,
                   {1, Word(&transform)});
      break;
    }
    case KnownClass::kTeapotModel: {
      balance.Slot("IPatchModel::Slot10 (slot 10)", object, kSlot10);
      balance.Slot("IPatchModel::ForEachPatch (slot 11)", object, kForEachPatch,
                   {Word(reinterpret_cast<const void*>(&IgnorePatch)), 0x5A5A});
      // Slots 12 to 19 take 3, 1, 0, 2, 4, 4, 1 and 6 words besides the object.
      balance.Slot("IPatchModel::Slot12 (slot 12)", object, kSlot12, {0, 0, 0});
      balance.Slot("IPatchModel::Slot13 (slot 13)", object, kSlot13, {0});
      balance.Slot("IPatchModel::Slot14 (slot 14)", object, kSlot14);
      balance.Slot("IPatchModel::Slot15 (slot 15)", object, kSlot15, {0, 0});
      balance.Slot("IPatchModel::Slot16 (slot 16)", object, kSlot16, {0, 0, 0, 0});
      balance.Slot("IPatchModel::Slot17 (slot 17)", object, kSlot17, {0, 0, 0, 0});
      balance.Slot("IPatchModel::Slot18 (slot 18)", object, kSlot18, {0});
      balance.Slot("IPatchModel::Slot19 (slot 19)", object, kSlot19, {0, 0, 0, 0, 0, 0});
      break;
    }
    case KnownClass::kNone:
      break;
  }
}

}  // namespace

bool CheckStackBalance(const devhost::ServerLibrary& library, const ValidatorOptions& options,
                       CheckReport& report) {
  Balance balance;
  const void* canUnloadNow = library.EntryPoint(1);
  const void* getClassObject = library.EntryPoint(2);
  const void* initNorvCom = library.EntryPoint(3);

  // The class, found while the library is unbound, as the validator does.
  const std::vector<ClassDescription> candidates = CandidateClasses(options);
  const ClassDescription* found =
      RecogniseClass(
          candidates,
          [&](const Guid& classId, void** factory) {
            return static_cast<Status>(
                balance.Call("DllGetClassObject", getClassObject,
                             {Word(&classId), Word(&IID_IClassFactory), Word(factory)}));
          },
          [&](void* factory) {
            balance.Slot("IUnknown::Release (factory slot 2)", factory, kRelease);
          })
          .found;
  if (found != nullptr) report.SetClassName(found->name);

  devhost::RecordingHost host;
  IHostServices* const services = &host;
  balance.Call("DllInitNorvCom", initNorvCom, {Word(services)});
  if (found != nullptr) {
    void* factory = nullptr;
    balance.Call("DllGetClassObject", getClassObject,
                 {Word(&found->classId), Word(&IID_IClassFactory), Word(&factory)});
    if (factory != nullptr) {
      void* out = nullptr;
      balance.Slot("IUnknown::QueryInterface (factory slot 0)", factory, kQueryInterface,
                   {Word(&IID_IUnknown), Word(&out)});
      if (out != nullptr) balance.Slot("IUnknown::Release (factory slot 2)", out, kRelease);
      balance.Slot("IUnknown::AddRef (factory slot 1)", factory, kAddRef);
      balance.Slot("IUnknown::Release (factory slot 2)", factory, kRelease);
      balance.Slot("IClassFactory::LockServer (slot 4)", factory, kLockServer, {1});
      balance.Slot("IClassFactory::LockServer (slot 4)", factory, kLockServer, {0});
      void* object = nullptr;
      balance.Slot("IClassFactory::CreateInstance (slot 3)", factory, kCreateInstance,
                   {0, Word(&IID_IUnknown), Word(&object)});
      if (object != nullptr) {
        SharedObjectSlots(balance, object, services);
        OwnSlots(balance, found->known, object);
        balance.Slot("IUnknown::Release (object slot 2)", object, kRelease);
      }
      balance.Slot("IUnknown::Release (factory slot 2)", factory, kRelease);
    }
  }
  balance.Call("DllCanUnloadNow", canUnloadNow, std::vector<std::uint32_t>{});

  // The host half of the calls the servers make into the host, and of the walk's callback.
  const void* hostObject = services;
  balance.Slot("host IHostServices::ReportError (slot 12)", hostObject, 12, {0, 0});
  balance.Slot("host IHostServices::GetHostValue (slot 14)", hostObject, 14);
  const std::uint32_t block =
      balance.Slot("host IHostServices::Allocate (slot 15)", hostObject, 15, {16});
  balance.Slot("host IHostServices::Free (slot 18)", hostObject, 18, {block});
  balance.Call("host PatchCallback", reinterpret_cast<const void*>(&IgnorePatch), {0, 0x5A5A});

  balance.Call("DllInitNorvCom", initNorvCom, {0});
  return balance.Report(report);
}

}  // namespace norv::tool

#endif
