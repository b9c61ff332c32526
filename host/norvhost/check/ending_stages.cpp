// The stages that end the conversation: Init rebinding the whole library to another host and back,
// then the last releases, and the host back at rest.
#include <string>

#include "host/interface_calls.h"
#include "host/norvhost/check/check_run.h"

namespace norv::tool {

using devhost::RecordingHost;
namespace slots = devhost::slots;

// The library still holds this host's factory (and maybe an object) when Init moves it to the
// other host: it may tell this host so, once, with the blocks-outstanding report.
void Rebind(CheckRun& run) {
  run.Stage("Init(another host)");
  RecordingHost other;
  void* target = run.primaryObject;
  if (target == nullptr) slots::CreateInstance(run.factory, nullptr, IID_IUnknown, &target);
  std::string got = "no object";
  if (target != nullptr) {
    const std::size_t reportsBefore = run.host.reports().size();
    const Status rebound = slots::Init(target, &other);
    if (run.host.reports().size() == reportsBefore + 1 &&
        run.host.reports().back().code == NORV_REPORT_BLOCKS_OUTSTANDING) {
      run.rebindingReports = 1;
    }
    void* made = nullptr;
    slots::CreateInstance(run.factory, nullptr, IID_IUnknown, &made);
    void* copy = made != nullptr ? slots::Clone(made) : nullptr;
    const bool inOther =
        made != nullptr && other.IsLive(made) && copy != nullptr && other.IsLive(copy);
    if (copy != nullptr) slots::Release(copy);
    if (made != nullptr) slots::Release(made);
    got = StatusName(rebound) + ", GetHostValue " + std::to_string(other.hostValueCalls()) + ", " +
          (inOther ? "new objects in the new host" : "new objects elsewhere") + ", " +
          std::to_string(other.liveBlocks()) + " blocks left there";
    run.library->InitNorvCom(&run.host);
    if (target != run.primaryObject) slots::Release(target);
  }
  run.report.Expect("Init rebinds the whole library",
                    "S_OK, GetHostValue 1, new objects in the new host, 0 blocks left there", got);
  if (run.primaryObject != nullptr) {
    run.Stage("Release");
    slots::Release(run.primaryObject);
    run.primaryObject = nullptr;
  }
}

void EndConversation(CheckRun& run) {
  run.Stage("the factory's last Release");
  run.report.Expect("the factory's last Release", "0", std::to_string(slots::Release(run.factory)));
  run.factory = nullptr;
  CheckUnload(run, "DllCanUnloadNow after the last release", "S_OK");
  // At rest but for the report the library may have sent while it was rebound.
  const devhost::Leftovers left = run.host.Remains();
  run.report.Expect("every block returned to the host", "0 live blocks",
                    std::to_string(left.liveBlocks) + " live blocks");
  run.report.Expect("no bad frees", "0", std::to_string(left.badFrees));
  CheckMemoryGuards(left.memoryFaults, run.report);
  run.report.Expect("no calls of unused host slots", "0", std::to_string(left.unexpectedCalls));
  run.report.Expect("no error reports", "0",
                    std::to_string(left.reports.size() - run.rebindingReports));
}

}  // namespace norv::tool
