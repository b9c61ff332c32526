#include "tests/frame/probe/probe.h"

#include <norv/frame/component_model.h>

namespace norv::probe {

class Probe final : public Component<Probe, IProbe, ProbeParameters> {
 public:
  static constexpr Guid kClassId = CLSID_Probe;
  static constexpr Guid kPrimaryIid = IID_IProbe;
  static constexpr std::int16_t kClassCode = kProbeClassCode;

  Probe() : Component(ProbeParameters{2, 3}) { Recompute(); }

  void CopyStateFrom(const Probe& source) { derived_ = source.derived_; }
  void Recompute() { derived_ = Parameters().input * Parameters().scale; }

  std::int32_t NORV_CALL Derived() noexcept override { return derived_; }
  void NORV_CALL Report(std::int32_t code) noexcept override { HostReportError(code, 0); }

 private:
  std::int32_t derived_;
};

}  // namespace norv::probe

// The class may be named from any namespace: one copy of the probe names it at global scope, the
// other inside a namespace of its own.
#if PROBE_NAMED_ELSEWHERE
namespace elsewhere {
NORV_SERVER_CLASS(norv::probe::Probe);
}  // namespace elsewhere
#else
NORV_SERVER_CLASS(norv::probe::Probe);
#endif
