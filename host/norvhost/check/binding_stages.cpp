// The stages that bind the library to the run's host and unbind it: which class it serves, asked
// while it is still unbound, then DllInitNorvCom; at the end DllInitNorvCom(null).
#include <filesystem>
#include <string>
#include <vector>

#include "host/interface_calls.h"
#include "host/norvhost/check/check_run.h"

namespace norv::tool {

namespace slots = devhost::slots;

// Tries the candidates through the library's own export. With `named` the failure text takes the
// first candidate's identifier, so `candidates` must not be empty then. False means that no class
// was recognised and run.description is left as it was.
bool IdentifyClass(CheckRun& run, const std::vector<ClassDescription>& candidates, bool named) {
  run.Stage("DllGetClassObject before binding");
  const Recognition recognition = RecogniseClass(
      candidates,
      [&](const Guid& classId, void** factory) {
        return run.library->GetClassObject(classId, IID_IClassFactory, factory);
      },
      [](void* factory) { slots::Release(factory); });
  const ClassDescription* found = recognition.found;
  if (found == nullptr && named) {
    const std::string id = GuidText(candidates.front().classId);
    run.report.Fail(
        "class identifier", "a factory for " + id,
        std::filesystem::path(run.library->path()).filename().string() + " does not serve " + id);
    return false;
  }
  if (found == nullptr) {
    run.report.Fail("class identifier", "one of " + KnownClassNames() + " (or --class)",
                    "E_FAIL for each");
    return false;
  }
  run.report.SetClassName(found->name);
  run.report.Expect("DllGetClassObject before binding", "E_OUTOFMEMORY with null",
                    StatusName(recognition.status) +
                        (recognition.answeredNull ? " with null" : " with an object"));
  run.description = *found;
  // Both null cases have returned above, so this is true even when the Expect recorded a wrong
  // answer.
  return recognition.found != nullptr;
}

void Bind(CheckRun& run) {
  run.Stage("DllInitNorvCom");
  const Status bound = run.library->InitNorvCom(&run.host);
  // Read after the call, so that the count takes in what the library asked while binding.
  const std::uint32_t calls = run.host.hostValueCalls();
  run.report.Expect("DllInitNorvCom binds", "S_OK, GetHostValue called 1 time",
                    StatusName(bound) + ", GetHostValue called " + std::to_string(calls) + " time" +
                        (calls == 1 ? "" : "s"));
}

void Unbind(CheckRun& run) {
  run.Stage("DllInitNorvCom(null)");
  // References go first, while the library is still bound, because Release runs the library's
  // code. Null pointers are skipped, so a run that obtained none of them can be unbound too.
  for (void* held : {run.primaryObject, run.object, run.factory}) {
    if (held != nullptr) slots::Release(held);
  }
  // Cleared so that nothing can use or release them a second time.
  run.primaryObject = run.object = run.factory = nullptr;
  run.library->InitNorvCom(nullptr);
}

}  // namespace norv::tool
