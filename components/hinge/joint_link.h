// JointLink: a link with one degree of freedom that screws about one coordinate axis. Its whole
// state is the host-visible JointParameters block; nothing is derived from it or cached, so every
// transform call takes the sine and cosine afresh from the current value.
#pragma once

#include <cstdint>

#include <norv/hinge.h>

#include <norv/fixed/fixed.h>
#include <norv/frame/component_model.h>

namespace norv {

class JointLink final : public Component<JointLink, IJointLink, JointParameters> {
 public:
  static constexpr Guid kClassId = CLSID_JointLink;
  static constexpr Guid kPrimaryIid = IID_IJointLink;
  static constexpr std::int16_t kClassCode = kJointLinkClassCode;

  JointLink();

  // The block is the whole state: Clone copies nothing more, ParametersChanged derives nothing.
  void CopyStateFrom(const JointLink&) {}
  void Recompute() {}

  std::int16_t NORV_CALL GetDegreeCount() noexcept override;
  Status NORV_CALL AddToDegree(std::int16_t degree, const FixedValue* increment) noexcept override;
  Status NORV_CALL GetDegreeLimits(std::int16_t degree, FixedValue* lower,
                                   FixedValue* upper) noexcept override;
  Status NORV_CALL GetTransform(JointTransform* transform) noexcept override;
  Status NORV_CALL GetTransformDerivative(std::int16_t degree,
                                          JointTransform* transform) noexcept override;
};

}  // namespace norv
