#include "tests/frame/probe/probe.h"

#include "frame/component_model.h"

namespace norv {
namespace probe {

class Probe final : public Component<Probe, IProbe> {
 public:
  static constexpr Guid kClassId = CLSID_Probe;
  static constexpr Guid kPrimaryIid = IID_IProbe;
  static constexpr std::int16_t kClassCode = kProbeClassCode;

  Probe() { Recompute(); }

  void* ParameterBlock() { return &parameters_; }
  void CopyStateFrom(const Probe& source) {
    parameters_ = source.parameters_;
    derived_ = source.derived_;
  }
  void Recompute() { derived_ = parameters_.input * parameters_.scale; }

  std::int32_t NORV_CALL Derived() noexcept override { return derived_; }
  void NORV_CALL Report(std::int32_t code) noexcept override { HostReportError(code, 0); }

 private:
  ProbeParameters parameters_ = {2, 3};
  std::int32_t derived_;
};

}  // namespace probe

NORV_SERVER_CLASS(probe::Probe);

}  // namespace norv
