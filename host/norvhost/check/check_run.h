// What the stages of one `norvhost check` run share, and the stages themselves, in the order the
// run (validator.cpp) plays them. Each group of stages has a file of its own in this folder.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <norv/abi.h>

#include "host/loaded_library.h"
#include "host/norvhost/check/check_report.h"
#include "host/norvhost/check/check_units.h"
#include "host/norvhost/check/class_identity.h"
#include "host/norvhost/check/host_memory.h"
#include "host/recording_host.h"

namespace norv::tool {

// The state of one check run with a library: the library, the class it serves, the host it is
// bound to and the objects the stages hand on to the next ones.
struct CheckRun {
  explicit CheckRun(CheckReport& checks) : report(checks) {}
  CheckRun(const CheckRun&) = delete;
  CheckRun& operator=(const CheckRun&) = delete;
  // Names the stage about to run. The one place the stage is set: a crash or a time-out inside
  // the library is reported as having happened during the last stage named.
  void Stage(const std::string& name);

  std::string stage;  // the last stage named
  CheckReport& report;
  std::unique_ptr<devhost::LoadedLibrary> library;
  ClassDescription description;
  devhost::RecordingHost host;
  void* factory = nullptr;        // the first factory, one reference held
  void* object = nullptr;         // made for IUnknown, one reference held
  void* primaryObject = nullptr;  // made for the primary interface, one reference held
  std::int16_t classCode = 0;
  std::size_t rebindingReports = 0;  // reports the library may send while rebinding
  MemoryLimits limits;               // the caps of every host the run binds
  CheckSelection selection;          // the units played
};

// ---- What the stages share (check_run.cpp) ------------------------------------------------------

// Why the checks of the primary interface are skipped for a class known only by its identifier.
inline constexpr const char* kNoInterface =
    "the primary interface is not known (--interface or a server description)";

// "S_OK with an object", "E_POINTER with null", ...: a status and what the out pointer holds.
std::string Answer(Status status, const void* out);

// A null identifier, for the calls that must refuse it. QueryInterface and CreateInstance take it
// through these two, as the slot wrappers take the identifier by reference.
inline constexpr const Guid* kNullId = nullptr;
Status QueryNullId(void* object, void** out);
Status CreateNullId(void* factory, void** out);

// The stage `stage`: AddRef then Release of `object`, which holds one reference; the check `check`
// wants "AddRef 2, Release 1".
void CheckOneReference(CheckRun& run, const std::string& stage, void* object,
                       const std::string& check);
// The stage "DllCanUnloadNow", whose answer the check `check` wants to be `expected`.
void CheckUnload(CheckRun& run, const std::string& check, const std::string& expected);

// What a host's guards found: a failed check naming each fault, or a passed one.
void CheckMemoryGuards(const std::vector<devhost::MemoryFault>& faults, CheckReport& report);

// ---- Binding (binding_stages.cpp) --------------------------------------------------------------

// Finds the class the library serves while it is still unbound: DllGetClassObject answers
// NORV_E_FAIL for any other class, and NORV_E_OUTOFMEMORY for its own, as no host memory can be
// had yet. `named`: the candidates are the one class the user named. False when none is served.
bool IdentifyClass(CheckRun& run, const std::vector<ClassDescription>& candidates, bool named);
void Bind(CheckRun& run);
// Unbinds the library at the end, whatever became of the run, so it never keeps a pointer to a
// host that has gone away, and releases what the run still holds.
void Unbind(CheckRun& run);

// ---- The factories (factory_stages.cpp) ---------------------------------------------------------

// The refusals of DllGetClassObject, then the factory the later stages use; false without one.
bool EntryPoints(CheckRun& run);
// A second factory, the factory's queries, references, DllCanUnloadNow and LockServer.
void FactorySlots(CheckRun& run);

// ---- The objects (object_stages.cpp) ------------------------------------------------------------

// CreateInstance's refusals, then the objects the later stages use; false without them.
bool CreateObjects(CheckRun& run);
// QueryInterface along the interfaces the object serves, and its refusals.
void InterfaceChain(CheckRun& run);
// The slots every component shares: GetStatus, Request, GetClassCode, GetParameterBlock and
// ParametersChanged.
void SharedSlots(CheckRun& run);
// Ends with the run's IUnknown object released.
void CloneObject(CheckRun& run);

// ---- The end of the conversation (ending_stages.cpp) --------------------------------------------

// Init rebinds the whole library to another host, and back.
void Rebind(CheckRun& run);
// The last releases, and the host back at rest.
void EndConversation(CheckRun& run);

// ---- The class's own slots (described_checks.cpp) -----------------------------------------------

// The checks a server description makes possible on the class's own slots: each declared slot is
// in the table, answers a failure and writes nothing for a null `in` or `out`, and writes only
// within its buffers.
void CheckDescribedSlots(CheckRun& run);

// ---- Every allocation refused in turn (refusal_checks.cpp) -------------------------------------

void CheckRefusals(CheckRun& run);

}  // namespace norv::tool
