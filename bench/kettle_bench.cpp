// The teapot walk through the binary interface, beside the plainest loop a user would write for
// the same 512 points: each coordinate widened to double, scaled by 65536, rounded by adding
// +-0.5 and truncated. Both sum every delivered coordinate, so they do the same reading work. The
// plain loop reads the teapot as a program of its own would hold it, as single-precision vertices
// and each patch's 16 vertex numbers; a benchmark is a host, so it gathers them from one walk.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <norv/kettle.h>

#include "host/bound_object.h"
#include "host/recording_host.h"
#include "host/interface_calls.h"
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

// The teapot as a plain program holds it: its distinct vertices and, for each patch, the numbers
// of its 16 control points' vertices.
struct PlainTeapot {
  std::vector<std::array<float, 3>> vertices;
  std::vector<std::array<std::int32_t, 16>> patches;
};

// Gathered from one walk. Every delivered coordinate is a float's value rounded to 16.16, and a
// value below 256 in magnitude with 16 fraction bits is a float exactly, so the plain loop's
// rounding gives back the very coordinates the walk delivers.
PlainTeapot GatherTeapot(void* model) {
  struct Gathering {
    PlainTeapot teapot;
    std::map<std::array<FixedValue, 3>, std::int32_t> numbers;
  } gathering;
  const PatchCallback gather = [](const PatchPoints* patch, PatchUserValue user) {
    Gathering& g = *reinterpret_cast<Gathering*>(user);
    std::array<std::int32_t, 16>& numbers = g.teapot.patches.emplace_back();
    for (int q = 0; q < 16; ++q) {
      const Point3& p = patch->points[q];
      const auto [entry, added] = g.numbers.try_emplace(
          {p.x, p.y, p.z}, static_cast<std::int32_t>(g.teapot.vertices.size()));
      if (added) {
        g.teapot.vertices.push_back({static_cast<float>(p.x / 65536.0),
                                     static_cast<float>(p.y / 65536.0),
                                     static_cast<float>(p.z / 65536.0)});
      }
      numbers[q] = entry->second;
    }
  };
  slots::ForEachPatch(model, gather, reinterpret_cast<PatchUserValue>(&gathering));
  return gathering.teapot;
}

// What a user would write: every coordinate widened to double, scaled, rounded half away from zero
// by adding +-0.5, truncated, and summed as the callback sums it.
[[gnu::noinline]] std::int64_t PlainLoop(const std::array<float, 3>* vertices,
                                         const std::array<std::int32_t, 16>* patches,
                                         std::size_t patchCount) {
  std::int64_t sum = 0;
  for (std::size_t p = 0; p < patchCount; ++p) {
    for (int q = 0; q < 16; ++q) {
      const std::array<float, 3>& v = vertices[patches[p][q]];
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
  const PlainTeapot teapot = GatherTeapot(Server().model);
  for (auto _ : state) {
    // Through opaque pointers, as in BM_WalkOverPlainLoop.
    const std::array<float, 3>* vertices = teapot.vertices.data();
    const std::array<std::int32_t, 16>* patches = teapot.patches.data();
    benchmark::DoNotOptimize(vertices);
    benchmark::DoNotOptimize(patches);
    benchmark::DoNotOptimize(PlainLoop(vertices, patches, teapot.patches.size()));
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
  const PlainTeapot teapot = GatherTeapot(server.model);
  const std::array<float, 3>* vertices = teapot.vertices.data();
  const std::array<std::int32_t, 16>* patches = teapot.patches.data();
  const std::size_t patchCount = teapot.patches.size();
  if (Walk(server.model) != PlainLoop(vertices, patches, patchCount)) {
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
    for (int i = 0; i < kBurst; ++i) {
      benchmark::DoNotOptimize(PlainLoop(vertices, patches, patchCount));
    }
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
