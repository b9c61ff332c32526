// The unit "refusals": a short conversation played again for every allocation it makes, with that
// one refused. Each refused call must answer its documented failure, and nothing may be kept.
#include <string>
#include <vector>

#include "host/interface_calls.h"
#include "host/norvhost/check/check_run.h"
#include "host/refusal_sweep.h"

namespace norv::tool {

using devhost::LoadedLibrary;
using devhost::RecordingHost;
namespace slots = devhost::slots;

namespace {

// The factory, once more when its allocation was refused; null (and a problem noted) without one.
void* RefusableFactory(const LoadedLibrary& library, RecordingHost& host,
                       const ClassDescription& description, std::vector<std::string>& problems) {
  void* factory = nullptr;
  Status status = library.GetClassObject(description.classId, IID_IClassFactory, &factory);
  if (host.RefusedSinceLastAsked()) {
    if (status != NORV_E_OUTOFMEMORY || factory != nullptr) {
      problems.push_back("DllGetClassObject answered " + Answer(status, factory));
    }
    if (factory != nullptr) return nullptr;
    status = library.GetClassObject(description.classId, IID_IClassFactory, &factory);
  }
  if (status != NORV_S_OK || factory == nullptr) {
    problems.push_back("DllGetClassObject answered " + Answer(status, factory));
    return nullptr;
  }
  return factory;
}

// An object for each interface a host may ask for, then a clone of each; answers what it holds.
std::vector<void*> RefusableObjects(const LoadedLibrary& library, RecordingHost& host,
                                    const ClassDescription& description, void* factory,
                                    std::vector<std::string>& problems) {
  std::vector<void*> held;
  const Guid& primary = description.primaryIid ? *description.primaryIid : IID_IUnknown;
  for (const Guid* iid : {&IID_IUnknown, &primary}) {
    void* object = nullptr;
    const Status status = slots::CreateInstance(factory, nullptr, *iid, &object);
    if (host.RefusedSinceLastAsked()) {
      if (status != NORV_E_OUTOFMEMORY || object != nullptr) {
        problems.push_back("refused CreateInstance answered " + Answer(status, object));
      }
      const Status unload = library.CanUnloadNow();
      if (unload != (held.empty() ? NORV_S_OK : NORV_S_FALSE)) {
        problems.push_back("refused CreateInstance left DllCanUnloadNow at " + StatusName(unload));
      }
    } else if (status != NORV_S_OK || object == nullptr) {
      problems.push_back("CreateInstance answered " + Answer(status, object));
    }
    if (object != nullptr) held.push_back(object);
  }
  for (std::size_t i = 0, n = held.size(); i < n; ++i) {
    void* copy = slots::Clone(held[i]);
    if (host.RefusedSinceLastAsked()) {
      if (copy != nullptr) problems.push_back("refused Clone answered an object");
    } else if (copy == nullptr) {
      problems.push_back("Clone answered null");
    }
    if (copy != nullptr) held.push_back(copy);
  }
  return held;
}

// A short conversation in which any allocation may be refused: a factory, an object for each
// interface a host may ask for, a clone of each, then everything released. Answers the problems
// seen, or an empty list.
std::vector<std::string> RefusableConversation(const LoadedLibrary& library, RecordingHost& host,
                                               const ClassDescription& description) {
  std::vector<std::string> problems;
  host.RefusedSinceLastAsked();  // from here on: a refusal during binding is not the conversation's
  void* factory = RefusableFactory(library, host, description, problems);
  if (factory == nullptr) return problems;
  for (void* object : RefusableObjects(library, host, description, factory, problems)) {
    const std::uint32_t count = slots::Release(object);
    if (count != 0)
      problems.push_back("an object's last Release answered " + std::to_string(count));
  }
  const std::uint32_t count = slots::Release(factory);
  if (count != 0)
    problems.push_back("the factory's last Release answered " + std::to_string(count));
  const Status unload = library.CanUnloadNow();
  if (unload != NORV_S_OK)
    problems.push_back("DllCanUnloadNow answered " + StatusName(unload) + " at the end");
  return problems;
}

// What a run with one allocation refused left behind. Only the memory must be at rest here:
// reports and calls of unused slots are the whole conversation's checks.
void NoteLeftovers(RecordingHost& host, std::vector<std::string>& problems) {
  if (host.refusedAllocations() != 1) {
    problems.push_back(std::to_string(host.refusedAllocations()) + " allocations refused");
  }
  const devhost::Leftovers left = host.Remains();
  if (left.liveBlocks != 0)
    problems.push_back(std::to_string(left.liveBlocks) + " blocks not returned");
  if (left.badFrees != 0) problems.push_back(std::to_string(left.badFrees) + " bad frees");
  const std::string memory = MemoryProblems(left.memoryFaults);
  if (!memory.empty()) problems.push_back(memory);
}

}  // namespace

void CheckRefusals(CheckRun& run) {
  const LoadedLibrary& library = *run.library;
  devhost::SweepRefusals([&](RecordingHost& host, std::uint64_t refused, std::uint64_t of) {
    const std::string name = refused == 0 ? "conversation without refusals"
                                          : "allocation " + std::to_string(refused) + " of " +
                                                std::to_string(of) + " refused";
    run.Stage(name);
    ApplyLimits(host, run.limits);
    host.SetCallSite(run.stage.c_str());
    library.InitNorvCom(&host);
    std::vector<std::string> problems = RefusableConversation(library, host, run.description);
    library.InitNorvCom(nullptr);
    if (refused == 0) {
      return run.report.Require(name, problems.empty() && host.allocationCalls() > 0,
                                "every call answered",
                                problems.empty() ? "no allocation" : problems[0]);
    }
    NoteLeftovers(host, problems);
    std::string got;
    for (const std::string& p : problems) got += (got.empty() ? "" : "; ") + p;
    run.report.Require(name, problems.empty(), "the documented failure and nothing kept", got);
    return true;
  });
}

}  // namespace norv::tool
