// Fixed-point toolkit operations beside the plainest native code a user would write instead. Each
// pair runs one loop template over the same precomputed operands and hands every result to
// DoNotOptimize, so the two sides differ only in the operation itself. Pairs are named
// BM_<operation>_Toolkit and BM_<operation>_Native so that they sort next to each other. On a
// shared machine compare the pairs over --benchmark_repetitions with
// --benchmark_enable_random_interleaving, so that a burst of load does not land on one side only.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include <norv/fixed/fixed.h>
#include <norv/fixed/real.h>
#include <norv/fixed/wide.h>

namespace norv {
namespace {

constexpr int kCount = 1024;
constexpr std::int32_t kMaxRaw = 0x7FFF0000;   // +32767.0
constexpr std::int32_t kMinRaw = -0x7FFF0000;  // -32767.0

// Every operand exists twice, as the toolkit type and as the native integer or double with the
// same value.
struct Operands {
  std::vector<Fixed> fixedA, fixedB;
  std::vector<std::int32_t> rawA, rawB;
  std::vector<Wide> wideA, wideB;
  std::vector<std::int64_t> longA, longB;
  std::vector<std::uint16_t> counts;  // shift counts, 0 to 63
  std::vector<double> reals;          // within -32767.0 to +32767.0: no range report
  std::vector<Fixed> angles;          // within ±8π
  std::vector<double> radians;

  Operands() {
    std::mt19937_64 rng(0x746F6F6Cu);
    // Random significant widths, so that small and large magnitudes (and the clamping paths)
    // all occur; 64-bit values stay within ±2^62 so that native sums cannot overflow.
    const auto draw = [&](int maxBits) {
      const int width = static_cast<int>(rng() % (maxBits + 1));
      const std::int64_t magnitude =
          static_cast<std::int64_t>(rng() >> (64 - maxBits)) >> (maxBits - width);
      return (rng() & 1) ? -magnitude : magnitude;
    };
    std::uniform_real_distribution<double> real(-32767.0, 32767.0);
    std::uniform_int_distribution<std::int32_t> angle(-1647099, 1647099);  // ±8π in raw units
    for (int i = 0; i < kCount; ++i) {
      rawA.push_back(static_cast<std::int32_t>(draw(31)));
      const std::int32_t b = static_cast<std::int32_t>(draw(31));
      rawB.push_back(b != 0 ? b : 1);  // no zero divisor: the native quotient would trap
      fixedA.push_back(Fixed::FromRaw(rawA.back()));
      fixedB.push_back(Fixed::FromRaw(rawB.back()));

      longA.push_back(draw(62));
      const std::int64_t y = draw(62);
      longB.push_back(y != 0 ? y : 1);
      wideA.push_back(Wide::FromInt64(longA.back()));
      wideB.push_back(Wide::FromInt64(longB.back()));
      counts.push_back(static_cast<std::uint16_t>(rng() % 64));

      reals.push_back(real(rng));
      angles.push_back(Fixed::FromRaw(angle(rng)));
      radians.push_back(angles.back().Raw() / 65536.0);
    }
  }
};

const Operands& Inputs() {
  static const Operands operands;
  return operands;
}

// The one loop shape of every benchmark: `operation(i)` for each operand index.
template <class Operation>
void Run(benchmark::State& state, Operation operation) {
  for (auto _ : state) {
    for (int i = 0; i < kCount; ++i) benchmark::DoNotOptimize(operation(i));
  }
  state.SetItemsProcessed(state.iterations() * kCount);
}

// ---- Products and quotients ------------------------------------------------------------------

void BM_FixedMul_Toolkit(benchmark::State& state) {
  const Fixed* a = Inputs().fixedA.data();
  const Fixed* b = Inputs().fixedB.data();
  Run(state, [=](int i) { return FixedMul(a[i], b[i]).Raw(); });
}
void BM_FixedMul_Native(benchmark::State& state) {
  const std::int32_t* a = Inputs().rawA.data();
  const std::int32_t* b = Inputs().rawB.data();
  Run(state, [=](int i) { return static_cast<std::int32_t>((std::int64_t{a[i]} * b[i]) >> 16); });
}
BENCHMARK(BM_FixedMul_Toolkit);
BENCHMARK(BM_FixedMul_Native);

// The stored product and the truth value, folded into one result on both sides.
void BM_FixedMulClamped_Toolkit(benchmark::State& state) {
  const Fixed* a = Inputs().fixedA.data();
  const Fixed* b = Inputs().fixedB.data();
  Run(state, [=](int i) {
    Fixed product = a[i];
    const bool inside = FixedMulClamped(product, b[i]);
    return static_cast<std::uint32_t>(product.Raw()) + inside;
  });
}
void BM_FixedMulClamped_Native(benchmark::State& state) {
  const std::int32_t* a = Inputs().rawA.data();
  const std::int32_t* b = Inputs().rawB.data();
  Run(state, [=](int i) {
    const std::int64_t q = (std::int64_t{a[i]} * b[i]) >> 16;
    const std::int32_t r = q > kMaxRaw   ? kMaxRaw
                           : q < kMinRaw ? kMinRaw
                                         : static_cast<std::int32_t>(q);
    const bool inside = r != kMaxRaw && r != kMinRaw;
    return static_cast<std::uint32_t>(r) + inside;
  });
}
BENCHMARK(BM_FixedMulClamped_Toolkit);
BENCHMARK(BM_FixedMulClamped_Native);

void BM_FixedDivClamped_Toolkit(benchmark::State& state) {
  const Fixed* a = Inputs().fixedA.data();
  const Fixed* b = Inputs().fixedB.data();
  Run(state, [=](int i) { return FixedDivClamped(a[i], b[i]).Raw(); });
}
void BM_FixedDivClamped_Native(benchmark::State& state) {
  const std::int32_t* a = Inputs().rawA.data();
  const std::int32_t* b = Inputs().rawB.data();
  Run(state, [=](int i) {
    const std::int64_t q = std::int64_t{a[i]} * 65536 / b[i];
    return q > kMaxRaw ? kMaxRaw : q < kMinRaw ? kMinRaw : static_cast<std::int32_t>(q);
  });
}
BENCHMARK(BM_FixedDivClamped_Toolkit);
BENCHMARK(BM_FixedDivClamped_Native);

// ---- Wide ------------------------------------------------------------------------------------

void BM_WideAdd_Toolkit(benchmark::State& state) {
  const Wide* a = Inputs().wideA.data();
  const Wide* b = Inputs().wideB.data();
  Run(state, [=](int i) { return a[i] + b[i]; });
}
void BM_WideAdd_Native(benchmark::State& state) {
  const std::int64_t* a = Inputs().longA.data();
  const std::int64_t* b = Inputs().longB.data();
  Run(state, [=](int i) { return a[i] + b[i]; });
}
BENCHMARK(BM_WideAdd_Toolkit);
BENCHMARK(BM_WideAdd_Native);

void BM_WideCompare_Toolkit(benchmark::State& state) {
  const Wide* a = Inputs().wideA.data();
  const Wide* b = Inputs().wideB.data();
  Run(state, [=](int i) { return a[i] < b[i]; });
}
void BM_WideCompare_Native(benchmark::State& state) {
  const std::int64_t* a = Inputs().longA.data();
  const std::int64_t* b = Inputs().longB.data();
  Run(state, [=](int i) { return a[i] < b[i]; });
}
BENCHMARK(BM_WideCompare_Toolkit);
BENCHMARK(BM_WideCompare_Native);

void BM_WideShift_Toolkit(benchmark::State& state) {
  const Wide* a = Inputs().wideA.data();
  const std::uint16_t* n = Inputs().counts.data();
  Run(state, [=](int i) { return a[i] >> n[i]; });
}
void BM_WideShift_Native(benchmark::State& state) {
  const std::int64_t* a = Inputs().longA.data();
  const std::uint16_t* n = Inputs().counts.data();
  Run(state, [=](int i) { return a[i] >> n[i]; });
}
BENCHMARK(BM_WideShift_Toolkit);
BENCHMARK(BM_WideShift_Native);

// The native side divides the two 64-bit values in double precision and converts the quotient
// with the same limits.
void BM_WideRatio_Toolkit(benchmark::State& state) {
  const Wide* a = Inputs().wideA.data();
  const Wide* b = Inputs().wideB.data();
  Run(state, [=](int i) { return WideRatio(a[i], b[i]).Raw(); });
}
void BM_WideRatio_Native(benchmark::State& state) {
  const std::int64_t* a = Inputs().longA.data();
  const std::int64_t* b = Inputs().longB.data();
  Run(state, [=](int i) {
    const double r = static_cast<double>(a[i]) / static_cast<double>(b[i]);
    return r >= 32767.0    ? kMaxRaw
           : r <= -32767.0 ? kMinRaw
                           : static_cast<std::int32_t>(r * 65536.0 + (r > 0 ? 0.5 : -0.5));
  });
}
BENCHMARK(BM_WideRatio_Toolkit);
BENCHMARK(BM_WideRatio_Native);

// ---- Conversions and functions ---------------------------------------------------------------

void BM_FixedFromReal_Toolkit(benchmark::State& state) {
  const double* x = Inputs().reals.data();
  Run(state, [=](int i) { return FixedFromReal(x[i]).Raw(); });
}
void BM_FixedFromReal_Native(benchmark::State& state) {
  const double* x = Inputs().reals.data();
  Run(state, [=](int i) { return static_cast<std::int32_t>(x[i] * 65536.0 + 0.5); });
}
BENCHMARK(BM_FixedFromReal_Toolkit);
BENCHMARK(BM_FixedFromReal_Native);

// Both results of one angle, folded into one value on both sides.
void BM_FixedSinCos_Toolkit(benchmark::State& state) {
  const Fixed* a = Inputs().angles.data();
  Run(state, [=](int i) {
    Fixed sine, cosine;
    FixedSinCos(a[i], &sine, &cosine);
    return static_cast<std::uint32_t>(sine.Raw()) + static_cast<std::uint32_t>(cosine.Raw());
  });
}
void BM_FixedSinCos_Native(benchmark::State& state) {
  const double* x = Inputs().radians.data();
  Run(state, [=](int i) { return std::sin(x[i]) + std::cos(x[i]); });
}
BENCHMARK(BM_FixedSinCos_Toolkit);
BENCHMARK(BM_FixedSinCos_Native);

}  // namespace
}  // namespace norv
