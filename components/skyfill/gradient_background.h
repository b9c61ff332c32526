// GradientBackground: the one class of the skyfill server. Slots 0 to 9 come from the shared frame;
// this class adds its parameter block, the two values derived from it and EvaluateColour.
#pragma once

#include <cstdint>

#include <norv/skyfill.h>

#include <norv/fixed/fixed.h>
#include <norv/frame/component_model.h>
#include <norv/geometry/vec.h>

namespace norv {

class GradientBackground final
    : public Component<GradientBackground, IGradientBackground, BackgroundParameters> {
 public:
  static constexpr Guid kClassId = CLSID_GradientBackground;
  static constexpr Guid kPrimaryIid = IID_IGradientBackground;
  static constexpr std::int16_t kClassCode = kGradientBackgroundClassCode;

  // The defaults, then the derived values as ParametersChanged makes them.
  GradientBackground();

  // The derived values as they stand, without deriving them again (Clone copies the block).
  void CopyStateFrom(const GradientBackground& source);
  // sunDirection from sunAzimuth, sunEdgeCosine from sunDiameter.
  void Recompute();

  Status NORV_CALL EvaluateColour(const Point3* direction, Colour* colour) noexcept override;

 private:
  // The unit direction towards the sun, in the horizontal plane (z is always 0).
  Vec3 sunDirection_;
  // Cosine of half the sun's diameter: a direction whose dot product with sunDirection_ exceeds it
  // lies inside the sun disc.
  Fixed sunEdgeCosine_;
};

}  // namespace norv
