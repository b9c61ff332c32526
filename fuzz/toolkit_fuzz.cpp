// Differential fuzz target for the toolkit: the input is read as a sequence of operations with
// their operands, and every answer of Fixed, Wide, the vectors, the plane curves, the handle pairs
// and the segment intersection is compared with the independent model the reference tests share
// (tests/support/toolkit_reference.h); Fixed, Wide and the rounding conversions through the very
// comparison the reference tests run (tests/fixed/toolkit_comparison.h). The conversions through
// floating point are compared with the model's step-by-step versions, and their range reports are
// counted on a recording host. A disagreement aborts with the operands.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include <norv/fixed/fixed.h>
#include <norv/fixed/real.h>
#include <norv/fixed/wide.h>
#include <norv/geometry/crossing.h>
#include <norv/geometry/curve.h>
#include <norv/geometry/vec.h>
#include <norv/host_link/host_link.h>
#include "fuzz/fuzz_input.h"
#include "fuzz/fuzz_report.h"
#include "host/recording_host.h"
#include "tests/fixed/toolkit_comparison.h"
#include "tests/support/toolkit_reference.h"

namespace norv::fuzz {
namespace {

namespace ref = test::ref;
using i128 = ref::i128;

using test::MakeWide;
using test::WideValue;

// Takes the 16.16 bits as they are, without scaling: F(1) is 1/65536 and F(0x10000) is 1.0.
Fixed F(std::int32_t raw) { return Fixed::FromRaw(raw); }
std::array<std::int32_t, 2> Raws(const Vec2& v) { return {v.x.Raw(), v.y.Raw()}; }
std::array<std::int32_t, 3> Raws(const Vec3& v) { return {v.x.Raw(), v.y.Raw(), v.z.Raw()}; }

// The host every range report goes to.
devhost::RecordingHost& Host() {
  // The static's initialiser runs once, on the first call, and binds the host. The host is never
  // deleted, so the toolkit's binding stays valid until the process ends.
  static devhost::RecordingHost* host = [] {
    auto* h = new devhost::RecordingHost();
    BindHost(h);
    return h;
  }();
  return *host;
}
// Reports since the last call, then forgets them.
std::size_t TakeReports() {
  const std::size_t count = Host().reports().size();
  for (const devhost::Report& report : Host().reports()) {
    // Every report collected this way must carry code 32000 and detail 0. A caller whose
    // operations report other codes has to compare and clear them itself, as CheckHostLayer does.
    Same("report", std::array<std::int64_t, 2>{report.code, report.detail},
         std::array<std::int64_t, 2>{32000, 0}, [] { return std::string(); });
  }
  Host().ClearReports();
  return count;
}

// The `expect` of the shared comparison: a disagreement aborts, naming the operands.
template <class Describe>
auto Expecting(const Describe& describe) {
  // Holds `describe` by reference, so the returned callable must not outlive it. A lambda written
  // directly in the argument list is fine, as it lasts until the end of the full expression
  // containing the comparison.
  return [&describe](const char* operation, const auto& got, const auto& want) {
    Same(operation, got, want, describe);
  };
}

// ---- Fixed ----------------------------------------------------------------------------------

void CheckFixed(ByteReader& in) {
  const std::int32_t a = in.Raw32(), b = in.Raw32();
  const std::int16_t n = in.I16();
  // Kept to 0 to 31, below the width of the 32-bit value, since a larger shift count is undefined
  // in C++.
  const int shift = in.U8() % 32;
  // Captures the operands by reference and builds no text here; the description is made only if it
  // is called.
  const auto ops = [&] { return Operands(a, b, n, shift); };
  test::CompareFixed(a, Expecting(ops));
  test::CompareFixedShifts(a, shift, Expecting(ops));
  test::CompareFixedPair(a, b, n, Expecting(ops));
}

// ---- Wide -----------------------------------------------------------------------------------

void CheckWide(ByteReader& in) {
  const std::int64_t a = in.Raw64(), b = in.Raw64();
  // The 64-bit counterpart of the limit in CheckFixed: shift counts run from 0 to 63.
  const auto shift = static_cast<std::uint16_t>(in.U8() % 64);
  const auto ops = [&] { return Operands(a, b, shift); };
  test::CompareWide(a, Expecting(ops));
  test::CompareWideShifts(a, shift, Expecting(ops));
  test::CompareWidePair(a, b, Expecting(ops));
}

void CheckSquaresAndDiscriminant(ByteReader& in) {
  std::array<std::int32_t, 8> raws;
  const auto count = static_cast<std::int16_t>(in.U8() % 11 - 2);  // -2 to 8
  // All eight values are read whatever the count, so the input bytes after them keep their
  // meaning. The largest count, 8, equals the array's size, and zero and negative counts are
  // passed on as they are.
  for (std::int32_t& raw : raws) raw = in.Raw32();
  test::CompareSumOfSquares(count, raws, Expecting([&] { return Operands(count, raws); }));

  const std::int32_t a = in.Raw32(), b = in.Raw32(), c = in.Raw32(), before = in.I32();
  test::CompareDiscriminantRoot(a, b, c, before, Expecting([&] { return Operands(a, b, c); }));
}

// ---- Vectors --------------------------------------------------------------------------------

template <class Vec, std::size_t N>
Vec Make(const std::array<std::int32_t, N>& r) {
  // The test must be `if constexpr`: the untaken branch is discarded, whereas a plain `if` would
  // also have to compile the call with the wrong number of components.
  if constexpr (N == 2) {
    return Vec(F(r[0]), F(r[1]));
  } else {
    return Vec(F(r[0]), F(r[1]), F(r[2]));
  }
}

template <class Vec, std::size_t N>
void CheckVector(ByteReader& in) {
  std::array<std::int32_t, N> a, b;
  for (auto& c : a) c = in.Raw32();
  for (auto& c : b) c = in.Raw32();
  const std::int32_t f = in.Raw32(), g = in.Raw32();
  const int shift = in.U8() % 32;
  const auto ops = [&] { return Operands(a, b, f, shift); };
  const Vec va = Make<Vec>(a), vb = Make<Vec>(b);
  // Applies a scalar rule to each component pair to build the expected vector. Rules for
  // one-operand operations ignore their second argument.
  const auto each = [&](auto rule) {
    std::array<std::int32_t, N> out;
    for (std::size_t i = 0; i < N; ++i) out[i] = rule(a[i], b[i]);
    return out;
  };

  for (std::size_t i = 0; i < N; ++i) {
    Same("operator[] const", va[static_cast<std::int16_t>(i)].Raw(), a[i], ops);
  }
  // Writes through the non-const operator[] into a copy, so `va` stays intact for the checks that
  // follow.
  Vec written = va;
  for (std::size_t i = 0; i < N; ++i) written[static_cast<std::int16_t>(i)] = F(b[i]);
  Same("operator[]", Raws(written), b, ops);

  // Exact in 128 bits and then cut to 32, so overflow is expected to wrap: 0x7FFFFFFF + 1 gives
  // -0x80000000.
  const auto sum = each([](std::int32_t x, std::int32_t y) { return ref::Wrap32(i128{x} + y); });
  const auto difference =
      each([](std::int32_t x, std::int32_t y) { return ref::Wrap32(i128{x} - y); });
  Same("a+b", Raws(va + vb), sum, ops);
  Same("a-b", Raws(va - vb), difference, ops);
  Vec inPlace = va;
  inPlace += vb;
  Same("a+=b", Raws(inPlace), sum, ops);
  inPlace = va;
  inPlace -= vb;
  Same("a-=b", Raws(inPlace), difference, ops);
  // Negating -0x80000000 gives 2^31 exactly, which wraps back to -0x80000000.
  Same("-a", Raws(-va), each([](std::int32_t x, std::int32_t) { return ref::Wrap32(-i128{x}); }),
       ops);

  const auto right = each([&](std::int32_t x, std::int32_t) { return ref::ShiftRight(x, shift); });
  const auto left = each([&](std::int32_t x, std::int32_t) { return ref::ShiftLeft(x, shift); });
  Same("a>>n", Raws(va >> shift), right, ops);
  Same("a<<n", Raws(va << shift), left, ops);
  inPlace = va;
  inPlace >>= shift;
  Same("a>>=n", Raws(inPlace), right, ops);
  inPlace = va;
  inPlace <<= shift;
  Same("a<<=n", Raws(inPlace), left, ops);

  const auto scaled = each([&](std::int32_t x, std::int32_t) { return ref::Mul(x, f); });
  // f is not kept away from zero, so division by zero is compared with the model too.
  const auto divided = each([&](std::int32_t x, std::int32_t) { return ref::DivClamped(x, f); });
  Same("a*f", Raws(va * F(f)), scaled, ops);
  Same("a/f", Raws(va / F(f)), divided, ops);
  inPlace = va;
  inPlace /= F(f);
  Same("a/=f", Raws(inPlace), divided, ops);
  // Vec3 scales in place and returns itself; Vec2 returns a copy of the result.
  inPlace = va;
  // With a component of 1.0, f = 2.0 and g = 3.0, `chained` holds 6.0 for both types. Afterwards
  // `inPlace` holds 6.0 for Vec3 but 2.0 for Vec2, whose second scaling went to the copy.
  const Vec chained = (inPlace *= F(f)) *= F(g);
  std::array<std::int32_t, N> twice;
  // The second factor is applied to the already narrowed product, because the toolkit narrows
  // after each step; multiplying by f·g at once could differ in the last bit.
  for (std::size_t i = 0; i < N; ++i) twice[i] = ref::Mul(scaled[i], g);
  Same("(a*=f)*=g", Raws(chained), twice, ops);
  Same("a after (a*=f)*=g", Raws(inPlace), N == 3 ? twice : scaled, ops);

  Same("a==b", va == vb, a == b, ops);
  Same("a!=b", va != vb, a != b, ops);
  // Random a and b are hardly ever equal, so this comparison with a rebuilt copy is what exercises
  // the true answer.
  Same("a==a", va == Make<Vec>(a), true, ops);

  // Products are summed exactly and narrowed once at the end. Three products of up to 2^62 each
  // can exceed 64 bits, hence the 128-bit totals.
  i128 dot = 0, squares = 0;
  for (std::size_t i = 0; i < N; ++i) {
    dot += i128{a[i]} * b[i];
    squares += i128{a[i]} * a[i];
  }
  Same("Dot", Dot(va, vb).Raw(), ref::Narrow(dot), ops);
  Same("LengthSquared", WideValue(va.LengthSquared()), ref::Wrap64(squares), ops);
  if constexpr (N == 2) {
    Same("Cross2", WideValue(Cross(va, vb)), ref::Wrap64(i128{a[0]} * b[1] - i128{a[1]} * b[0]),
         ops);
  } else {
    // Unlike Dot and Cross2, the 3D cross product narrows each product to 16.16 before
    // subtracting, so the model must round per term as well.
    const auto term = [](std::int32_t x, std::int32_t y) { return i128{ref::Mul(x, y)}; };
    const std::array<std::int32_t, 3> cross = {ref::Wrap32(term(a[1], b[2]) - term(a[2], b[1])),
                                               ref::Wrap32(term(a[2], b[0]) - term(a[0], b[2])),
                                               ref::Wrap32(term(a[0], b[1]) - term(a[1], b[0]))};
    Same("Cross3", Raws(Cross(va, vb)), cross, ops);
  }

  Same("Length", va.Length().Raw(), ref::Length(a), ops);
  const ref::Normalized<N> want = ref::Normalize(a);
  // Starts as the unrelated vector b, so a component that NormalizeInto fails to write would show.
  Vec unit = vb;
  Same("NormalizeInto length", va.NormalizeInto(unit).Raw(), want.length, ops);
  Same("NormalizeInto unit", Raws(unit), want.unit, ops);
  Vec self = va;
  self.Normalize();
  // When the model flags the length as zero, Normalize keeps the vector's own components, while
  // NormalizeInto above still has to write the model's unit.
  Same("Normalize", Raws(self), want.zero ? a : want.unit, ops);
  self = va;
  // Source and destination are the same object here, so an implementation that wrote one component
  // before reading the rest would give a wrong result.
  self.NormalizeInto(self);  // into itself
  Same("NormalizeInto itself", Raws(self), want.unit, ops);
}

// ---- Plane curves ---------------------------------------------------------------------------

std::array<std::int32_t, 9> Fields(const PlaneCurve& c) {
  // Lists the fields in the order in which CheckCurves lays them out in its arrays: the degree
  // first, then x and y of each control point.
  return {c.degree, c.x0, c.y0, c.x1, c.y1, c.x2, c.y2, c.x3, c.y3};
}

void CheckCurves(ByteReader& in) {
  std::array<std::int32_t, 9> source;
  source[0] = static_cast<std::int32_t>(in.U8() % 6) - 1;  // -1 to 4: every degree and beyond
  // One time in 256 the degree is replaced by an arbitrary 32-bit value, to reach degrees far
  // outside the range.
  if (in.U8() == 0xFF) source[0] = in.I32();
  for (std::size_t i = 1; i < 9; ++i) source[i] = in.Raw32();
  const std::int32_t fill = in.I32();
  const auto ops = [&] { return Operands(source); };
  // Rounds towards minus infinity, so the half sum of -3 and 0 is -2, not -1. The sum is taken in
  // 128 bits and cannot overflow.
  const auto half = [](i128 a, i128 b) { return ref::FloorDiv(a + b, 2); };
  Same("HalfSum", HalfSum(source[1], source[2]),
       static_cast<std::int32_t>(half(source[1], source[2])), ops);

  PlaneCurve curve;
  // Relies on PlaneCurve being laid out as 32-bit integers in the order of Fields, with no more
  // than nine of them; reordering its members would break this copy.
  std::memcpy(&curve, source.data(), sizeof curve);
  PlaneCurve first, second;
  std::array<std::int32_t, 9> wantFirst, wantSecond;
  wantFirst.fill(fill);
  wantSecond.fill(fill);
  // Both outputs start with the same fill as the expectations, so whatever SplitCurve should leave
  // alone is checked too. For degree 1 those are points 2 and 3 of each half.
  std::memcpy(&first, wantFirst.data(), sizeof first);
  std::memcpy(&second, wantSecond.data(), sizeof second);
  SplitCurve(curve, first, second);

  // Control points as (x, y) pairs of exact integers; averages floored, per coordinate.
  using Point = std::array<i128, 2>;
  // Index 0 is the degree, so point k sits at 1 + 2k and 2 + 2k; point 3 is at 7 and 8.
  const auto point = [&](int k) { return Point{source[1 + 2 * k], source[2 + 2 * k]}; };
  const auto mid = [&](Point p, Point q) { return Point{half(p[0], q[0]), half(p[1], q[1])}; };
  const auto put = [](std::array<std::int32_t, 9>& out, int k, Point p) {
    out[1 + 2 * k] = static_cast<std::int32_t>(p[0]);
    out[2 + 2 * k] = static_cast<std::int32_t>(p[1]);
  };
  // The degree is expected in both halves even when it is unsupported, in which case no control
  // point is written.
  wantFirst[0] = wantSecond[0] = source[0];
  const Point p0 = point(0), p1 = point(1), p2 = point(2), p3 = point(3);
  if (source[0] == 1) {
    const Point m = mid(p1, p0);
    put(wantFirst, 0, p0), put(wantFirst, 1, m);
    put(wantSecond, 0, m), put(wantSecond, 1, p1);
  } else if (source[0] == 2) {
    const Point a = mid(p0, p1), b = mid(p2, p1), m = mid(b, a);
    put(wantFirst, 0, p0), put(wantFirst, 1, a), put(wantFirst, 2, m);
    put(wantSecond, 0, m), put(wantSecond, 1, b), put(wantSecond, 2, p2);
  } else if (source[0] == 3) {
    // Repeated midpoints, floored at every level, so the nesting matters. For x = 0, 3, 0, 0: a =
    // 1, h = 1, f = 0, then d = 1, e = 0 and m = 0, whereas the closed form (p0 + 3p1 + 3p2 + p3)
    // / 8 would floor 9/8 to 1.
    const Point a = mid(p1, p0), f = mid(p3, p2), h = mid(p1, p2);
    const Point d = mid(a, h), e = mid(f, h), m = mid(d, e);
    put(wantFirst, 0, p0), put(wantFirst, 1, a), put(wantFirst, 2, d), put(wantFirst, 3, m);
    put(wantSecond, 0, m), put(wantSecond, 1, e), put(wantSecond, 2, f), put(wantSecond, 3, p3);
  }
  Same("SplitCurve first", Fields(first), wantFirst, ops);
  Same("SplitCurve second", Fields(second), wantSecond, ops);

  std::int32_t minX = fill, maxX = fill, minY = fill, maxY = fill;
  CurveBounds(curve, minX, maxX, minY, maxY);
  // The box starts inverted, and an unsupported degree must return it that way instead of leaving
  // the caller's values. The maxima start at -0x7FFFFFFF, so if every x is -0x80000000 the
  // expected maxX is still -0x7FFFFFFF.
  std::array<std::int32_t, 4> box = {0x7FFFFFFF, -0x7FFFFFFF, 0x7FFFFFFF, -0x7FFFFFFF};
  // A curve of degree n has n + 1 control points. The bounds enclose those points, not the tighter
  // extent of the curve itself.
  const int points = source[0] >= 1 && source[0] <= 3 ? source[0] + 1 : 0;
  for (int k = points - 1; k >= 0; --k) {
    const std::int32_t x = source[1 + 2 * k], y = source[2 + 2 * k];
    if (x < box[0]) box[0] = x;
    if (x > box[1]) box[1] = x;
    if (y < box[2]) box[2] = y;
    if (y > box[3]) box[3] = y;
  }
  Same("CurveBounds", (std::array<std::int32_t, 4>{minX, maxX, minY, maxY}), box, ops);
}

// ---- Segment crossing -----------------------------------------------------------------------

using Raw3 = std::array<std::int32_t, 3>;

// The state a handle-pair test leaves: det, numS, numT, s, t, zStart, zEnd.
struct PairState {
  std::array<std::int64_t, 7> fields;
  bool result;
};

// Widens all seven fields to 64 bits in one fixed order, so that model and toolkit compare as
// whole arrays, including fields an operation should not touch.
PairState Observe(const HandlePair& pair, bool result) {
  return {{WideValue(pair.det), WideValue(pair.numS), WideValue(pair.numT), pair.s.Raw(),
           pair.t.Raw(), pair.zStart.Raw(), pair.zEnd.Raw()},
          result};
}

// The model of HandlesCross, FindCrossing and FindCrossingDepths (`depth` 0, 1, 2) on the points
// p[0..3], from the state `before`.
PairState ModelPair(const std::array<Raw3, 4>& p, const PairState& before, int depth) {
  PairState out = before;
  out.result = false;
  // Each difference wraps to 32 bits first, like the toolkit's own subtraction; only the products
  // built from it are exact.
  const auto diff = [&](int i, int j, int c) { return i128{ref::Wrap32(i128{p[i][c]} - p[j][c])}; };
  const i128 d1x = diff(1, 0, 0), d1y = diff(1, 0, 1);
  // Taken from p3 to p2, so s = numS / det and t = numT / det both run from 0 to 1. For p0 (0,0),
  // p1 (2,0), p2 (1,-1), p3 (1,1): det = -4, numS = -2 and numT = -2, giving s = t = 0.5.
  const i128 d2x = diff(2, 3, 0), d2y = diff(2, 3, 1);
  const i128 rx = diff(2, 0, 0), ry = diff(2, 0, 1);
  i128 det = d1x * d2y - d1y * d2x;
  i128 numS = rx * d2y - ry * d2x;
  i128 numT = d1x * ry - d1y * rx;
  const auto store = [&] {
    out.fields[0] = ref::Wrap64(det);
    out.fields[1] = ref::Wrap64(numS);
    out.fields[2] = ref::Wrap64(numT);
  };
  // Parallel or degenerate segments: the signed numerators are stored as they are, and s, t and
  // the depths keep their old values.
  if (det == 0) {
    store();
    return out;
  }
  // The signs are taken before the magnitudes replace the values, as the range tests below need
  // both. From here on the stored fields are magnitudes, even when the test then fails.
  const int signDet = ref::Sign(det), signS = ref::Sign(numS), signT = ref::Sign(numT);
  det = ref::Abs(det), numS = ref::Abs(numS), numT = ref::Abs(numT);
  store();
  // A ratio is negative when its numerator and det differ in sign, which puts the crossing before
  // a segment's start. A zero numerator passes both tests, so touching at an endpoint counts as
  // crossing.
  if (signDet > 0 && (signS < 0 || signT < 0)) return out;
  if (signDet < 0 && (signS > 0 || signT > 0)) return out;
  if (numS > det || numT > det) return out;
  out.result = true;
  if (depth == 0) return out;

  // k scales large values down together, and dividing by det shifted 16 bits further yields a
  // 16.16 quotient. With k = 0, det = 0x10000 becomes 1, and numS = 0x8000 gives s = 0x8000, that
  // is 0.5. A det of 0x8000 becomes 0 and is refused below.
  const int k = std::max(ref::HighestBit(ref::Wrap64(det)) - 32, 0);
  numS = numS >> k, numT = numT >> k, det = det >> (k + 16);
  // Stored again because the scaled values, not the full magnitudes, are what the pair holds after
  // this step, also when the crossing is then refused.
  store();
  if (det == 0) {  // too small to divide by: no crossing is found
    out.result = false;
    return out;
  }
  const std::int32_t s = static_cast<std::int32_t>(static_cast<std::uint32_t>(numS / det));
  const std::int32_t t = static_cast<std::int32_t>(static_cast<std::uint32_t>(numT / det));
  out.fields[3] = s, out.fields[4] = t;
  if (depth == 1) return out;
  // Interpolates z linearly, wrapping both the difference and the sum to 32 bits. Each segment
  // uses its own parameter: s for p0 to p1, t for p2 to p3.
  const auto depthAt = [](std::int32_t z0, std::int32_t z1, std::int32_t at) {
    return ref::Wrap32(i128{z0} + ref::Mul(ref::Wrap32(i128{z1} - z0), at));
  };
  out.fields[5] = depthAt(p[0][2], p[1][2], s);
  out.fields[6] = depthAt(p[2][2], p[3][2], t);
  return out;
}

void CheckHandlePair(ByteReader& in) {
  std::array<Raw3, 4> p;
  for (auto& point : p) {
    for (auto& c : point) c = in.Raw32();
  }
  const int depth = in.U8() % 3;
  const bool fromTangents = in.Bool();
  std::array<std::int64_t, 7> stale;
  // Held in 64 bits but drawn as 32-bit values, so the casts to Fixed further down lose nothing.
  for (auto& v : stale) v = in.Raw32();

  HandlePair pair;
  const auto vec = [](const Raw3& r) { return Vec3(F(r[0]), F(r[1]), F(r[2])); };
  if (fromTangents) {
    // The four inputs as start, start tangent, end tangent and end.
    pair.SetFromTangents(vec(p[0]), vec(p[1]), vec(p[2]), vec(p[3]));
    Raw3 p1, p2;
    for (int c = 0; c < 3; ++c) {
      // The tangents are offsets: the first handle is start plus start tangent, the second is end
      // minus end tangent, both wrapping.
      p1[c] = ref::Wrap32(i128{p[0][c]} + p[1][c]);
      p2[c] = ref::Wrap32(i128{p[3][c]} - p[2][c]);
    }
    // From here p holds four points however the pair was set up, so the description, the
    // comparison and the model can all use it.
    p[1] = p1, p[2] = p2;
  } else {
    pair.P0 = vec(p[0]), pair.P1 = vec(p[1]), pair.P2 = vec(p[2]), pair.P3 = vec(p[3]);
  }
  const auto ops = [&] { return Operands(p[0], p[1], p[2], p[3], depth); };
  Same("SetFromTangents",
       (std::array<Raw3, 4>{Raws(pair.P0), Raws(pair.P1), Raws(pair.P2), Raws(pair.P3)}), p, ops);

  // Old values go into every result field, because an operation that stops early must leave the
  // later ones alone: HandlesCross, for instance, may not touch s, t or the depths.
  pair.det = MakeWide(stale[0]), pair.numS = MakeWide(stale[1]), pair.numT = MakeWide(stale[2]);
  pair.s = F(static_cast<std::int32_t>(stale[3])), pair.t = F(static_cast<std::int32_t>(stale[4]));
  pair.zStart = F(static_cast<std::int32_t>(stale[5]));
  pair.zEnd = F(static_cast<std::int32_t>(stale[6]));
  const PairState before = Observe(pair, false);
  const bool result = depth == 0   ? pair.HandlesCross()
                      : depth == 1 ? pair.FindCrossing()
                                   : pair.FindCrossingDepths();
  const PairState got = Observe(pair, result), want = ModelPair(p, before, depth);
  Same("handle pair result", got.result, want.result, ops);
  Same("handle pair fields", got.fields, want.fields, ops);
  Fixed s, t;
  // GetCrossing hands out whatever s and t the pair holds, so after a failed test the expected
  // values are the old ones.
  pair.GetCrossing(s, t);
  Same("GetCrossing", (std::array<std::int64_t, 2>{s.Raw(), t.Raw()}),
       (std::array<std::int64_t, 2>{want.fields[3], want.fields[4]}), ops);
}

void CheckIntersectSegments(ByteReader& in) {
  using Raw2 = std::array<std::int32_t, 2>;
  std::array<Raw2, 4> p;
  for (auto& point : p) point = {in.Raw32(), in.Raw32()};
  const Raw2 stale = {in.I32(), in.I32()};
  const bool strict = in.Bool();
  const auto ops = [&] { return Operands(p[0], p[1], p[2], p[3], strict); };

  // The model: exact cross products of wrapped differences, then the documented steps.
  const auto diff = [&](int i, int j, int c) { return i128{ref::Wrap32(i128{p[i][c]} - p[j][c])}; };
  const i128 dx = diff(1, 0, 0), dy = diff(1, 0, 1);  // p1 - p0
  const i128 ex = diff(2, 3, 0), ey = diff(2, 3, 1);  // q0 - q1
  const i128 rx = diff(2, 0, 0), ry = diff(2, 0, 1);  // q0 - p0
  i128 det = dx * ey - dy * ex;
  Raw2 want = stale;
  bool meets = true;
  bool written = true;
  // Parallel segments return false but still set the output to p0, even in strict mode.
  if (det == 0) {
    want = p[0];
    meets = false;
  } else {
    i128 numS = rx * ey - ry * ex;
    i128 numT = dx * ry - dy * rx;
    // Flipping all three signs leaves the ratios alone and makes det positive, so the range tests
    // need just one form.
    if (det < 0) det = -det, numS = -numS, numT = -numT;
    if (numS < 0 || numS > det) meets = false;
    // In strict mode a miss leaves the caller's point untouched. Otherwise the answer is still
    // false, but the point on the first segment's line is written.
    if (strict && !meets) written = false;
    if (written && (numT < 0 || numT > det)) meets = false;
    if (strict && !meets) written = false;
    if (written) {
      // Without strict, s may lie outside 0 to 1: ratios from -1 to 2 are extrapolated, those
      // below give p0 and those above give p1. The doubled det can wrap: det = 2^62 doubles to
      // -2^63, so even numS = 0 then gives p1.
      if (numS < -det) {
        want = p[0];
      } else if (numS > i128{ref::Wrap64(det * 2)}) {  // 2·det as a one-bit shift of 64 bits
        want = p[1];
      } else {
        const std::int32_t s = ref::WideRatio(ref::Wrap64(numS), ref::Wrap64(det));
        want = {ref::Wrap32(i128{p[0][0]} + ref::Mul(static_cast<std::int32_t>(dx), s)),
                ref::Wrap32(i128{p[0][1]} + ref::Mul(static_cast<std::int32_t>(dy), s))};
      }
    }
  }

  const auto vec = [](const Raw2& r) { return Vec2(F(r[0]), F(r[1])); };
  Vec2 out = vec(stale);
  const bool result = IntersectSegments(vec(p[0]), vec(p[1]), vec(p[2]), vec(p[3]), out, strict);
  Same("IntersectSegments", result, meets, ops);
  Same("IntersectSegments out", Raws(out), want, ops);
}

// ---- Conversions and functions through floating point ---------------------------------------

void CheckReals(ByteReader& in) {
  const double x = in.Real();
  // Reduced to 0 or 1 so that the flag starts in either state before the conversion.
  const std::uint8_t flagBefore = in.U8() & 1;
  test::CompareRounding(x, flagBefore, Expecting([&] { return Operands(x); }), TakeReports);

  const std::int32_t a = in.Raw32(), b = in.Raw32();
  const auto ab = [&] { return Operands(a, b); };
  double real = -1;
  FixedToReal(F(a), &real);
  // Every 32-bit integer divided by 65536 is exact in a double, so plain equality with no
  // tolerance is right here.
  Same("FixedToReal", FixedToReal(F(a)), a / 65536.0, ab);
  Same("FixedToReal(&)", real, a / 65536.0, ab);
  // The result may be infinite or NaN, for example with a negative base and a fractional exponent.
  // Such cases go through the model as well, and the next check expects one report exactly when
  // the model calls the value out of range.
  const double power = std::pow(a / 65536.0, b / 65536.0);
  Same("FixedPow", FixedPow(F(a), F(b)).Raw(), ref::RoundToFixed(power), ab);
  Same("FixedPow reports", TakeReports(), std::size_t{ref::OutOfRange(power) ? 1u : 0u}, ab);
}

void CheckAngles(ByteReader& in) {
  const std::int32_t a = in.Raw32(), b = in.Raw32();
  const auto ops = [&] { return Operands(a, b); };
  const std::int32_t sin = ref::Sin(a), cos = ref::Cos(a);
  Same("FixedSin", FixedSin(F(a)).Raw(), sin, ops);
  Same("FixedCos", FixedCos(F(a)).Raw(), cos, ops);
  const Fixed operand = F(a);
  // Outputs are preset to b, so a call that writes nothing does not pass by luck.
  Fixed out = F(b);
  FixedSin(&operand, &out);
  Same("FixedSin(&)", out.Raw(), sin, ops);
  FixedCos(&operand, &out);
  Same("FixedCos(&)", out.Raw(), cos, ops);
  using Pair = std::array<std::int32_t, 2>;
  Fixed s = F(b), c = F(b);
  FixedSinCos(F(a), &s, &c);
  Same("FixedSinCos", (Pair{s.Raw(), c.Raw()}), (Pair{sin, cos}), ops);
  F(a).SinCos(&s, &c);
  Same("Fixed::SinCos", (Pair{s.Raw(), c.Raw()}), (Pair{sin, cos}), ops);
  // The rounded constant shapes the result: 180.0 degrees gives 180 · 1144 = 205920 raw, about
  // 3.1421, slightly more than π. Taking the sine of the exact angle would therefore disagree with
  // the toolkit.
  const std::int32_t radians = ref::Mul(a, 0x478);  // degrees by the 16.16 value of π/180
  FixedSinCosDegrees(F(a), &s, &c);
  Same("FixedSinCosDegrees", (Pair{s.Raw(), c.Raw()}), (Pair{ref::Sin(radians), ref::Cos(radians)}),
       ops);
  F(a).SinCosDegrees(&s, &c);
  Same("Fixed::SinCosDegrees", (Pair{s.Raw(), c.Raw()}),
       (Pair{ref::Sin(radians), ref::Cos(radians)}), ops);
  Same("DegreesToRadians", DegreesToRadians(F(a)).Raw(), radians, ops);
  Same("RadiansToDegrees", RadiansToDegrees(F(a)).Raw(), ref::Mul(a, 0x394BB8), ops);

  const std::int32_t angle = ref::Atan2(a, b);
  Same("FixedAtan2", FixedAtan2(F(a), F(b)).Raw(), angle, ops);
  // The degrees come from the already rounded radian angle, so that rounding error is scaled up
  // with it.
  Same("FixedAtan2Degrees", FixedAtan2Degrees(F(a), F(b)).Raw(), ref::Mul(angle, 0x394BB8), ops);
  Fixed member = F(0);
  member.SetAtan2(F(a), F(b));
  Same("Fixed::SetAtan2", member.Raw(), angle, ops);
  member.SetAtan2Degrees(F(a), F(b));
  Same("Fixed::SetAtan2Degrees", member.Raw(), ref::Mul(angle, 0x394BB8), ops);
  // None of the angle functions may report, whatever the operands. Taking the reports here also
  // leaves the list empty for the next check.
  Same("angle reports", TakeReports(), std::size_t{0}, ops);
}

void CheckRoots(ByteReader& in) {
  const std::int32_t a = in.Raw32(), b = in.Raw32();
  const std::int64_t wa = in.Raw64(), wb = in.Raw64();
  const auto ops = [&] { return Operands(a, b, wa, wb); };
  // Roots are defined for non-negative operands; the others must only not crash.
  const Fixed operand = F(a);
  Fixed out = F(b);
  FixedSqrt(&operand, &out);
  const std::int32_t sqrt = FixedSqrt(operand).Raw(), member = operand.Sqrt().Raw();
  const std::int32_t wideSqrt = WideSqrt(MakeWide(wa)).Raw();
  // The calls above ran for either sign, but only non-negative operands have a defined root to
  // compare with.
  if (a >= 0) {
    Same("FixedSqrt", sqrt, ref::Sqrt(a), ops);
    Same("FixedSqrt(&)", out.Raw(), ref::Sqrt(a), ops);
    Same("Fixed::Sqrt", member, ref::Sqrt(a), ops);
  }
  if (wa >= 0) Same("WideSqrt", wideSqrt, ref::WideSqrt(wa), ops);
  Same("FixedHypot", FixedHypot(F(a), F(b)).Raw(), ref::Hypot(a, b), ops);
  // wb can be zero or negative, so those divisors are compared with the model too.
  Same("WideRatio", WideRatio(MakeWide(wa), MakeWide(wb)).Raw(), ref::WideRatio(wa, wb), ops);
  Same("root reports", TakeReports(), std::size_t{0}, ops);
}

// ---- The host layer under the toolkit ------------------------------------------------------

// The element addresses and arguments the array callbacks saw, in order.
struct ArrayCalls {
  std::vector<std::uintptr_t> elements;
  std::vector<std::uint32_t> arguments;
};
// The construct callback receives only the element's address, so the recorder has to be reached
// through a global. It is set for the span of CheckHostLayer's array calls.
ArrayCalls* arrayCalls = nullptr;

void Construct(void* element) {
  arrayCalls->elements.push_back(reinterpret_cast<std::uintptr_t>(element));
}
void Destroy(void* element, std::uint32_t argument) {
  arrayCalls->elements.push_back(reinterpret_cast<std::uintptr_t>(element));
  arrayCalls->arguments.push_back(argument);
}

// Element counts and sizes: small ones (either sign), or large ones whose product does not fit in
// 32 bits; never a product that would ask the host for gigabytes.
std::int32_t ArrayOperand(ByteReader& in, bool large) {
  // Large values run from 0x10001 to 0x40010000, still positive as int32, and even the smallest
  // product, 0x100020001, exceeds 32 bits. Small ones run from -2 to 65.
  return large ? static_cast<std::int32_t>(0x10001 + (in.U32() & 0x3FFFFFFF))
               : static_cast<std::int32_t>(in.U8() % 68) - 2;
}

void CheckHostLayer(ByteReader& in) {
  const bool large = in.U8() % 8 == 0;
  // One draw makes both operands large or both small. A mixture such as 0x10001 by 65 would fit in
  // 32 bits and be a real request for megabytes.
  const std::int32_t count = ArrayOperand(in, large), size = ArrayOperand(in, large);
  const bool fromHost = in.Bool(), refuse = in.Bool(), freeBlock = in.Bool();
  const std::uint32_t argument = in.U32(), value = in.U32(), other = in.U32();
  const std::int16_t status = in.I16();
  const auto ops = [&] { return Operands(count, size, fromHost, refuse, freeBlock, argument); };
  ArrayCalls calls;
  arrayCalls = &calls;
  Host().ClearReports();
  const i128 bytes = i128{count} * size;
  // Zero counts and sizes are valid; a negative operand or a product beyond 32 bits is not, and
  // must lead to no allocation and no constructor call.
  const bool valid = count >= 0 && size >= 0 && bytes <= 0xFFFFFFFF;

  // Constructing: in a block of the caller's, or in a new block from the host.
  alignas(16) static unsigned char buffer[66 * 66];
  void* given = fromHost ? nullptr : buffer;
  const std::uint64_t allocations = Host().allocationCalls();
  if (refuse) Host().RefuseAllocation(1);
  void* block = HostConstructArray(given, count, size, Construct);
  // Withdraws the refusal in case it was not used up, as happens with a caller's buffer or invalid
  // operands; otherwise it could hit a later allocation.
  Host().RefuseAllocation(0);
  // A refused request still counts as a call to the host, so `refuse` plays no part here, only in
  // whether the array is built.
  const bool allocates = valid && fromHost;
  Same("HostConstructArray allocations", Host().allocationCalls() - allocations,
       std::uint64_t{allocates}, ops);
  const bool built = valid && (!fromHost || !refuse);
  Same("HostConstructArray result", block != nullptr, built, ops);
  if (block != nullptr && !fromHost) Same("HostConstructArray block", block, given, ops);
  std::vector<std::uintptr_t> want;
  for (std::int32_t i = 0; built && i < count; ++i) {
    want.push_back(reinterpret_cast<std::uintptr_t>(block) + static_cast<std::uintptr_t>(i) * size);
  }
  Same("HostConstructArray elements", calls.elements == want, true, ops);

  // Destroying, last element first, then returning the block when asked (only a block of the
  // host's is ever handed back to it).
  calls = {};
  const std::size_t freesBefore = Host().freeCalls();
  // A count of -1 is the case reported further down, and it can also come from `count` itself. The
  // caps at 66 keep operands that construction rejected within the 66 by 66 byte buffer; a block
  // that was really built has at most 65 elements.
  const std::int32_t destroyCount = in.Bool() ? -1 : std::min(count, std::int32_t{66});
  const std::int32_t destroySize = std::max(std::min(size, std::int32_t{66}), std::int32_t{0});
  // Without a constructed block, either the static buffer or null is destroyed, so the null case
  // is covered too.
  void* target = block != nullptr ? block : (in.Bool() ? buffer : nullptr);
  const bool hostBlock = target != nullptr && target != buffer;
  HostDestroyArray(target, destroyCount, destroySize, Destroy, hostBlock && freeBlock ? 1u : 0u,
                   argument);
  want.clear();
  // The expected addresses run from the last element down. A null target or a count of zero or
  // less expects no calls.
  for (std::int32_t i = destroyCount - 1; target != nullptr && i >= 0; --i) {
    want.push_back(reinterpret_cast<std::uintptr_t>(target) +
                   static_cast<std::uintptr_t>(i) * destroySize);
  }
  Same("HostDestroyArray elements", calls.elements == want, true, ops);
  Same("HostDestroyArray arguments",
       calls.arguments == std::vector<std::uint32_t>(want.size(), argument), true, ops);
  Same("HostDestroyArray frees", Host().freeCalls() - freesBefore,
       std::uint64_t{hostBlock && freeBlock ? 1u : 0u}, ops);
  // When HostDestroyArray was not asked to free the block, it is returned here, so the live block
  // count must be zero on every path.
  if (hostBlock && !freeBlock) HostFree(target);
  Same("host blocks", Host().liveBlocks(), std::size_t{0}, ops);
  Same("bad frees", Host().badFrees(), std::uint64_t{0}, ops);
  // `calls` is a local of this function, so the global must not keep pointing at it.
  arrayCalls = nullptr;

  // Reports and forwarders.
  std::vector<devhost::Report> reports;
  // The expected list follows the order of the calls, and the comparison below is order-sensitive.
  // The -108 report is expected even when the target is null.
  if (destroyCount == -1) reports.push_back({-108, 0});
  HostVerify(value & 1);
  if ((value & 1) == 0) reports.push_back({-1, 0});
  HostCheckStatus(status);
  if (status != 0) reports.push_back({status, 0});
  Same("host layer reports", Host().reports() == reports, true, ops);
  // These codes are not the 32000 that TakeReports insists on, so leaving them behind would abort
  // the next check that counts reports.
  Host().ClearReports();
  Same("HostForward5", HostForward5(), 5u, ops);
  Same("HostForward13", HostForward13(), 13u, ops);
  Same("HostForward16", HostForward16(value, other), value + other, ops);
  // Unsigned subtraction wraps when `other` exceeds `value`, on both sides of the comparison.
  Same("HostForward17", HostForward17(value, other), value - other, ops);
  HostForward6(value);
  Same("HostForward6", Host().lastSlot6(), value, ops);
}

}  // namespace
}  // namespace norv::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace norv::fuzz;
  using Check = void (*)(ByteReader&);
  // The selector byte modulo the table's length picks the entry, so reordering, adding or removing
  // entries changes what saved inputs mean.
  static constexpr Check kChecks[] = {CheckFixed,
                                      CheckWide,
                                      CheckSquaresAndDiscriminant,
                                      CheckVector<norv::Vec2, 2>,
                                      CheckVector<norv::Vec3, 3>,
                                      CheckCurves,
                                      CheckHandlePair,
                                      CheckIntersectSegments,
                                      CheckReals,
                                      CheckAngles,
                                      CheckRoots,
                                      CheckHostLayer};
  // One reader serves the whole input: each check takes its operands from where the previous one
  // stopped, so one input can run several checks in a row against the same bound host.
  ByteReader in(data, size);
  while (!in.empty()) kChecks[in.U8() % std::size(kChecks)](in);
  return 0;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  norv::fuzz::Host();  // bound before the first input
  return 0;
}
