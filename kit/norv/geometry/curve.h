// Plane Bezier curves of degree 1 to 3 with integer control points: the split at the parameter
// midpoint and the box of the control points. Only shifts, additions and comparisons are used, and
// no intermediate value can overflow, so the operations are the same at every scale (a Fixed
// coordinate may be stored as its raw value).
//
// Part of the toolkit's surface, which holds more than the servers call: see norv/server.h.
#pragma once

#include <cstdint>

namespace norv {

// A line (degree 1), quadratic (2) or cubic (3). The control point that ends the curve is the one
// numbered by the degree; points beyond it are neither read nor written. Any other degree is
// carried but means no curve.
struct PlaneCurve {
  std::int32_t degree;
  std::int32_t x0, y0;
  std::int32_t x1, y1;
  std::int32_t x2, y2;
  std::int32_t x3, y3;
};

static_assert(sizeof(PlaneCurve) == 36);

namespace curve_detail {

// floor((a + b) / 2) on coordinates carried in 64 bits, where the sum cannot overflow. The
// average of two values in the 32-bit range stays in that range, so a whole split can run on
// 64-bit intermediates and store each one exactly as 32 bits, with no wrapping and no rounding
// step between the sum and the floor.
constexpr std::int64_t Mid(std::int64_t a, std::int64_t b) { return (a + b) >> 1; }

// Widens the box to take in the point (x, y).
constexpr void Widen(std::int32_t x, std::int32_t y, std::int32_t& minX, std::int32_t& maxX,
                     std::int32_t& minY, std::int32_t& maxY) {
  if (x < minX) minX = x;
  if (y < minY) minY = y;
  if (x > maxX) maxX = x;
  if (y > maxY) maxY = y;
}

}  // namespace curve_detail

// floor((a + b) / 2) for every pair of 32-bit values, with no overflow: the same value as
// (a >> 1) + (b >> 1) + (1 when both are odd), and symmetric in a and b.
constexpr std::int32_t HalfSum(std::int32_t a, std::int32_t b) {
  return static_cast<std::int32_t>(curve_detail::Mid(a, b));
}

// Splits `source` at the parameter 1/2 by de Casteljau's construction with every average rounded
// toward minus infinity: `first` gets the half from P0, `second` the half to the end point. Both
// take the source's degree; for a degree outside 1..3 nothing else is written. The shared point is
// computed once and written into both halves, so they always meet exactly. `first` and `second`
// must be records other than `source`.
constexpr void SplitCurve(const PlaneCurve& source, PlaneCurve& first, PlaneCurve& second) {
  using curve_detail::Mid;
  using I32 = std::int32_t;
  first.degree = source.degree;
  second.degree = source.degree;
  switch (source.degree) {
    case 1: {
      const std::int64_t x0 = source.x0, y0 = source.y0, x1 = source.x1, y1 = source.y1;
      const std::int64_t mx = Mid(x1, x0), my = Mid(y1, y0);
      first.x0 = I32(x0), first.y0 = I32(y0);
      first.x1 = I32(mx), first.y1 = I32(my);
      second.x0 = I32(mx), second.y0 = I32(my);
      second.x1 = I32(x1), second.y1 = I32(y1);
      return;
    }
    case 2: {
      const std::int64_t x0 = source.x0, y0 = source.y0, x1 = source.x1, y1 = source.y1;
      const std::int64_t x2 = source.x2, y2 = source.y2;
      const std::int64_t ax = Mid(x0, x1), ay = Mid(y0, y1);
      const std::int64_t bx = Mid(x2, x1), by = Mid(y2, y1);
      const std::int64_t mx = Mid(bx, ax), my = Mid(by, ay);
      first.x0 = I32(x0), first.y0 = I32(y0);
      first.x1 = I32(ax), first.y1 = I32(ay);
      first.x2 = I32(mx), first.y2 = I32(my);
      second.x0 = I32(mx), second.y0 = I32(my);
      second.x1 = I32(bx), second.y1 = I32(by);
      second.x2 = I32(x2), second.y2 = I32(y2);
      return;
    }
    case 3: {
      const std::int64_t x0 = source.x0, y0 = source.y0, x1 = source.x1, y1 = source.y1;
      const std::int64_t x2 = source.x2, y2 = source.y2, x3 = source.x3, y3 = source.y3;
      const std::int64_t ax = Mid(x1, x0), ay = Mid(y1, y0);
      const std::int64_t fx = Mid(x3, x2), fy = Mid(y3, y2);
      const std::int64_t hx = Mid(x1, x2), hy = Mid(y1, y2);  // only inside the split
      const std::int64_t dx = Mid(ax, hx), dy = Mid(ay, hy);
      const std::int64_t ex = Mid(fx, hx), ey = Mid(fy, hy);
      const std::int64_t mx = Mid(dx, ex), my = Mid(dy, ey);
      first.x0 = I32(x0), first.y0 = I32(y0);
      first.x1 = I32(ax), first.y1 = I32(ay);
      first.x2 = I32(dx), first.y2 = I32(dy);
      first.x3 = I32(mx), first.y3 = I32(my);
      second.x0 = I32(mx), second.y0 = I32(my);
      second.x1 = I32(ex), second.y1 = I32(ey);
      second.x2 = I32(fx), second.y2 = I32(fy);
      second.x3 = I32(x3), second.y3 = I32(y3);
      return;
    }
    default:
      return;
  }
}

// The box of the control points, which also bounds the curve. The search starts from
// minX = minY = 0x7FFFFFFF and maxX = maxY = 0x80000001 (one above the smallest value), so a
// coordinate of -2147483648 never raises a maximum, and a degree outside 1..3 leaves a box whose
// minimum lies above its maximum.
constexpr void CurveBounds(const PlaneCurve& curve, std::int32_t& minX, std::int32_t& maxX,
                           std::int32_t& minY, std::int32_t& maxY) {
  minX = 0x7FFFFFFF;
  minY = 0x7FFFFFFF;
  maxX = -0x7FFFFFFF;
  maxY = -0x7FFFFFFF;
  // From the end point down to P0: each degree enters at its own end point and falls through.
  switch (curve.degree) {
    case 3:
      curve_detail::Widen(curve.x3, curve.y3, minX, maxX, minY, maxY);
      [[fallthrough]];
    case 2:
      curve_detail::Widen(curve.x2, curve.y2, minX, maxX, minY, maxY);
      [[fallthrough]];
    case 1:
      curve_detail::Widen(curve.x1, curve.y1, minX, maxX, minY, maxY);
      curve_detail::Widen(curve.x0, curve.y0, minX, maxX, minY, maxY);
      return;
    default:
      return;
  }
}

}  // namespace norv
