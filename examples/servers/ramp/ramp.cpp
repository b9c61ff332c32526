// The Ramp class on the norv server kit: the frame gives the entry points, the factory, the
// counters and slots 0 to 9; this file states the class's own part.
#include <norv/server.h>

#include "acme_ramp.h"

namespace acme {

class Ramp final : public norv::Component<Ramp, IRamp, RampParameters> {
 public:
  static constexpr norv::Guid kClassId = CLSID_Ramp;
  static constexpr norv::Guid kPrimaryIid = IID_IRamp;
  static constexpr std::int16_t kClassCode = kRampClassCode;

  Ramp() : Component(RampParameters{0, norv::kFixedOne.Raw()}) { Recompute(); }

  void CopyStateFrom(const Ramp& source) { slope_ = source.slope_; }
  void Recompute() {
    slope_ = norv::Fixed::FromRaw(Parameters().end) - norv::Fixed::FromRaw(Parameters().start);
  }

  norv::Status NORV_CALL Evaluate(norv::FixedValue t, norv::FixedValue* value) noexcept override {
    if (value == nullptr) return NORV_E_POINTER;
    const norv::Fixed start = norv::Fixed::FromRaw(Parameters().start);
    *value = (start + norv::FixedMul(slope_, norv::Fixed::FromRaw(t))).Raw();
    return NORV_S_OK;
  }

 private:
  norv::Fixed slope_;
};

}  // namespace acme

NORV_SERVER_CLASS(acme::Ramp);
