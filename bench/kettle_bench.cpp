// The teapot walk through the binary interface, beside the plainest loop a user would write for
// the same 512 points: each coordinate widened to double, scaled by 65536, rounded by adding
// +-0.5 and truncated. Both sum every delivered coordinate, so they do the same reading work.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>

#include <norv/kettle.h>

#include "components/kettle/teapot_tables.h"
#include "host/bound_object.h"
#include "host/recording_host.h"
#include "host/server_slots.h"
#include "server_files.h"

namespace norv {
namespace {

namespace slots = devhost::slots;

void NORV_CALL SumPatch(const PatchPoints* patch, PatchUserValue user) {
  auto* sum = reinterpret_cast<std::int64_t*>(user);
  for (const Point3& p : patch->points) *sum += std::int64_t{p.x} + p.y + p.z;
}

// A host's whole setup: load, bind, one model.
struct Server {
  devhost::RecordingHost host;
  std::unique_ptr<devhost::BoundObject> bound;
  void* model = nullptr;

  Server() {
    std::string error;
    bound = devhost::BoundObject::Open(norv::build::ServerPath("kettle"), devhost::kTeapotModel,
                                       &host, &error);
    if (bound == nullptr) {
      std::fprintf(stderr, "%s\n", error.c_str());
      std::abort();
    }
    model = bound->object();
  }
};

// What a user would write: every coordinate widened to double, scaled, rounded half away from zero
// by adding +-0.5, truncated, and summed as the callback sums it.
[[gnu::noinline]] std::int64_t PlainLoop(const float (*vertices)[3],
                                         const std::int32_t (*patches)[16]) {
  std::int64_t sum = 0;
  for (int p = 0; p < kTeapotPatchCount; ++p) {
    for (int q = 0; q < 16; ++q) {
      const float* v = vertices[patches[p][q] - 1];
      for (int k = 0; k < 3; ++k) {
        const double scaled = static_cast<double>(v[k]) * 65536.0;
        sum += static_cast<std::int32_t>(scaled > 0 ? scaled + 0.5 : scaled - 0.5);
      }
    }
  }
  return sum;
}

std::int64_t Walk(void* model) {
  std::int64_t sum = 0;
  slots::ForEachPatch(model, &SumPatch, reinterpret_cast<PatchUserValue>(&sum));
  return sum;
}

void BM_ForEachPatch(benchmark::State& state) {
  Server server;
  for (auto _ : state) benchmark::DoNotOptimize(Walk(server.model));
  state.counters["walks/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ForEachPatch);

void BM_PlainLoop(benchmark::State& state) {
  for (auto _ : state) {
    // Through opaque pointers, so the compiler cannot fold the constant tables.
    const float(*vertices)[3] = TeapotVertices;
    const std::int32_t(*patches)[16] = TeapotPatchIndices;
    benchmark::DoNotOptimize(vertices);
    benchmark::DoNotOptimize(patches);
    benchmark::DoNotOptimize(PlainLoop(vertices, patches));
  }
  state.counters["walks/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PlainLoop);

double ThreadNanoseconds() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e9 + static_cast<double>(t.tv_nsec);
}

// The two side by side in short alternating bursts, keeping the fastest burst of each: on a shared
// machine this ratio is far steadier than one of two separate runs.
void BM_WalkOverPlainLoop(benchmark::State& state) {
  constexpr int kBurst = 100;
  Server server;
  const float(*vertices)[3] = TeapotVertices;
  const std::int32_t(*patches)[16] = TeapotPatchIndices;
  if (Walk(server.model) != PlainLoop(vertices, patches)) {
    state.SkipWithError("the walk and the plain loop deliver different coordinates");
    return;
  }
  double bestWalk = 1e300, bestPlain = 1e300;
  for (auto _ : state) {
    benchmark::DoNotOptimize(vertices);
    benchmark::DoNotOptimize(patches);
    const double t0 = ThreadNanoseconds();
    for (int i = 0; i < kBurst; ++i) benchmark::DoNotOptimize(Walk(server.model));
    const double t1 = ThreadNanoseconds();
    for (int i = 0; i < kBurst; ++i) benchmark::DoNotOptimize(PlainLoop(vertices, patches));
    const double t2 = ThreadNanoseconds();
    bestWalk = std::min(bestWalk, (t1 - t0) / kBurst);
    bestPlain = std::min(bestPlain, (t2 - t1) / kBurst);
  }
  state.counters["walk_ns"] = bestWalk;
  state.counters["plain_ns"] = bestPlain;
  state.counters["ratio"] = bestWalk / bestPlain;
  state.counters["walks/s"] = 1e9 / bestWalk;
}
BENCHMARK(BM_WalkOverPlainLoop);

}  // namespace
}  // namespace norv
