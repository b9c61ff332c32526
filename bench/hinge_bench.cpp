// The joint link's two transform operations called as a host calls them (through the object's
// table, on hinge.so loaded from its file) beside the plainest code a user would write instead:
// a double sine and cosine of the angle and a direct fill of twelve values, in a function the
// compiler may not inline. Both run over the same joint values. The host sets each value by
// writing the parameter block in place, the cheapest way it has.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <norv/hinge.h>

#include "host/bound_object.h"
#include "host/recording_host.h"
#include "host/interface_calls.h"
#include "server_files.h"

namespace norv {
namespace {

namespace slots = devhost::slots;

constexpr std::size_t kValueCount = 1024;  // a power of two, indexed with a mask
constexpr double kTwoPi = 6.283185307179586;

// Joint values of up to four turns either way, as raw 16.16 and as the same numbers in double,
// and the pitch the plain code is given (read at run time, so it is not folded into the code).
struct JointValues {
  std::vector<std::int32_t> raw;
  std::vector<double> turns;
  double pitch = 1.0;
  JointValues() {
    std::mt19937 random(7u);
    std::uniform_int_distribution<std::int32_t> any(-4 * 65536, 4 * 65536);
    for (std::size_t n = 0; n < kValueCount; ++n) {
      raw.push_back(any(random));
      turns.push_back(raw.back() / 65536.0);
    }
  }
};
const JointValues& Values() {
  static const JointValues values;
  return values;
}

// One joint link in the loaded server, alive for the whole run.
class LoadedLink {
 public:
  LoadedLink() {
    std::string error;
    bound_ = devhost::BoundObject::Open(norv::build::ServerPath("hinge"), devhost::kJointLink,
                                        &host_, &error);
    if (bound_ == nullptr) return;
    block_ = static_cast<JointParameters*>(slots::GetParameterBlock(bound_->object()));
  }
  void* link() const { return bound_ != nullptr ? bound_->object() : nullptr; }
  JointParameters* block() const { return block_; }

 private:
  devhost::RecordingHost host_;
  std::unique_ptr<devhost::BoundObject> bound_;
  JointParameters* block_ = nullptr;
};
LoadedLink& Link() {
  static LoadedLink link;
  return link;
}

// What a user would write for a screw about z: the rotation and translation at `turns`, filled
// into the same record the host gets, each value converted to 16.16 the plainest way (truncated).
// GCC 12 at -O3 reads both results of its merged sine-and-cosine call here with one 16-byte load
// over two 8-byte stores, a failed store forwarding that makes this version slower than the
// derivative below; PlainDerivative and PlainTransformDoubles are the tighter yardsticks.
FixedValue ToFixed(double x) { return static_cast<FixedValue>(x * 65536.0); }

[[gnu::noinline]] void PlainTransform(double turns, double pitch, JointTransform* out) {
  const double angle = kTwoPi * turns;
  const double s = std::sin(angle), c = std::cos(angle);
  FixedValue* m = out->matrix;
  m[0] = ToFixed(c), m[1] = ToFixed(s), m[2] = 0;
  m[3] = ToFixed(-s), m[4] = ToFixed(c), m[5] = 0;
  m[6] = 0, m[7] = 0, m[8] = 0x10000;
  out->translation = {0, 0, ToFixed(pitch * turns)};
}

// Its derivative by the joint value.
[[gnu::noinline]] void PlainDerivative(double turns, double pitch, JointTransform* out) {
  const double angle = kTwoPi * turns;
  const double s = std::sin(angle), c = std::cos(angle);
  FixedValue* m = out->matrix;
  m[0] = ToFixed(-kTwoPi * s), m[1] = ToFixed(kTwoPi * c), m[2] = 0;
  m[3] = ToFixed(-kTwoPi * c), m[4] = ToFixed(-kTwoPi * s), m[5] = 0;
  m[6] = 0, m[7] = 0, m[8] = 0;
  out->translation = {0, 0, ToFixed(pitch)};
}

// The same in doubles throughout, for a user who has no use for 16.16 at all.
[[gnu::noinline]] void PlainTransformDoubles(double turns, double pitch, double* out) {
  const double angle = kTwoPi * turns;
  const double s = std::sin(angle), c = std::cos(angle);
  out[0] = c, out[1] = s, out[2] = 0;
  out[3] = -s, out[4] = c, out[5] = 0;
  out[6] = 0, out[7] = 0, out[8] = 1;
  out[9] = 0, out[10] = 0, out[11] = pitch * turns;
}

void BM_GetTransform(benchmark::State& state) {
  void* link = Link().link();
  JointParameters* block = Link().block();
  if (link == nullptr) return state.SkipWithError("hinge.so did not load");
  const std::vector<std::int32_t>& values = Values().raw;
  alignas(64) JointTransform out;
  std::size_t n = 0;
  for (auto _ : state) {
    block->value = values[n++ & (kValueCount - 1)];
    benchmark::DoNotOptimize(slots::GetTransform(link, &out));
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_GetTransform);

void BM_PlainTransform(benchmark::State& state) {
  const std::vector<double>& turns = Values().turns;
  const double pitch = Values().pitch;
  alignas(64) JointTransform out;
  std::size_t n = 0;
  for (auto _ : state) {
    PlainTransform(turns[n++ & (kValueCount - 1)], pitch, &out);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_PlainTransform);

void BM_GetTransformDerivative(benchmark::State& state) {
  void* link = Link().link();
  JointParameters* block = Link().block();
  if (link == nullptr) return state.SkipWithError("hinge.so did not load");
  const std::vector<std::int32_t>& values = Values().raw;
  alignas(64) JointTransform out;
  std::size_t n = 0;
  for (auto _ : state) {
    block->value = values[n++ & (kValueCount - 1)];
    benchmark::DoNotOptimize(slots::GetTransformDerivative(link, 1, &out));
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_GetTransformDerivative);

void BM_PlainDerivative(benchmark::State& state) {
  const std::vector<double>& turns = Values().turns;
  const double pitch = Values().pitch;
  alignas(64) JointTransform out;
  std::size_t n = 0;
  for (auto _ : state) {
    PlainDerivative(turns[n++ & (kValueCount - 1)], pitch, &out);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_PlainDerivative);

void BM_PlainTransformDoubles(benchmark::State& state) {
  const std::vector<double>& turns = Values().turns;
  const double pitch = Values().pitch;
  alignas(64) double out[12];
  std::size_t n = 0;
  for (auto _ : state) {
    PlainTransformDoubles(turns[n++ & (kValueCount - 1)], pitch, out);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_PlainTransformDoubles);

}  // namespace
}  // namespace norv
