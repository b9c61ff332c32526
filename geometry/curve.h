// Plane Bezier curves of degree 1 to 3 with integer control points: the split at the parameter
// midpoint and the box of the control points. Only shifts, additions and comparisons are used, and
// no intermediate value can overflow, so the operations are the same at every scale (a Fixed
// coordinate may be stored as its raw value).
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

// floor((a + b) / 2) for every pair of 32-bit values, without forming the sum.
constexpr std::int32_t HalfSum(std::int32_t a, std::int32_t b) {
  return (a >> 1) + (b >> 1) + (a & b & 1);
}

// Splits `source` at the parameter 1/2 by de Casteljau's construction with every average rounded
// toward minus infinity: `first` gets the half from P0, `second` the half to the end point. Both
// take the source's degree; for a degree outside 1..3 nothing else is written. The shared point is
// computed once and written into both halves, so they always meet exactly. `first` and `second`
// must be records other than `source`.
constexpr void SplitCurve(const PlaneCurve& source, PlaneCurve& first, PlaneCurve& second) {
  first.degree = source.degree;
  second.degree = source.degree;
  switch (source.degree) {
    case 1: {
      const std::int32_t mx = HalfSum(source.x1, source.x0), my = HalfSum(source.y1, source.y0);
      first.x0 = source.x0, first.y0 = source.y0;
      first.x1 = mx, first.y1 = my;
      second.x0 = mx, second.y0 = my;
      second.x1 = source.x1, second.y1 = source.y1;
      return;
    }
    case 2: {
      const std::int32_t ax = HalfSum(source.x0, source.x1), ay = HalfSum(source.y0, source.y1);
      const std::int32_t bx = HalfSum(source.x2, source.x1), by = HalfSum(source.y2, source.y1);
      const std::int32_t mx = HalfSum(bx, ax), my = HalfSum(by, ay);
      first.x0 = source.x0, first.y0 = source.y0;
      first.x1 = ax, first.y1 = ay;
      first.x2 = mx, first.y2 = my;
      second.x0 = mx, second.y0 = my;
      second.x1 = bx, second.y1 = by;
      second.x2 = source.x2, second.y2 = source.y2;
      return;
    }
    case 3: {
      const std::int32_t ax = HalfSum(source.x1, source.x0), ay = HalfSum(source.y1, source.y0);
      const std::int32_t fx = HalfSum(source.x3, source.x2), fy = HalfSum(source.y3, source.y2);
      const std::int32_t hx = HalfSum(source.x1, source.x2), hy = HalfSum(source.y1, source.y2);
      const std::int32_t dx = HalfSum(ax, hx), dy = HalfSum(ay, hy);
      const std::int32_t ex = HalfSum(fx, hx), ey = HalfSum(fy, hy);
      const std::int32_t mx = HalfSum(dx, ex), my = HalfSum(dy, ey);
      first.x0 = source.x0, first.y0 = source.y0;
      first.x1 = ax, first.y1 = ay;
      first.x2 = dx, first.y2 = dy;
      first.x3 = mx, first.y3 = my;
      second.x0 = mx, second.y0 = my;
      second.x1 = ex, second.y1 = ey;
      second.x2 = fx, second.y2 = fy;
      second.x3 = source.x3, second.y3 = source.y3;
      return;
    }
    default:
      return;
  }
}

namespace curve_detail {

constexpr void Widen(std::int32_t x, std::int32_t y, std::int32_t& minX, std::int32_t& maxX,
                     std::int32_t& minY, std::int32_t& maxY) {
  if (x < minX) minX = x;
  if (y < minY) minY = y;
  if (x > maxX) maxX = x;
  if (y > maxY) maxY = y;
}

}  // namespace curve_detail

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
