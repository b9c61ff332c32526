// Geometry primitives beside native equivalents. Each pair runs the same loop over the same
// precomputed random inputs; the native side is the plainest code on int64_t a user would write.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include <norv/geometry/crossing.h>
#include <norv/geometry/curve.h>
#include <norv/geometry/vec.h>

namespace norv {
namespace {

// Times dot product, cross product, cubic splitting, handle crossing and segment intersection, on
// the norv types and on plain integers. The benchmarks draw on one shared GeoInputs, built on
// first use, whose vectors run in parallel: index i holds the same raw numbers on both sides.
// Results are summed, counted or stored and then handed to DoNotOptimize, so the compiler can't
// drop the work. kGeoCount sets both the vector lengths and the loop bounds, so the two must
// change together.
constexpr int kGeoCount = 1024;

struct GeoNative2 {
  std::int32_t x, y;
};
struct GeoNative3 {
  std::int32_t x, y, z;
};
// One array per axis lets GeoNativeSplit run the same code for x and y; 64-bit elements let it add
// before shifting without a cast.
struct GeoNativeCurve {
  std::int64_t x[4], y[4];
};
struct GeoNativeHandles {
  GeoNative2 p0, p1, p2, p3;
};

// Raw coordinates within ±128.0, so that no native 64-bit sum of products overflows and most dot
// products fit in Fixed.
struct GeoInputs {
  std::vector<Vec2> a2, b2, c2, d2;
  std::vector<Vec3> a3, b3;
  std::vector<GeoNative2> na2, nb2, nc2, nd2;
  std::vector<GeoNative3> na3, nb3;
  std::vector<PlaneCurve> curves;
  std::vector<GeoNativeCurve> nativeCurves;
  std::vector<HandlePair> pairs;
  std::vector<GeoNativeHandles> nativePairs;

  GeoInputs() {
    // The constant seed repeats the same inputs from run to run. The order of draws matters too:
    // adding or moving one changes the values drawn after it.
    std::mt19937_64 rng(0xBE4C4);
    std::uniform_int_distribution<std::int32_t> raw(-(1 << 23), 1 << 23);
    auto vec2 = [&](std::vector<Vec2>& v, std::vector<GeoNative2>& n) {
      // Drawn into named variables because their initialisers run in order, whereas draws written
      // as call arguments could run in either order.
      const std::int32_t x = raw(rng), y = raw(rng);
      v.emplace_back(Fixed::FromRaw(x), Fixed::FromRaw(y));
      n.push_back({x, y});
    };
    auto vec3 = [&](std::vector<Vec3>& v, std::vector<GeoNative3>& n) {
      const std::int32_t x = raw(rng), y = raw(rng), z = raw(rng);
      v.emplace_back(Fixed::FromRaw(x), Fixed::FromRaw(y), Fixed::FromRaw(z));
      n.push_back({x, y, z});
    };
    for (int i = 0; i < kGeoCount; ++i) {
      vec2(a2, na2);
      vec2(b2, nb2);
      vec2(c2, nc2);
      vec2(d2, nd2);
      vec3(a3, na3);
      vec3(b3, nb3);

      PlaneCurve c{3, 0, 0, 0, 0, 0, 0, 0, 0};
      GeoNativeCurve n{};
      // Alternates x and y, so point k sits at 2k and 2k + 1; k = 3 fills x3 and y3. The pointers
      // refer to c, which must be filled before push_back copies it.
      std::int32_t* coordinates[8] = {&c.x0, &c.y0, &c.x1, &c.y1, &c.x2, &c.y2, &c.x3, &c.y3};
      for (int k = 0; k < 4; ++k) {
        *coordinates[2 * k] = raw(rng);
        *coordinates[2 * k + 1] = raw(rng);
        n.x[k] = *coordinates[2 * k];
        n.y[k] = *coordinates[2 * k + 1];
      }
      curves.push_back(c);
      nativeCurves.push_back(n);

      HandlePair pair;
      // Reuses the points just pushed at index i, so the vec2 calls must come first. With z at
      // zero, the native version needs only x and y.
      pair.P0 = Vec3(a2[i].x, a2[i].y, Fixed::FromRaw(0));
      pair.P1 = Vec3(b2[i].x, b2[i].y, Fixed::FromRaw(0));
      pair.P2 = Vec3(c2[i].x, c2[i].y, Fixed::FromRaw(0));
      pair.P3 = Vec3(d2[i].x, d2[i].y, Fixed::FromRaw(0));
      pairs.push_back(pair);
      nativePairs.push_back({na2[i], nb2[i], nc2[i], nd2[i]});
    }
  }
};

const GeoInputs& Inputs() {
  // Benchmarks call this ahead of their timed loop, which keeps the cost of building the inputs
  // out of the measurement.
  static const GeoInputs inputs;
  return inputs;
}

void BM_GeoDotVec3(benchmark::State& state) {
  const GeoInputs& in = Inputs();
  for (auto _ : state) {
    std::uint32_t sum = 0;
    for (int i = 0; i < kGeoCount; ++i)
      sum += static_cast<std::uint32_t>(Dot(in.a3[i], in.b3[i]).Raw());
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kGeoCount);
}
BENCHMARK(BM_GeoDotVec3);

void BM_GeoDotVec3Native(benchmark::State& state) {
  const GeoInputs& in = Inputs();
  for (auto _ : state) {
    std::uint32_t sum = 0;
    for (int i = 0; i < kGeoCount; ++i) {
      const GeoNative3& a = in.na3[i];
      const GeoNative3& b = in.nb3[i];
      // Widening comes before multiplying: a product can reach 2^46, far beyond 32 bits.
      const std::int64_t dot =
          std::int64_t{a.x} * b.x + std::int64_t{a.y} * b.y + std::int64_t{a.z} * b.z;
      // Products carry 32 fraction bits, and the shift leaves 16: 1.5 * 2.0 is 98304 * 131072 >>
      // 16 = 196608, or 3.0. Extreme inputs can give 3 * 2^30, which exceeds int32_t; the cast
      // keeps the low 32 bits, and the unsigned sum may wrap.
      sum += static_cast<std::uint32_t>(dot >> 16);
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kGeoCount);
}
BENCHMARK(BM_GeoDotVec3Native);

void BM_GeoCrossVec2(benchmark::State& state) {
  const GeoInputs& in = Inputs();
  for (auto _ : state) {
    std::uint64_t sum = 0;
    for (int i = 0; i < kGeoCount; ++i) {
      sum += static_cast<std::uint64_t>(Cross(in.a2[i], in.b2[i]).ToInt64());
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kGeoCount);
}
BENCHMARK(BM_GeoCrossVec2);

void BM_GeoCrossVec2Native(benchmark::State& state) {
  const GeoInputs& in = Inputs();
  for (auto _ : state) {
    std::uint64_t sum = 0;
    for (int i = 0; i < kGeoCount; ++i) {
      const GeoNative2& a = in.na2[i];
      const GeoNative2& b = in.nb2[i];
      sum += static_cast<std::uint64_t>(std::int64_t{a.x} * b.y - std::int64_t{a.y} * b.x);
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kGeoCount);
}
BENCHMARK(BM_GeoCrossVec2Native);

void BM_GeoSplitCubic(benchmark::State& state) {
  const GeoInputs& in = Inputs();
  // Allocated once, outside the timed loop, so that only the splitting and its stores are
  // measured.
  std::vector<PlaneCurve> first(kGeoCount), second(kGeoCount);
  for (auto _ : state) {
    for (int i = 0; i < kGeoCount; ++i) SplitCurve(in.curves[i], first[i], second[i]);
    benchmark::DoNotOptimize(first.data());
    benchmark::DoNotOptimize(second.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kGeoCount);
}
BENCHMARK(BM_GeoSplitCubic);

// Halves the curve by repeated midpoints; both halves share m, so they join exactly. The shifts
// round down: 0, 10, 20, 31 gives 0, 5, 10, 15 and 15, 20, 25, 31. The first output must not be c
// itself, because p[3] is read after f[3] is written.
void GeoNativeSplit(const GeoNativeCurve& c, GeoNativeCurve& first, GeoNativeCurve& second) {
  for (int axis = 0; axis < 2; ++axis) {
    const std::int64_t* p = axis == 0 ? c.x : c.y;
    std::int64_t* f = axis == 0 ? first.x : first.y;
    std::int64_t* s = axis == 0 ? second.x : second.y;
    const std::int64_t a = (p[0] + p[1]) >> 1, h = (p[1] + p[2]) >> 1, e3 = (p[2] + p[3]) >> 1;
    const std::int64_t d = (a + h) >> 1, e = (h + e3) >> 1, m = (d + e) >> 1;
    f[0] = p[0], f[1] = a, f[2] = d, f[3] = m;
    s[0] = m, s[1] = e, s[2] = e3, s[3] = p[3];
  }
}

void BM_GeoSplitCubicNative(benchmark::State& state) {
  const GeoInputs& in = Inputs();
  std::vector<GeoNativeCurve> first(kGeoCount), second(kGeoCount);
  for (auto _ : state) {
    for (int i = 0; i < kGeoCount; ++i) GeoNativeSplit(in.nativeCurves[i], first[i], second[i]);
    benchmark::DoNotOptimize(first.data());
    benchmark::DoNotOptimize(second.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kGeoCount);
}
BENCHMARK(BM_GeoSplitCubicNative);

void BM_GeoHandlesCross(benchmark::State& state) {
  // A private copy, made before timing starts, keeps the shared inputs unchanged.
  std::vector<HandlePair> pairs = Inputs().pairs;
  for (auto _ : state) {
    int count = 0;
    for (int i = 0; i < kGeoCount; ++i) count += pairs[i].HandlesCross();
    benchmark::DoNotOptimize(count);
  }
  state.SetItemsProcessed(state.iterations() * kGeoCount);
}
BENCHMARK(BM_GeoHandlesCross);

std::int64_t GeoNativeCross(GeoNative2 a, GeoNative2 b) {
  return std::int64_t{a.x} * b.y - std::int64_t{a.y} * b.x;
}
// Subtracts in 32 bits, which suffices here: coordinates within 2^23 differ by at most 2^24.
// Inputs spanning the full int32_t range could overflow.
GeoNative2 GeoNativeDiff(GeoNative2 a, GeoNative2 b) { return {a.x - b.x, a.y - b.y}; }

// Solves r = s * d1 + t * d2 and asks whether s and t both lie in 0 to 1, comparing numerators
// with det instead of dividing. For (0,0), (2,2), (0,2), (2,0), det is 8 and both numerators are
// 4, so the segments cross halfway.
bool GeoNativeHandlesCross(const GeoNativeHandles& h) {
  const GeoNative2 d1 = GeoNativeDiff(h.p1, h.p0), d2 = GeoNativeDiff(h.p2, h.p3);
  const GeoNative2 r = GeoNativeDiff(h.p2, h.p0);
  std::int64_t det = GeoNativeCross(d1, d2), numS = GeoNativeCross(r, d2),
               numT = GeoNativeCross(d1, r);
  // Parallel or zero-length handles count as not crossing, even when they overlap.
  if (det == 0) return false;
  // Flipping all three signs keeps the quotients and makes det positive, so the comparisons below
  // hold. Touching end points count as crossing.
  if (det < 0) det = -det, numS = -numS, numT = -numT;
  return numS >= 0 && numT >= 0 && numS <= det && numT <= det;
}

void BM_GeoHandlesCrossNative(benchmark::State& state) {
  const GeoInputs& in = Inputs();
  for (auto _ : state) {
    int count = 0;
    for (int i = 0; i < kGeoCount; ++i) count += GeoNativeHandlesCross(in.nativePairs[i]);
    benchmark::DoNotOptimize(count);
  }
  state.SetItemsProcessed(state.iterations() * kGeoCount);
}
BENCHMARK(BM_GeoHandlesCrossNative);

void BM_GeoIntersectSegments(benchmark::State& state) {
  const GeoInputs& in = Inputs();
  for (auto _ : state) {
    int count = 0;
    std::uint32_t sum = 0;
    for (int i = 0; i < kGeoCount; ++i) {
      Vec2 out(Fixed::FromRaw(0), Fixed::FromRaw(0));
      count += IntersectSegments(in.a2[i], in.b2[i], in.c2[i], in.d2[i], out, false);
      // Folds the point into the result, so computing it can't be skipped.
      sum += static_cast<std::uint32_t>(out.x.Raw() ^ out.y.Raw());
    }
    benchmark::DoNotOptimize(count);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kGeoCount);
}
BENCHMARK(BM_GeoIntersectSegments);

// The same decisions on int64_t, and the point from a double quotient.
bool GeoNativeIntersect(GeoNative2 p0, GeoNative2 p1, GeoNative2 q0, GeoNative2 q1,
                        GeoNative2& out) {
  // e runs backwards from q1 to q0, so that s measures along p0 to p1 and t along q0 to q1.
  const GeoNative2 d = GeoNativeDiff(p1, p0), e = GeoNativeDiff(q0, q1), r = GeoNativeDiff(q0, p0);
  std::int64_t det = GeoNativeCross(d, e);
  // Also guards the division below against a zero det.
  if (det == 0) {
    out = p0;
    return false;
  }
  std::int64_t numS = GeoNativeCross(r, e), numT = GeoNativeCross(d, r);
  if (det < 0) det = -det, numS = -numS, numT = -numT;
  const bool meets = numS >= 0 && numS <= det && numT >= 0 && numT <= det;
  // A point is produced even when the segments miss, up to one length beyond either end. With det
  // = 8, numS = -9 gives p0, 17 gives p1, and -8 still extrapolates to p0 - d. This bounds the
  // offsets to 2^25, within int32_t.
  if (numS < -det) {
    out = p0;
  } else if (numS > 2 * det) {
    out = p1;
  } else {
    // Both values stay within 2^49, so they convert to double exactly and only the quotient is
    // rounded.
    const double s = static_cast<double>(numS) / static_cast<double>(det);
    // The casts truncate the offset towards zero: d.x = 3 or -3 with s = 0.5 moves x by 1 or -1.
    out = {p0.x + static_cast<std::int32_t>(d.x * s), p0.y + static_cast<std::int32_t>(d.y * s)};
  }
  return meets;
}

void BM_GeoIntersectSegmentsNative(benchmark::State& state) {
  const GeoInputs& in = Inputs();
  for (auto _ : state) {
    int count = 0;
    std::uint32_t sum = 0;
    for (int i = 0; i < kGeoCount; ++i) {
      GeoNative2 out{0, 0};
      count += GeoNativeIntersect(in.na2[i], in.nb2[i], in.nc2[i], in.nd2[i], out);
      sum += static_cast<std::uint32_t>(out.x ^ out.y);
    }
    benchmark::DoNotOptimize(count);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kGeoCount);
}
BENCHMARK(BM_GeoIntersectSegmentsNative);

}  // namespace
}  // namespace norv
