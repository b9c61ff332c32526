// FlatSky: a background without a sun, served under a class of its own through the interface hosts
// already know, IGradientBackground (<norv/skyfill.h>). A host that draws with GradientBackground
// draws with it once told the class identifier; nothing else of the host changes.
//
// EvaluateColour: below the horizon the whole groundColour record; above it the sky blends from
// awayColour at the horizon to zenithColour straight up by the height of the unit direction
// (s = z / |direction|, 0 to 1.0): each channel away + FixedMul(zenith - away, s), kind 0, the
// reserved word as the caller had it. The sun's fields of the block are kept and not used.
#include <norv/server.h>
#include <norv/skyfill.h>

// A new class identifier for a new class, with the interface of GradientBackground.
NORV_DEFINE_GUID_IN(acme, acme_, CLSID_FlatSky,
                    {0x3F1C2E6A, 0x5B7D, 0x4C21, {0x9A, 0x0E, 0x61, 0x2D, 0x7B, 0x44, 0x20, 0x01}});

namespace acme {

inline constexpr std::int16_t kFlatSkyClassCode = 3102;

using norv::Fixed;

class FlatSky final
    : public norv::Component<FlatSky, norv::IGradientBackground, norv::BackgroundParameters> {
 public:
  static constexpr norv::Guid kClassId = CLSID_FlatSky;
  static constexpr norv::Guid kPrimaryIid = norv::IID_IGradientBackground;
  static constexpr std::int16_t kClassCode = kFlatSkyClassCode;

  FlatSky() : Component(Defaults()) {}

  // Nothing is derived from the block: both hooks are written, and empty.
  void CopyStateFrom(const FlatSky&) {}
  void Recompute() {}

  norv::Status NORV_CALL EvaluateColour(const norv::Point3* direction,
                                        norv::Colour* colour) noexcept override {
    if (direction == nullptr || colour == nullptr) return NORV_E_POINTER;
    const norv::BackgroundParameters& p = Parameters();
    if (direction->z < 0) {
      *colour = p.groundColour;
      return NORV_S_OK;
    }
    const norv::Vec3 d(Fixed::FromRaw(direction->x), Fixed::FromRaw(direction->y),
                       Fixed::FromRaw(direction->z));
    norv::Vec3 unit;
    d.NormalizeInto(unit);
    const auto blend = [&](norv::FixedValue away, norv::FixedValue zenith) {
      const Fixed from = Fixed::FromRaw(away);
      return (from + norv::FixedMul(Fixed::FromRaw(zenith) - from, unit.z)).Raw();
    };
    colour->kind = 0;
    colour->red = blend(p.awayColour.red, p.zenithColour.red);
    colour->green = blend(p.awayColour.green, p.zenithColour.green);
    colour->blue = blend(p.awayColour.blue, p.zenithColour.blue);
    return NORV_S_OK;
  }

 private:
  // Those of GradientBackground, so a host's settings mean the same: a blue zenith, a black
  // horizon away from the sun, a brown ground.
  static norv::BackgroundParameters Defaults() {
    const std::int32_t one = norv::kFixedOne.Raw();
    norv::BackgroundParameters p{};
    p.sunColour = {0, one, 0, 0, 0};
    p.sunDiameter = norv::kFixedHalf.Raw();
    p.sunAzimuth = 180 * one;
    p.zenithColour = {0, 0, 0, one / 2, 0};
    p.sunwardColour = {0, one, one / 2, 0, 0};
    p.awayColour = {0, 0, 0, 0, 0};
    p.groundColour = {0, 0x9999, 0x6666, 0x3333, 0};
    return p;
  }
};

}  // namespace acme

NORV_SERVER_CLASS(acme::FlatSky);
