// `norvhost check` on 32-bit x86: the stack-balance checks. Every entry point and every slot of the
// class factory and of the object is called from the stack probe (host/stack_probe.h) with the
// argument words its declaration gives it, and must take exactly those bytes off the stack under
// __stdcall (none under the C convention of 32-bit Linux) and keep the callee-saved registers.
// Absent from builds for other processors.
#pragma once

#include "host/loaded_library.h"
#include "host/norvhost/check/check_report.h"
#include "host/norvhost/check/validator.h"
#include "host/stack_probe.h"

#if NORV_HAVE_STACK_PROBE
#include <map>
#include <string>
#include <vector>

#include "host/slot_call.h"
#endif

// A class profile's `probeSlots`: `function` where there is a stack probe, null in any other build
// (where the function is not compiled).
#if NORV_HAVE_STACK_PROBE
#define NORV_PROBE_SLOTS(function) function
#else
#define NORV_PROBE_SLOTS(function) nullptr
#endif

namespace norv::tool {

#if NORV_HAVE_STACK_PROBE
// An interface's operation: its name as the checks give it, and its member in the C table.
#define NORV_PROBED_SLOT(Interface, Member) \
#Interface "::" #Member, &norv_##Interface##Table::Member

// The object a slot is called on, and which object it is where the slot's name alone does not say
// (IUnknown's slots of the factory and of the object).
struct Target {
  Target(void* pointer, const char* whose = "") : object(pointer), whose(whose) {}
  void* object;
  const char* whose;
};

// Every probed call of one name must balance; each name becomes one check, in the order first
// called, failing with the first unbalanced call seen. The words pushed and the bytes the callee
// must take off both follow from the type of the function called.
class StackBalance {
 public:
  template <class Function, class... Args>
  std::uint32_t Call(const std::string& name, const void* function, Args... args) {
    const std::vector<std::uint32_t> words = devhost::ArgumentList<Function>::Words(args...);
    const devhost::ProbedCall call = devhost::CallProbed(function, words.data(), words.size());
    Record(name, Pops(devhost::CalleePoppedBytes(devhost::ArgumentWords<Function>::value)), call);
    return call.result;
  }
  // A call pushing `words` (the object first): the callee must take all of them off.
  void Words(const std::string& name, const void* function,
             const std::vector<std::uint32_t>& words) {
    Record(name, Pops(devhost::CalleePoppedBytes(words.size())),
           devhost::CallProbed(function, words.data(), words.size()));
  }
  // The slot `member` of `target`'s table, the object first; the name gets the slot's number.
  template <class Table, class Function, class... Args>
  std::uint32_t Slot(const std::string& name, Function Table::*member, Target target,
                     Args... args) {
    const Table* const table = *static_cast<const Table* const*>(target.object);
    const std::string slot = std::to_string(devhost::SlotNumber(member));
    return Call<Function>(name + " (" + target.whose + "slot " + slot + ")",
                          reinterpret_cast<const void*>(table->*member), target.object, args...);
  }

  bool Report(CheckReport& report) const;

 private:
  static std::string Pops(std::int32_t bytes) { return "pops " + std::to_string(bytes) + " bytes"; }
  void Record(const std::string& name, const std::string& expected,
              const devhost::ProbedCall& call);

  struct Seen {
    std::string expected;
    std::string got;
  };
  std::map<std::string, Seen> seen_;
  std::vector<std::string> order_;
};

// Adds one check per entry point and slot, named "stack balance: ...". The class is the first of
// `candidates` the library serves. Its own slots are those its server description declares, or,
// without one, those its profile probes (class_profile.h); for another class, slots 0 to 9 only.
// Answers false when a call came back unbalanced: the caller must then make no ordinary call into
// the library, as each would leave its own stack pointer off.
bool CheckStackBalance(const devhost::LoadedLibrary& library,
                       const std::vector<ClassDescription>& candidates, CheckReport& report);
#endif

}  // namespace norv::tool
