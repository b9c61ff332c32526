// Crossing tests of straight segments in the plane. Every decision is made on exact 64-bit plane
// cross products (units of 2^-32); division comes only after the sign and range tests have passed.
//
// Part of the toolkit's surface, which holds more than the servers call: see norv/server.h.
#pragma once

#include <cstdint>

#include <norv/fixed/fixed.h>
#include <norv/fixed/wide.h>
#include <norv/geometry/vec.h>

namespace norv {

namespace crossing_detail {

// v negated when `by` is negative, wrapping as Wide::Negate does.
constexpr std::int64_t Oriented(std::int64_t v, std::int64_t by) {
  const std::uint64_t flip = by < 0 ? ~std::uint64_t{0} : 0;
  return static_cast<std::int64_t>((static_cast<std::uint64_t>(v) ^ flip) - flip);
}
// |v| as Wide::Abs gives it (-2^63 stays -2^63).
constexpr std::int64_t Magnitude(std::int64_t v) { return Oriented(v, v); }
// 2·v, wrapping as Wide's shift left by one does.
constexpr std::int64_t Twice(std::int64_t v) {
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(v) << 1);
}

}  // namespace crossing_detail

// Two handles in space, P0→P1 and P2→P3, tested for a crossing of their projections onto the xy
// plane, ends included. The crossing lies at P0 + s·(P1 − P0) = P2 + t·(P3 − P2).
//
// Each test overwrites det, numS and numT. After a false result they hold what the test had
// reached: the signed cross products (with det zero for parallel handles), or their magnitudes,
// or, from FindCrossing on a det too small to divide by, the magnitudes of the numerators with det
// zero. s, t, zStart and zEnd change only on a true result of the test that computes them.
struct HandlePair {
  Vec3 P0, P1, P2, P3;
  Wide det;      // d1 × d2 with d1 = P1 − P0 and d2 = P2 − P3
  Wide numS;     // r × d2 with r = P2 − P0: s = numS / det
  Wide numT;     // d1 × r: t = numT / det
  Fixed s;       // along the first handle: 0.0 at P0, 1.0 at P1
  Fixed t;       // along the second handle: 0.0 at P2, 1.0 at P3
  Fixed zStart;  // z of the first handle at the crossing
  Fixed zEnd;    // z of the second handle at the crossing

  // Leaves every field unset.
  HandlePair() = default;

  // The handles of a curve from its ends and end tangents: P0 = start, P1 = start + startTangent,
  // P2 = end − endTangent, P3 = end.
  constexpr void SetFromTangents(const Vec3& start, const Vec3& startTangent,
                                 const Vec3& endTangent, const Vec3& end) {
    P0 = start;
    P1 = start + startTangent;
    P2 = end - endTangent;
    P3 = end;
  }

  // True when the projected handles meet with 0 <= s <= 1 and 0 <= t <= 1, touching ends
  // included; parallel or degenerate handles (det zero) never cross. On the way past the sign test
  // det, numS and numT are replaced by their magnitudes.
  constexpr bool HandlesCross() {
    using crossing_detail::Magnitude, crossing_detail::Oriented;
    const Vec2 d1 = Vec2(P1.x, P1.y) - Vec2(P0.x, P0.y);
    const Vec2 d2 = Vec2(P2.x, P2.y) - Vec2(P3.x, P3.y);
    const Vec2 r = Vec2(P2.x, P2.y) - Vec2(P0.x, P0.y);
    // Decided on the 64-bit values (the signs and magnitudes of Wide::Sign and Wide::Abs), with
    // each field stored once.
    const std::int64_t cross = Cross(d1, d2).ToInt64();
    const std::int64_t crossS = Cross(r, d2).ToInt64();
    const std::int64_t crossT = Cross(d1, r).ToInt64();
    if (cross == 0) {
      Keep(cross, crossS, crossT);
      return false;
    }
    Keep(Magnitude(cross), Magnitude(crossS), Magnitude(crossT));
    // Oriented by the sign of det, both numerators must lie in 0..|det|: the sign test (zero or
    // the sign of det) and the range test as one condition on the oriented values.
    const std::int64_t magnitude = Magnitude(cross);
    const std::int64_t orientedS = Oriented(crossS, cross), orientedT = Oriented(crossT, cross);
    return (orientedS >= 0) & (orientedT >= 0) & (orientedS <= magnitude) &
           (orientedT <= magnitude);
  }

  // HandlesCross, then s and t by one unsigned 32-bit division each: numS and numT are shifted
  // right by k and det by k + 16, where k brings det down to at most 32 significant bits; the
  // record keeps the shifted values. With more than 32 significant bits in det the quotient keeps
  // about 15 bits; with fewer, det alone loses its low 16 bits and s or t may exceed 1.0.
  //
  // A det below 2^16 (a cross product under 2^-16) is zero after its shift and cannot divide:
  // such a pair answers false, as if no crossing were found. det then holds that zero, numS and
  // numT their unshifted magnitudes, and s and t keep their previous values.
  constexpr bool FindCrossing() {
    if (!HandlesCross()) return false;
    const std::int32_t excess = det.HighestBit() - 32;
    const std::uint16_t k = static_cast<std::uint16_t>(excess > 0 ? excess : 0);
    numS >>= k;
    numT >>= k;
    det >>= static_cast<std::uint16_t>(k + 16);
    if (det.Low() == 0) return false;
    s = Fixed::FromRaw(static_cast<std::int32_t>(numS.Low() / det.Low()));
    t = Fixed::FromRaw(static_cast<std::int32_t>(numT.Low() / det.Low()));
    return true;
  }

  // FindCrossing, then the depth of each handle at its parameter: zStart = P0.z + (P1.z − P0.z)·s
  // and zEnd = P2.z + (P3.z − P2.z)·t, with FixedMul products and wrapping sums.
  constexpr bool FindCrossingDepths() {
    if (!FindCrossing()) return false;
    Fixed sAt, tAt;
    GetCrossing(sAt, tAt);
    zStart = P0.z + FixedMul(P1.z - P0.z, sAt);
    zEnd = P2.z + FixedMul(P3.z - P2.z, tAt);
    return true;
  }

  constexpr void GetCrossing(Fixed& sOut, Fixed& tOut) const {
    sOut = s;
    tOut = t;
  }

 private:
  constexpr void Keep(std::int64_t d, std::int64_t ns, std::int64_t nt) {
    det = Wide::FromInt64(d);
    numS = Wide::FromInt64(ns);
    numT = Wide::FromInt64(nt);
  }
};

// Meets the line through p0 and p1 with the segment q0 q1. True when the segments meet, ends
// included (0 <= s <= 1 along p0 p1 and 0 <= t <= 1 along q0 q1).
//
// Parallel or degenerate segments give false with out = p0. Otherwise, in strict mode, a meeting
// point off either segment gives false with out left as it was. Without strict mode out always
// receives a point on the line through p0 and p1: the intersection p0 + s·(p1 − p0) when s lies in
// -1..2 (s from WideRatio, so rounded to Fixed through single precision), else p0 for s < -1 and p1
// for s > 2.
inline bool IntersectSegments(const Vec2& p0, const Vec2& p1, const Vec2& q0, const Vec2& q1,
                              Vec2& out, bool strict) {
  using crossing_detail::Magnitude, crossing_detail::Oriented, crossing_detail::Twice;
  const Vec2 d = p1 - p0;
  const Vec2 e = q0 - q1;
  const Vec2 r = q0 - p0;
  // Decided on the 64-bit values, each oriented by the sign of det as Wide::Negate would; only
  // the ratio takes them as Wide.
  const std::int64_t cross = Cross(d, e).ToInt64();
  if (cross == 0) {
    out = p0;
    return false;
  }
  const std::int64_t det = Magnitude(cross);
  const std::int64_t numS = Oriented(Cross(r, e).ToInt64(), cross);
  const std::int64_t numT = Oriented(Cross(d, r).ToInt64(), cross);
  const bool meets = numS >= 0 && numS <= det && numT >= 0 && numT <= det;
  if (strict && !meets) return false;
  if (numS < Oriented(det, -1)) {
    out = p0;
  } else if (numS > Twice(det)) {
    out = p1;
  } else {
    out = p0 + (p1 - p0) * WideRatio(Wide::FromInt64(numS), Wide::FromInt64(det));
  }
  return meets;
}

}  // namespace norv
