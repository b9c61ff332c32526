// The checks a server description makes possible on a class's own slots, whatever the class: the
// validator knows of each slot only what its description declares.
#include <algorithm>
#include <string>

#include "host/interface_calls.h"
#include "host/norvhost/check/check_run.h"
#include "host/norvhost/check/own_slots.h"

namespace norv::tool {

namespace slots = devhost::slots;

namespace {

// Calls the slots a server description declares on one object made through the run's factory, and
// reports what each call writes. A slot that takes buffers is called once with usual arguments to
// catch writes past a buffer's end, then once more for each pointer argument that may not be null.
// The factory must already be in the run, and the same object serves every call until its release
// at the end.
std::string Written(const OwnSlotCall& call) {
  std::string written = call.OutputsWritten();
  const std::string past = call.WrittenPastTheEnd();
  // The comma goes in only when both parts have text, so an overrun alone reads without a leading
  // separator.
  if (!past.empty()) written += (written.empty() ? "" : ", ") + past;
  return written.empty() ? "nothing written" : written;
}

// Each `in` and `out` given null, the others as usual: a failure status and nothing written.
void NullArguments(CheckRun& run, const SlotDescription& slot, const std::string& name,
                   void* object) {
  for (std::size_t i = 0; i < slot.arguments.size(); ++i) {
    const SlotArgument& argument = slot.arguments[i];
    const bool pointer =
        argument.kind == SlotArgument::Kind::kIn || argument.kind == SlotArgument::Kind::kOut;
    if (!pointer || argument.nullAllowed) continue;
    // A fresh call for each argument keeps exactly one null at a time, so a failure can be pinned
    // on that argument.
    OwnSlotCall call(slot);
    call.SetNull(i);
    const std::string check = name + " with a null " + call.ArgumentName(i);
    run.Stage(check);
    const std::uint32_t result = call.Call(object);
    if (call.AnswersStatus()) {
      const bool failed = call.Failed(result);
      // A slot that answers S_OK and writes nothing yields "S_OK, nothing written", which fails
      // the comparison and names the status.
      run.report.Expect(check, "a failure status, nothing written",
                        (failed ? "a failure status" : StatusName(static_cast<Status>(result))) +
                            ", " + Written(call));
    } else {
      // Without a status the slot has no way to report the null, so only its writes are judged.
      run.report.Expect(check, "nothing written", Written(call));
    }
  }
}

}  // namespace

void CheckDescribedSlots(CheckRun& run) {
  const ClassDescription& described = run.description;
  run.Stage("own slots: CreateInstance(primary interface)");
  void* object = nullptr;
  slots::CreateInstance(run.factory, nullptr, *described.primaryIid, &object);
  if (!run.report.Require("own slots: an object", object != nullptr,
                          "CreateInstance of the primary interface", "no object")) {
    return;
  }
  for (const SlotDescription& slot : described.slots) {
    const std::string name = described.interfaceName + "::" + slot.name;
    const std::string where = " (slot " + std::to_string(slot.slot) + ")";
    run.Stage(name + " in the table");
    if (!run.report.Require("own slots: " + name + where + " is in the table",
                            LibraryHasSlot(*run.library, object, slot.slot),
                            "an entry of the library's own code", "no such slot")) {
      // Calling a slot that is not in the table would jump to an arbitrary address, so the
      // remaining slots go on without it.
      continue;
    }
    const bool buffers =
        std::any_of(slot.arguments.begin(), slot.arguments.end(), [](const SlotArgument& a) {
          return a.kind == SlotArgument::Kind::kIn || a.kind == SlotArgument::Kind::kOut;
        });
    // A slot with no `in` or `out` argument is never called: there is no buffer to overrun, and
    // NullArguments skips it too.
    if (buffers) {
      OwnSlotCall call(slot);
      run.Stage(name);
      call.Call(object);
      const std::string past = call.WrittenPastTheEnd();
      run.report.Require("own slots: " + name + " writes only within its buffers", past.empty(),
                         "nothing past the end of a buffer", past);
    }
    NullArguments(run, slot, "own slots: " + name, object);
  }
  run.Stage("own slots: Release");
  slots::Release(object);
}

}  // namespace norv::tool
