// The stages of the class factory: DllGetClassObject's answers and refusals, and the factory's own
// slots (its queries, references and locks) with DllCanUnloadNow after each.
#include <string>

#include "host/interface_calls.h"
#include "host/norvhost/check/check_run.h"

namespace norv::tool {

using devhost::LoadedLibrary;
namespace slots = devhost::slots;

// Tests how the library hands out its class factory and how that factory behaves. EntryPoints
// first provokes refusals, then obtains one factory and keeps it in the run; it answers false when
// there is none, and FactorySlots needs that factory to work on. FactorySlots queries it, counts
// its references and locks the library through it, asking in between whether the library may
// unload. It releases the second factory it makes but leaves the run's own one alive.
bool EntryPoints(CheckRun& run) {
  run.Stage("DllGetClassObject");
  const LoadedLibrary& library = *run.library;
  // The out pointer starts as a non-null address, so a null afterwards proves that the library
  // cleared it. It is set again before each refusal, since the previous call may have left it
  // null.
  void* out = &run.host;
  // Class and interface are both unknown here, so E_FAIL rather than E_NOINTERFACE shows that the
  // class is judged first.
  Status status = library.GetClassObject(kUnknownIid, kUnknownIid, &out);
  run.report.Expect("DllGetClassObject refuses another class first", "E_FAIL with null",
                    Answer(status, out));
  for (const ClassDescription& other : KnownClasses()) {
    // The described class is left out because the library is meant to grant it.
    if (IsEqualGUID(other.classId, run.description.classId)) continue;
    out = &run.host;
    status = library.GetClassObject(other.classId, IID_IClassFactory, &out);
    run.report.Expect("DllGetClassObject refuses " + other.name, "E_FAIL with null",
                      Answer(status, out));
  }
  out = &run.host;
  status = library.GetClassObject(run.description.classId, kUnknownIid, &out);
  run.report.Expect("DllGetClassObject refuses another interface", "E_NOINTERFACE with null",
                    Answer(status, out));
  run.report.Expect(
      "DllGetClassObject with a null out pointer", "E_POINTER",
      StatusName(library.GetClassObject(run.description.classId, IID_IClassFactory, nullptr)));
  out = &run.host;
  status = library.GetClassObject(kNullId, &IID_IClassFactory, &out);
  run.report.Expect("DllGetClassObject with a null class identifier", "E_POINTER with null",
                    Answer(status, out));
  out = &run.host;
  status = library.GetClassObject(&run.description.classId, kNullId, &out);
  run.report.Expect("DllGetClassObject with a null interface identifier", "E_POINTER with null",
                    Answer(status, out));
  // The count is compared with zero and not with an earlier reading, so this must come before the
  // request that is granted, which may allocate.
  run.report.Expect("no allocation for refused DllGetClassObject", "0",
                    std::to_string(run.host.allocationCalls()));

  void* factory = nullptr;
  status = library.GetClassObject(run.description.classId, IID_IClassFactory, &factory);
  if (!run.report.Expect("DllGetClassObject for IClassFactory", "S_OK with an object",
                         Answer(status, factory))) {
    return false;
  }
  // The reference just granted now belongs to the run and has to be released through it.
  run.factory = factory;
  return true;
}

namespace {

// The factory's QueryInterface: itself for IUnknown and IClassFactory, and its refusals.
void FactoryQueries(CheckRun& run, void* factory) {
  run.Stage("QueryInterface of the factory");
  for (const Guid* iid : {&IID_IUnknown, &IID_IClassFactory}) {
    void* out = nullptr;
    const Status status = slots::QueryInterface(factory, *iid, &out);
    // Release both gives back the reference the query took and reveals the count: a factory held
    // once goes from 1 to 2 and back to 1. A failed query took nothing, so nothing is released and
    // the text says "count 0".
    const std::uint32_t count = status == NORV_S_OK ? slots::Release(factory) : 0;
    run.report.Expect("factory QueryInterface " +
                          std::string(iid == &IID_IUnknown ? "IUnknown" : "IClassFactory"),
                      "S_OK, the same pointer, one reference taken",
                      StatusName(status) +
                          (out == factory ? ", the same pointer" : ", another pointer") + ", " +
                          (count == 1 ? "one reference taken" : "count " + std::to_string(count)));
  }
  // IComponent is a known interface but not one of a factory, so it must be refused and the
  // non-null start value cleared.
  void* out = &run.host;
  Status status = slots::QueryInterface(factory, IID_IComponent, &out);
  run.report.Expect("factory QueryInterface refuses IComponent", "E_NOINTERFACE with null",
                    Answer(status, out));
  run.report.Expect("factory QueryInterface with a null out pointer", "E_POINTER",
                    StatusName(slots::QueryInterface(factory, IID_IUnknown, nullptr)));
  out = &run.host;
  status = QueryNullId(factory, &out);
  run.report.Expect("factory QueryInterface with a null identifier", "E_POINTER with null",
                    Answer(status, out));
}

}  // namespace

void FactorySlots(CheckRun& run) {
  run.Stage("DllGetClassObject for IUnknown");
  void* const factory = run.factory;
  void* second = nullptr;
  Status status = run.library->GetClassObject(run.description.classId, IID_IUnknown, &second);
  run.report.Expect("DllGetClassObject for IUnknown", "S_OK with an object",
                    Answer(status, second));
  // Both factories are still held here, so equal pointers can't come from memory freed and used
  // again. If the second request failed, its null also differs from the first, and the check above
  // has recorded that failure.
  run.report.Require("each DllGetClassObject makes a new factory", second != factory,
                     "two distinct factories", "the same pointer twice");

  FactoryQueries(run, factory);

  CheckOneReference(run, "AddRef and Release of the factory", factory, "factory reference count");
  // Two factories are normally alive at this point, so S_OK shows that they don't count as reasons
  // to stay loaded.
  CheckUnload(run, "factories alone let the library unload", "S_OK");

  run.Stage("LockServer");
  // Each answer is taken right after its lock change, since reading them later would miss the
  // locked state. The unlock balances the lock; a lock left over would make later unload checks
  // answer S_FALSE.
  const Status locked = slots::LockServer(factory, 1);
  const Status whileLocked = run.library->CanUnloadNow();
  const Status unlocked = slots::LockServer(factory, 0);
  const Status afterUnlock = run.library->CanUnloadNow();
  run.report.Expect("LockServer keeps the library loaded", "S_OK S_FALSE S_OK S_OK",
                    StatusName(locked) + " " + StatusName(whileLocked) + " " +
                        StatusName(unlocked) + " " + StatusName(afterUnlock));
  if (second != nullptr) {
    run.Stage("Release of the second factory");
    // Nothing else took a lasting reference to this factory, so one Release must bring it to 0.
    run.report.Expect("the second factory's last Release", "0",
                      std::to_string(slots::Release(second)));
  }
}

}  // namespace norv::tool
