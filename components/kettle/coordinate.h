// The conversion of the teapot's single-precision coordinates to Fixed, exactly as FixedFromReal
// converts them widened to double. The in-range case is inline and free of branches, so that the
// compiler can convert a block of coordinates with packed instructions: a call into the toolkit
// per coordinate would cost more than the conversion itself.
#pragma once

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>

#include <norv/abi.h>

#include "fixed/fixed.h"
#include "fixed/real.h"

namespace norv {

// True when FixedFromReal converts x without a report: -32767.0 to +32767.0, not a NaN.
constexpr bool InFixedRange(double x) { return !(x > 32767.0) && x >= -32767.0; }

// The bit pattern of |c|. For single-precision values these patterns order as the magnitudes do,
// and every NaN's lies above that of infinity.
constexpr std::uint32_t MagnitudeBits(float c) {
  return std::bit_cast<std::uint32_t>(c) & 0x7FFFFFFFu;
}
// InFixedRange of a single-precision value widened to double (exact, as 32767.0f is), on the
// magnitude's bit pattern.
constexpr bool InFixedRangeBits(std::uint32_t magnitudeBits) {
  return magnitudeBits <= std::bit_cast<std::uint32_t>(32767.0f);
}

// Stores FixedFromReal(in[i] widened to double), raw, as the i-th 32-bit value of the storage at
// `out`, for i = 0 to count - 1: for instance the 48 coordinates of a PatchPoints, x y z point by
// point. The values go in through memcpy, so `out` may be any object with that many 32-bit fields
// in a row. One range test covers the block; a block holding a value out of range goes through
// FixedFromReal value by value, in order, which reports 32000 for each such value and converts it
// all the same.
inline void CoordinatesToFixed(const float* in, void* out, int count) {
  auto* bytes = static_cast<unsigned char*>(out);
  std::uint32_t largest = 0;
  for (int i = 0; i < count; ++i) largest = std::max(largest, MagnitudeBits(in[i]));
  if (!InFixedRangeBits(largest)) [[unlikely]] {
    for (int i = 0; i < count; ++i) {
      const FixedValue raw = FixedFromReal(in[i]).Raw();
      std::memcpy(bytes + sizeof raw * i, &raw, sizeof raw);
    }
    return;
  }
  for (int i = 0; i < count; ++i) {
    const FixedValue raw = RoundToFixedInRange(in[i]).Raw();
    std::memcpy(bytes + sizeof raw * i, &raw, sizeof raw);
  }
}

}  // namespace norv
