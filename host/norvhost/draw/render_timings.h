// What `norvhost render --timings` measures and prints: the processor and wall-clock time of each
// part of the render, beside the same sky drawn by plain single-precision code on one thread.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <ostream>

#include <norv/skyfill.h>

#include "host/norvhost/draw/scene.h"

namespace norv::tool {

// A moment of the render as both clocks see it: the processor time of the whole process (every
// thread) in milliseconds, the work done whatever other processes on a shared machine take from
// it; and the wall clock.
struct Moment {
  double cpu;
  std::chrono::steady_clock::time_point wall;
  static Moment Now();
};

// The moments between the parts of a render that run one after the other, and the processor time
// each thread spent on the parts that run band by band on several threads at once, added up.
struct RenderTimes {
  Moment start, tessellated, bufferMade, trianglesSet, bandsDrawn;
  std::atomic<std::int64_t> sky{0}, raster{0}, encode{0};  // nanoseconds
};

// Processor time of the calling thread in nanoseconds.
std::int64_t ThreadCpuNanoseconds();

// Runs work() and adds the processor time it took on this thread to `total`.
template <class Work>
void AddTime(std::atomic<std::int64_t>& total, Work work) {
  const std::int64_t start = ThreadCpuNanoseconds();
  work();
  total.fetch_add(ThreadCpuNanoseconds() - start, std::memory_order_relaxed);
}

// Prints what the render of `scene` took on `threads` threads at `pngLevel`, then draws the same
// sky (`sky`, the parameter block it was drawn with) with FillSkyFloat on this thread and prints
// that time and skyfill's share of it.
void PrintTimings(std::ostream& out, const Scene& scene, const RenderTimes& times, int threads,
                  int pngLevel, const BackgroundParameters& sky);

}  // namespace norv::tool
