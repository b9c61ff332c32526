/*
 * Reads the processor and wall clocks and prints a table of what a render took. Parts that ran one
 * after the other are printed as the difference of two Moments; those that ran band by band on
 * several threads have a summed processor time and a dash for the wall clock. PrintTimings also
 * draws the sky again with plain floats, to set the server's cost against it, so it needs a
 * finished render whose times are all filled in.
 */
#include "host/norvhost/draw/render_timings.h"

#include <time.h>

#include <cstdio>
#include <string>

namespace norv::tool {

namespace {

using Clock = std::chrono::steady_clock;

// Counts the time of all the process's threads together, so with several threads busy it can run
// faster than the wall clock. 2 s and 500,000,000 ns give 2500.
double CpuMilliseconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

// "  NAME   CPU ms   WALL ms" for the part between two moments.
std::string TimingLine(const char* name, const Moment& from, const Moment& to) {
  char text[96];
  std::snprintf(text, sizeof text, "  %-18s %8.1f ms %8.1f ms", name, to.cpu - from.cpu,
                std::chrono::duration<double, std::milli>(to.wall - from.wall).count());
  return text;
}

// The same for a part that ran at the same time as others, which has no wall-clock time of its
// own: "  NAME   CPU ms        -".
std::string TimingLine(const char* name, const std::atomic<std::int64_t>& cpuNanoseconds) {
  char text[96];
  std::snprintf(text, sizeof text, "  %-18s %8.1f ms %8s", name,
                static_cast<double>(cpuNanoseconds.load()) / 1e6, "-");
  return text;
}

}  // namespace

Moment Moment::Now() { return {CpuMilliseconds(), Clock::now()}; }

std::int64_t ThreadCpuNanoseconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  // Widened before the multiplication, because 3 s is already 3,000,000,000 ns, more than a signed
  // 32-bit number holds.
  return std::int64_t{now.tv_sec} * 1000000000 + now.tv_nsec;
}

void PrintTimings(std::ostream& out, const Scene& scene, const RenderTimes& times, int threads,
                  int pngLevel, const BackgroundParameters& sky) {
  const Image& image = scene.image;
  // A picture of its own, so that the rendered one stays as it is.
  Image baseline(image.width, image.height);
  const Moment floatStart = Moment::Now();
  FillSkyFloat(baseline, scene.camera, sky);
  const Moment floatEnd = Moment::Now();
  const double skyfill = static_cast<double>(times.sky.load()) / 1e6;
  const double plain = floatEnd.cpu - floatStart.cpu;
  char text[160];
  out << "timings at " << image.width << "x" << image.height << " on " << threads
      << (threads == 1 ? " thread" : " threads")
      << " (processor time of every thread, then wall-clock time):\n";
  // `text` is reused for each note, so it must be printed before the next snprintf overwrites it.
  std::snprintf(text, sizeof text, "  (%zu patches, %zu triangles)\n", scene.patches.size(),
                scene.mesh.triangles.size());
  out << TimingLine("tessellation", times.start, times.tessellated) << text;
  out << TimingLine("picture buffer", times.tessellated, times.bufferMade) << "\n";
  std::snprintf(text, sizeof text, "  (%zu on the screen)\n", scene.screen.triangles.size());
  out << TimingLine("triangle set-up", times.bufferMade, times.trianglesSet) << text;
  // The three extra spaces stand in for the " ms" that a line without wall-clock time lacks, and
  // keep the notes in one column.
  std::snprintf(text, sizeof text, "     (%d directions)\n", image.width * image.height);
  out << TimingLine("sky (skyfill)", times.sky) << text;
  out << TimingLine("rasterisation", times.raster) << "\n";
  std::snprintf(text, sizeof text, "     (level %d)\n", pngLevel);
  out << TimingLine("png encoding", times.encode) << text;
  out << TimingLine("bands", times.trianglesSet, times.bandsDrawn)
      << "  (the three above, band by band)\n";
  // Ends with the last band, so writing the OBJ file and committing are not counted.
  out << TimingLine("render", times.start, times.bandsDrawn) << "\n";
  // A float sky too quick for the clock to register would divide by zero; the ratio is then
  // printed as 0.00.
  std::snprintf(text, sizeof text, "  (one thread; skyfill / float = %.2f)\n",
                plain > 0 ? skyfill / plain : 0.0);
  out << TimingLine("sky (plain float)", floatStart, floatEnd) << text;
}

}  // namespace norv::tool
