// EvaluateColour as a host calls it, once per sampled direction through the object's table, beside
// the same sky model written plainly in single precision and called the same way (one virtual call
// per direction on an object made behind an opaque function). Both run over one array of random
// unit directions and write into one array of answers.
#include <benchmark/benchmark.h>

#include <time.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <norv/skyfill.h>

#include "host/bound_object.h"
#include "host/recording_host.h"
#include "host/interface_calls.h"
#include "host/norvhost/draw/float_sky.h"
#include "server_files.h"

namespace norv::bench {

// The sky model in single precision behind one virtual call per direction.
class FloatSkyCall {
 public:
  virtual ~FloatSkyCall() = default;
  virtual void EvaluateColour(const float direction[3], float rgb[3]) = 0;
};

// The plain code a user would write instead (float_sky.h), from the same parameter block.
class PlainFloatSky : public FloatSkyCall {
 public:
  explicit PlainFloatSky(const BackgroundParameters& parameters) : sky_(parameters) {}

  void EvaluateColour(const float p[3], float rgb[3]) override {
    const tool::FloatColour colour = sky_.Evaluate({p[0], p[1], p[2]});
    rgb[0] = colour.red;
    rgb[1] = colour.green;
    rgb[2] = colour.blue;
  }

 private:
  tool::FloatSky sky_;
};

// A second implementation, so that the compiler cannot guess the target of the call and inline
// the plain one behind a check of the table (speculative devirtualisation).
class UniformSky : public FloatSkyCall {
 public:
  void EvaluateColour(const float*, float rgb[3]) override { rgb[0] = rgb[1] = rgb[2] = 0.5f; }
};

// Reached through a pointer the compiler cannot see through, so every call stays virtual.
FloatSkyCall* MakePlainFloatSky(const BackgroundParameters& parameters) {
  return new PlainFloatSky(parameters);
}
FloatSkyCall* MakeUniformSky(const BackgroundParameters&) { return new UniformSky; }
FloatSkyCall* (*volatile makeFloatSky)(const BackgroundParameters&) = &MakePlainFloatSky;
FloatSkyCall* (*volatile makeOtherSky)(const BackgroundParameters&) = &MakeUniformSky;

constexpr std::size_t kDirections = 4096;

struct Directions {
  std::vector<Point3> fixed;
  std::vector<float> real;  // x, y, z of each, the same values
};

// Random unit directions, uniform over the sphere, fixed seed.
const Directions& SampleDirections() {
  static const Directions directions = [] {
    Directions all;
    std::mt19937_64 engine(20240611);
    std::normal_distribution<double> normal;
    while (all.fixed.size() < kDirections) {
      const double x = normal(engine), y = normal(engine), z = normal(engine);
      const double length = std::sqrt(x * x + y * y + z * z);
      if (length < 1e-9) continue;
      const Point3 p = {static_cast<FixedValue>(std::lround(x / length * 65536.0)),
                        static_cast<FixedValue>(std::lround(y / length * 65536.0)),
                        static_cast<FixedValue>(std::lround(z / length * 65536.0))};
      all.fixed.push_back(p);
      for (FixedValue v : {p.x, p.y, p.z}) all.real.push_back(static_cast<float>(v / 65536.0));
    }
    return all;
  }();
  return directions;
}

// The skyfill library loaded and bound as a host does it, with one object of defaults.
class LoadedServer {
 public:
  LoadedServer() {
    std::string error;
    bound_ = devhost::BoundObject::Open(norv::build::ServerPath("skyfill"),
                                        devhost::kGradientBackground, &host_, &error);
    if (bound_ == nullptr) {
      std::fprintf(stderr, "%s\n", error.c_str());
      std::abort();
    }
  }

  void* object() const { return bound_->object(); }
  // The object's parameter block: the defaults.
  const BackgroundParameters& Parameters() const {
    return *static_cast<BackgroundParameters*>(devhost::slots::GetParameterBlock(object()));
  }
  // Every call the server has made on the host so far.
  std::uint64_t HostCalls() const {
    return host_.allocationCalls() + host_.freeCalls() + host_.reports().size() +
           host_.hostValueCalls() + host_.unexpectedCalls();
  }

 private:
  devhost::RecordingHost host_;
  std::unique_ptr<devhost::BoundObject> bound_;
};

LoadedServer& Server() {
  static LoadedServer server;
  return server;
}

// The counts and addresses are taken once, so that both loops do the same work around the call.
void FixedPass(void* object, const std::vector<Point3>& directions, std::vector<Colour>& out) {
  const Point3* in = directions.data();
  Colour* answers = out.data();
  const std::size_t count = directions.size();
  for (std::size_t i = 0; i < count; ++i) {
    devhost::slots::EvaluateColour(object, &in[i], &answers[i]);
  }
  benchmark::ClobberMemory();
}

void FloatPass(FloatSkyCall* sky, const std::vector<float>& directions, std::vector<float>& out) {
  const float* in = directions.data();
  float* answers = out.data();
  const std::size_t count = directions.size() / 3;
  for (std::size_t i = 0; i < count; ++i) sky->EvaluateColour(&in[3 * i], &answers[3 * i]);
  benchmark::ClobberMemory();
}

void BM_FixedThroughTable(benchmark::State& state) {
  const Directions& directions = SampleDirections();
  void* object = Server().object();
  std::vector<Colour> out(kDirections);
  const std::uint64_t hostCalls = Server().HostCalls();
  for (auto _ : state) FixedPass(object, directions.fixed, out);
  if (Server().HostCalls() != hostCalls) state.SkipWithError("EvaluateColour called the host");
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kDirections));
}
BENCHMARK(BM_FixedThroughTable);

void BM_FloatVirtual(benchmark::State& state) {
  const Directions& directions = SampleDirections();
  std::unique_ptr<FloatSkyCall> sky(makeFloatSky(Server().Parameters()));
  benchmark::DoNotOptimize(sky.get());
  std::vector<float> out(3 * kDirections);
  for (auto _ : state) FloatPass(sky.get(), directions.real, out);
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kDirections));
}
BENCHMARK(BM_FloatVirtual);

// Both models answer every direction alike to within rounding, so that both loops do the same job.
bool ModelsAgree(const std::vector<Colour>& fixed, const std::vector<float>& real) {
  for (std::size_t i = 0; i < fixed.size(); ++i) {
    const FixedValue channels[3] = {fixed[i].red, fixed[i].green, fixed[i].blue};
    for (int c = 0; c < 3; ++c) {
      if (std::fabs(channels[c] / 65536.0 - real[3 * i + c]) > 2e-3) return false;
    }
  }
  return true;
}

// CPU time of this thread in seconds: other work on a shared machine does not count.
double ThreadSeconds() {
  timespec now;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Both passes interleaved in each iteration, so that both see the same machine; the counter
// `ratio` is the fixed-point CPU time over the single-precision CPU time (the goal is at most 1.0).
void BM_FixedOverFloat(benchmark::State& state) {
  const Directions& directions = SampleDirections();
  void* object = Server().object();
  std::unique_ptr<FloatSkyCall> sky(makeFloatSky(Server().Parameters()));
  std::vector<Colour> fixedOut(kDirections);
  std::vector<float> floatOut(3 * kDirections);
  FixedPass(object, directions.fixed, fixedOut);
  FloatPass(sky.get(), directions.real, floatOut);
  if (!ModelsAgree(fixedOut, floatOut)) state.SkipWithError("the two sky models disagree");
  double fixedTime = 0, floatTime = 0;
  for (auto _ : state) {
    const double t0 = ThreadSeconds();
    FixedPass(object, directions.fixed, fixedOut);
    const double t1 = ThreadSeconds();
    FloatPass(sky.get(), directions.real, floatOut);
    const double t2 = ThreadSeconds();
    fixedTime += t1 - t0;
    floatTime += t2 - t1;
  }
  const double calls = static_cast<double>(state.iterations()) * kDirections;
  state.counters["ratio"] = fixedTime / floatTime;
  state.counters["fixed_calls_per_s"] = calls / fixedTime;
  state.counters["float_calls_per_s"] = calls / floatTime;
}
BENCHMARK(BM_FixedOverFloat);

}  // namespace norv::bench
