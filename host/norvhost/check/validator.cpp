// The run of `norvhost check` on one library: the stages in the order they are played, and the
// units of checks after the conversation. The stages themselves are in check_run.h.
#include "host/norvhost/check/validator.h"

#include <optional>
#include <string>
#include <vector>

#include "host/norvhost/check/check_run.h"
#include "host/norvhost/check/stack_balance.h"
#include "host/norvhost/check/stress_checks.h"
#include "host/norvhost/common/tool_error.h"

namespace norv::tool {

using devhost::LoadedLibrary;

namespace {

// Why the checks of the class's own slots are skipped.
const char* const kNoDescription =
    "no server description (NAME.norv.json beside the library, or --describe FILE)";

// Plays the unit `name` when it is chosen, else reports it skipped.
template <class Play>
void PlayUnit(CheckRun& run, const std::string& name, Play play) {
  if (run.selection.Selected(name)) {
    play();
  } else {
    run.report.Skip(name, run.selection.WhyNot(name));
  }
}

// The whole conversation with a bound library, from the entry points to the last release; false
// when a stage failed that the later ones need.
bool Converse(CheckRun& run) {
  if (!run.selection.Selected("conversation")) {
    run.report.Skip("conversation", run.selection.WhyNot("conversation"));
    run.report.SetMuted(true);
  }
  Bind(run);
  if (!EntryPoints(run)) return false;
  FactorySlots(run);
  if (!CreateObjects(run)) return false;
  InterfaceChain(run);
  SharedSlots(run);
  CloneObject(run);
  Rebind(run);
  // The class's own units are reported as chosen, whatever becomes of the conversation's results.
  const bool conversationMuted = !run.selection.Selected("conversation");
  run.report.SetMuted(false);
  if (run.description.profile != nullptr) {
    PlayUnit(run, "class behaviour", [&] {
      run.description.profile->checkBehaviour(
          {run.factory, run.report, run.host, [&](const std::string& stage) { run.Stage(stage); }});
    });
  }
  if (run.description.described) {
    PlayUnit(run, "own slots", [&] { CheckDescribedSlots(run); });
  } else {
    run.report.Skip("own slots", kNoDescription);
  }
  run.report.SetMuted(conversationMuted);
  EndConversation(run);
  return true;
}

// The classes the library may serve: the one its server description describes (read here), the
// one the user states, or every recognised class. `named`: the user named a single class. False
// when the description cannot be read (a failed check).
bool Candidates(CheckRun& run, const ValidatorOptions& options,
                std::vector<ClassDescription>& candidates, bool& named) {
  std::optional<ServerDescription> described;
  if (!options.description.empty()) {
    run.Stage("server description");
    try {
      described = LoadServerDescription(options.description);
    } catch (const ToolError& error) {
      run.report.Fail("server description", "a description norvhost can read", error.what());
      return false;
    }
  }
  candidates = CandidateClasses(options.stated, described);
  named = described || options.stated.classId;
  return true;
}

// On 32-bit x86 each slot is first called from the stack probe; after a call that came back
// unbalanced, every ordinary call would leave the tool's own stack pointer off. False when the
// rest of the run may not be played.
bool StackBalanceFirst([[maybe_unused]] CheckRun& run,
                       [[maybe_unused]] const std::vector<ClassDescription>& candidates) {
#if NORV_HAVE_STACK_PROBE
  if (!run.selection.Selected("stack balance")) {
    run.report.Skip("stack balance", run.selection.WhyNot("stack balance"));
    return true;
  }
  run.Stage("stack balance");
  if (!CheckStackBalance(*run.library, candidates, run.report)) {
    run.report.Fail("the rest of the conversation", "played once every call balances the stack",
                    "not played");
    return false;
  }
#endif
  return true;
}

// The conversation, then the units that need it played to the end: refusals, threads and stress.
void PlayClass(CheckRun& run, const ValidatorOptions& options) {
  const bool whole = Converse(run);
  Unbind(run);
  const bool muted = !run.selection.Selected("conversation");
  run.report.SetMuted(false);
  if (whole) {
    PlayUnit(run, "refusals", [&] { CheckRefusals(run); });
    PlayUnit(run, "threads", [&] {
      run.Stage("thread checks");
      CheckThreads(*run.library, run.description, options.threads, run.limits, run.report);
    });
    PlayUnit(run, "random stress", [&] {
      run.Stage("random stress");
      CheckStress(*run.library, run.description, options.stress, options.seed, run.limits,
                  run.report);
    });
  } else if (muted) {
    run.report.Fail("conversation", "played to the end, as the chosen checks need it",
                    "a check of the conversation failed (see it with --only conversation)");
  } else {
    CheckMemoryGuards(run.host.CheckGuards(), run.report);
  }
}

}  // namespace

CheckReport ValidateLibrary(const std::string& path, const ValidatorOptions& options,
                            ReportListener* listener) {
  CheckReport report(path, listener);
  CheckRun run(report);
  run.limits = options.memory;
  ApplyLimits(run.host, run.limits);
  std::vector<ClassDescription> candidates;
  bool named = false;
  if (!Candidates(run, options, candidates, named)) return report;
  run.Stage("load the library");
  std::string error;
  run.library = LoadedLibrary::Open(path, &error);
  if (run.library == nullptr) throw ToolError(error);
  run.selection = CheckSelection(options.only, options.skip);
  if (!StackBalanceFirst(run, candidates)) return report;
  if (IdentifyClass(run, candidates, named)) PlayClass(run, options);
  run.Stage("unload the library");
  run.library.reset();
  return report;
}

}  // namespace norv::tool
