// The host's side of 16.16 numbers: converting its decimals to the raw values records carry, and
// back. (The tool is a host: it has its own conversions rather than the servers' toolkit.)
#pragma once

#include <cmath>
#include <string>

#include <norv/abi.h>

#include "host/norvhost/common/tool_error.h"

namespace norv::tool {

inline constexpr double kRawOne = 65536.0;
inline constexpr double kLargestFixed = 32767.0;

inline double FromRaw(FixedValue raw) { return raw / kRawOne; }

// Nearest raw value, halves away from zero. `what` names the value in the error for a number that
// is not finite or lies outside ±32767.
inline FixedValue ToRaw(double value, const std::string& what) {
  if (!std::isfinite(value) || std::fabs(value) > kLargestFixed) {
    throw ToolError(what + " must be a number from -32767 to 32767");
  }
  return static_cast<FixedValue>(std::lround(value * kRawOne));
}

// Nearest raw value of a direction component (|value| <= 1 never leaves the range), halves away
// from zero: the scaled value moved half a unit away from zero, then truncated, all in single
// precision, so every target gives the same raw value.
inline FixedValue UnitToRaw(float value) {
  const float scaled = value * 65536.0f;
  return static_cast<FixedValue>(scaled + std::copysign(0.5f, scaled));
}

}  // namespace norv::tool
