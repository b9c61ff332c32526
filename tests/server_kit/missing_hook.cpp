// A mistake an outside author can make: a component class without its Recompute hook. The kit must
// refuse it at compile time, naming the hook.
#include <norv/server.h>

#include "acme_ramp.h"

class Forgetful final : public norv::Component<Forgetful, acme::IRamp, acme::RampParameters> {
 public:
  static constexpr norv::Guid kClassId = acme::CLSID_Ramp;
  static constexpr norv::Guid kPrimaryIid = acme::IID_IRamp;
  static constexpr std::int16_t kClassCode = acme::kRampClassCode;

  Forgetful() : Component(acme::RampParameters{0, 0}) {}
  void CopyStateFrom(const Forgetful&) {}

  norv::Status NORV_CALL Evaluate(norv::FixedValue, norv::FixedValue*) noexcept override {
    return NORV_S_OK;
  }
};

NORV_SERVER_CLASS(Forgetful);
