/*
 * Holds the steps that several stages of a check run share: naming the stage, making a call that
 * is expected to follow a known rule, and recording the answer as text in the run's report. Stage
 * is called before the library is, so that trouble inside the call is put down to the right stage.
 */
#include "host/norvhost/check/check_run.h"

#include <string>
#include <vector>

#include <norv/component.h>

#include "host/interface_calls.h"

namespace norv::tool {

void CheckRun::Stage(const std::string& name) {
  stage = name;
  // Passes the text of the member, not of the argument, which may be gone once this returns.
  host.SetCallSite(stage.c_str());
  if (report.listener() != nullptr) report.listener()->StageBegins(stage);
}

std::string Answer(Status status, const void* out) {
  return StatusName(status) + (out == nullptr ? " with null" : " with an object");
}

Status QueryNullId(void* object, void** out) {
  return devhost::CallSlot<Status>(object, &norv_IUnknownTable::QueryInterface, kNullId, out);
}

Status CreateNullId(void* factory, void** out) {
  return devhost::CallSlot<Status>(factory, &norv_IClassFactoryTable::CreateInstance,
                                   static_cast<void*>(nullptr), kNullId, out);
}

void CheckOneReference(CheckRun& run, const std::string& stage, void* object,
                       const std::string& check) {
  run.Stage(stage);
  // Two separate statements fix the order of the calls, which operands of one expression would
  // not. The pair leaves the caller's reference in place.
  const std::uint32_t up = devhost::slots::AddRef(object);
  const std::uint32_t down = devhost::slots::Release(object);
  run.report.Expect(check, "AddRef 2, Release 1",
                    "AddRef " + std::to_string(up) + ", Release " + std::to_string(down));
}

void CheckUnload(CheckRun& run, const std::string& check, const std::string& expected) {
  run.Stage("DllCanUnloadNow");
  run.report.Expect(check, expected, StatusName(run.library->CanUnloadNow()));
}

void CheckMemoryGuards(const std::vector<devhost::MemoryFault>& faults, CheckReport& report) {
  const std::string memory = MemoryProblems(faults);
  report.Require("the host's memory guards", memory.empty(),
                 "intact, every request within the caps", memory);
}

}  // namespace norv::tool
