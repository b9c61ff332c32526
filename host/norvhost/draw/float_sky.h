// The background's sky model written plainly in single precision, straight from a parameter block:
// the code a user would write instead of calling skyfill, and so the baseline its cost is measured
// against (`norvhost render --timings`, bench/skyfill_bench.cpp). It answers skyfill's colours to
// within rounding.
#pragma once

#include <cmath>

#include <norv/skyfill.h>

#include "host/norvhost/common/raw_fixed.h"
#include "host/norvhost/draw/float_space.h"

namespace norv::tool {

struct FloatColour {
  float red, green, blue;
};

class FloatSky {
 public:
  explicit FloatSky(const BackgroundParameters& p)
      : sun_(Channels(p.sunColour)),
        zenith_(Channels(p.zenithColour)),
        sunward_(Channels(p.sunwardColour)),
        away_(Channels(p.awayColour)),
        ground_(Channels(p.groundColour)),
        sunDirection_(Compass(FromRaw(p.sunAzimuth), 0)),
        edge_(static_cast<float>(std::cos(FromRaw(p.sunDiameter) / 2 * kDegree))) {}

  // The colour seen in the unit direction `v`.
  FloatColour Evaluate(Float3 v) const {
    const float d = Dot(v, sunDirection_);
    if (v.z < 0) return ground_;
    if (d > edge_) return sun_;
    if (d > 0) {
      return {zenith_.red * (1 - d) + sunward_.red * d,
              zenith_.green * (1 - d) + sunward_.green * d,
              zenith_.blue * (1 - d) + sunward_.blue * d};
    }
    return {zenith_.red * (1 + d) - away_.red * d, zenith_.green * (1 + d) - away_.green * d,
            zenith_.blue * (1 + d) - away_.blue * d};
  }

 private:
  static FloatColour Channels(const Colour& c) {
    return {static_cast<float>(FromRaw(c.red)), static_cast<float>(FromRaw(c.green)),
            static_cast<float>(FromRaw(c.blue))};
  }

  FloatColour sun_, zenith_, sunward_, away_, ground_;
  Float3 sunDirection_;
  float edge_;
};

}  // namespace norv::tool
