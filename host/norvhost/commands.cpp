#include "host/norvhost/commands.h"

#include <time.h>

#include <atomic>
#include <charconv>
#include <chrono>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>
#include <random>
#include <string_view>
#include <system_error>

#include "host/norvhost/check_report.h"
#include "host/norvhost/parallel.h"
#include "host/norvhost/raw_fixed.h"
#include "host/norvhost/tool_error.h"

namespace norv::tool {

namespace {

using Clock = std::chrono::steady_clock;

double Milliseconds(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

// Processor time of the whole process (every thread) in milliseconds: the work a part does,
// whatever other processes on a shared machine take from it.
double CpuMilliseconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

// Processor time of the calling thread in nanoseconds.
std::int64_t ThreadCpuNanoseconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return std::int64_t{now.tv_sec} * 1000000000 + now.tv_nsec;
}

// Runs work() and adds the processor time it took on this thread to `total`: the parts that run
// band by band on several threads at once are timed so, each thread adding its share.
template <class Work>
void AddTime(std::atomic<std::int64_t>& total, Work work) {
  const std::int64_t start = ThreadCpuNanoseconds();
  work();
  total.fetch_add(ThreadCpuNanoseconds() - start, std::memory_order_relaxed);
}

// A moment of the render as both clocks see it.
struct Moment {
  double cpu;
  Clock::time_point wall;
  static Moment Now() { return {CpuMilliseconds(), Clock::now()}; }
};

// "  NAME   CPU ms   WALL ms" for the part between two moments.
std::string TimingLine(const char* name, const Moment& from, const Moment& to) {
  char text[96];
  std::snprintf(text, sizeof text, "  %-18s %8.1f ms %8.1f ms", name, to.cpu - from.cpu,
                Milliseconds(from.wall, to.wall));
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

int ThreadCount(int requested) {
  if (requested < 0 || requested > 1024) throw ToolError("--threads must be from 0 to 1024");
  return requested == 0 ? MachineThreads() : requested;
}

void RequirePngLevel(int level) {
  if (level < 0 || level > 9) throw ToolError("--png-level must be from 0 to 9");
}

void ApplySky(SkyObject sky, const SkyOptions& options) {
  BackgroundParameters* block = sky.Parameters();
  if (block == nullptr) throw ToolError("skyfill answered no parameter block");
  if (options.azimuth) block->sunAzimuth = ToRaw(*options.azimuth, "--azimuth");
  if (options.sunDiameter) block->sunDiameter = ToRaw(*options.sunDiameter, "--sun-diameter");
  const std::pair<const char*, const std::string*> colourOptions[] = {
      {"--sun-colour", &options.sunColour},
      {"--zenith", &options.zenith},
      {"--sunward", &options.sunward},
      {"--away", &options.away},
      {"--ground", &options.ground}};
  Colour* const colours[] = {&block->sunColour, &block->zenithColour, &block->sunwardColour,
                             &block->awayColour, &block->groundColour};
  for (int i = 0; i < 5; ++i) {
    const std::string& text = *colourOptions[i].second;
    if (text.empty()) continue;
    const std::array<double, 3> rgb = ParseTriple(colourOptions[i].first, text);
    colours[i]->red = ToRaw(rgb[0], colourOptions[i].first);
    colours[i]->green = ToRaw(rgb[1], colourOptions[i].first);
    colours[i]->blue = ToRaw(rgb[2], colourOptions[i].first);
  }
  sky.ParametersChanged();
}

// Sets the joint's parameters and answers its transform (and derivative, when asked).
JointTransform JointAt(JointObject joint, std::int32_t axis, FixedValue pitch, FixedValue value,
                       JointTransform* derivative = nullptr) {
  JointParameters* block = joint.Parameters();
  if (block == nullptr) throw ToolError("hinge answered no parameter block");
  *block = {axis, pitch, value};
  joint.ParametersChanged();
  JointTransform transform{};
  Status status = joint.GetTransform(&transform);
  if (status != NORV_S_OK) throw ToolError("GetTransform answered " + StatusName(status));
  if (derivative != nullptr) {
    status = joint.GetTransformDerivative(1, derivative);
    if (status != NORV_S_OK)
      throw ToolError("GetTransformDerivative answered " + StatusName(status));
  }
  return transform;
}

void RequireRange(const char* what, double value, double low, double high) {
  if (!std::isfinite(value) || value < low || value > high) {
    char text[160];
    std::snprintf(text, sizeof text, "%s must be from %g to %g", what, low, high);
    throw ToolError(text);
  }
}

}  // namespace

Size ParseSize(const std::string& text) {
  constexpr int kLargest = 16384;
  const std::size_t cross = text.find('x');
  const auto number = [](std::string_view digits, int* value) {
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), *value);
    return !digits.empty() && digits.front() != '-' && error == std::errc() &&
           end == digits.data() + digits.size();
  };
  Size size{};
  if (cross != std::string::npos && number(std::string_view(text).substr(0, cross), &size.width) &&
      number(std::string_view(text).substr(cross + 1), &size.height) && size.width >= 1 &&
      size.height >= 1 && size.width <= kLargest && size.height <= kLargest) {
    return size;
  }
  throw ToolError("bad size '" + text + "': expected WIDTHxHEIGHT, each from 1 to 16384");
}

std::int32_t ParseAxis(const std::string& text) {
  if (text == "x" || text == "1") return 1;
  if (text == "y" || text == "2") return 2;
  if (text == "z" || text == "3") return 3;
  throw ToolError("bad axis '" + text + "': expected x, y or z (or 1, 2, 3)");
}

std::array<double, 3> ParseTriple(const std::string& what, const std::string& text) {
  std::array<double, 3> values{};
  const char* at = text.c_str();
  for (int i = 0; i < 3; ++i) {
    char* end = nullptr;
    values[i] = std::strtod(at, &end);
    const char expected = i < 2 ? ',' : '\0';
    if (end == at || *end != expected || !std::isfinite(values[i])) {
      throw ToolError("bad " + what + " '" + text + "': expected three numbers R,G,B");
    }
    at = end + (i < 2 ? 1 : 0);
  }
  return values;
}

int RunCheck(const CheckOptions& options, std::ostream& out, std::ostream& err) {
  ValidatorOptions validator;
  if (!options.classId.empty()) {
    validator.classId = ParseGuid(options.classId);
    if (!validator.classId)
      throw ToolError("bad --class '" + options.classId + "': expected a GUID");
  }
  if (!options.primaryIid.empty()) {
    validator.primaryIid = ParseGuid(options.primaryIid);
    if (!validator.primaryIid) {
      throw ToolError("bad --interface '" + options.primaryIid + "': expected a GUID");
    }
  }
  if (options.classCode) {
    RequireRange("--class-code", *options.classCode, -32768, 32767);
    validator.classCode = static_cast<std::int16_t>(*options.classCode);
  }
  RequireRange("--threads", options.threads, 0, 64);
  RequireRange("--stress", options.stress, 0, 1000000);
  validator.threads = options.threads;
  validator.stress = options.stress;
  validator.seed = options.seed ? *options.seed : std::random_device()();
  validator.memory = options.memory;
  std::optional<std::uint64_t> seed;
  if (options.stress > 0) seed = validator.seed;
  if (seed && !options.json) {
    out << "seed: " << *seed << " (--seed " << *seed << " plays the same random conversations)\n";
  }
  std::vector<CheckReport> reports;
  for (const std::string& path : options.libraries) {
    try {
      reports.push_back(ValidateLibrary(path, validator));
    } catch (const ToolError& error) {
      err << "norvhost: " << error.what() << "\n";
      reports.emplace_back(path);
      reports.back().FailToLoad(error.what());
    }
    if (!options.json) reports.back().PrintText(out, options.verbose);
  }
  int passed = 0, failed = 0;
  for (const CheckReport& r : reports) {
    passed += r.passed();
    failed += r.failed();
  }
  if (options.json) {
    out << ReportsToJson(reports, seed);
  } else {
    out << "total: " << passed << " passed, " << failed << " failed\n";
  }
  return failed == 0 ? 0 : 1;
}

namespace {

// Pictures need libpng; say so before doing any work.
void RequirePng(const std::string& output) {
  if (!PngAvailable()) WritePng(output, Image());
}

}  // namespace

int RunRender(const RenderOptions& options, std::ostream& out) {
  RequirePng(options.output);
  const Size size = ParseSize(options.size);
  if (options.tess < 1 || options.tess > 64) throw ToolError("--tess must be from 1 to 64");
  const std::int32_t axis = ParseAxis(options.axis);
  const FixedValue turns = ToRaw(options.turns, "--turns");
  const FixedValue pitch = ToRaw(options.pitch, "--pitch");
  RequireRange("--camera-distance", options.camera.distance, 0.1, 10000);
  RequireRange("--elevation", options.camera.elevation, -89, 89);
  RequireRange("--yaw", options.camera.yaw, -36000, 36000);
  RequireRange("--fov", options.camera.fov, 1, 170);
  const int threads = ThreadCount(options.threads);
  RequirePngLevel(options.pngLevel);
  Shading shading;
  if (!options.teapotColour.empty()) {
    const std::array<double, 3> rgb = ParseTriple("--teapot-colour", options.teapotColour);
    for (double channel : rgb) RequireRange("--teapot-colour channels", channel, 0, 1);
    shading.albedo = {static_cast<float>(rgb[0]), static_cast<float>(rgb[1]),
                      static_cast<float>(rgb[2])};
  }
  // Every file the render writes is claimed before any work.
  OutputFile picture(options.output);
  std::optional<OutputFile> objFile;
  if (!options.obj.empty()) objFile.emplace(options.obj);

  ServerSet servers(options.paths, {"skyfill", "hinge", "kettle"});
  ApplySky(servers.sky(), options.sky);
  const JointTransform placement = JointAt(servers.joint(), axis, pitch, turns);

  // The start, and the ends of tessellation, the picture buffer, the triangle set-up and the
  // bands. The patch walk and the joint happen once, here; the sky and the rasterisation are drawn
  // band by band on every thread, which only read the servers' objects, and each band is encoded
  // as soon as it is drawn, by the calling thread between bands of its own.
  Moment at[5];
  at[0] = Moment::Now();
  const std::vector<PatchPoints> patches = CollectPatches(servers.teapot());
  Mesh mesh = TessellatePatches(patches, options.tess);
  // The camera looks at the middle of the teapot as it stands unmoved, so the joint's motion shows.
  Float3 low = mesh.positions.empty() ? Float3{} : mesh.positions[0], high = low;
  for (const Float3& p : mesh.positions) {
    low = {std::min(low.x, p.x), std::min(low.y, p.y), std::min(low.z, p.z)};
    high = {std::max(high.x, p.x), std::max(high.y, p.y), std::max(high.z, p.z)};
  }
  TransformMesh(mesh, placement);
  at[1] = Moment::Now();
  const Camera camera = MakeCamera(size.width, size.height, (low + high) * 0.5f, options.camera);
  Image image(size.width, size.height);
  at[2] = Moment::Now();
  const ScreenMesh screen = PrepareMesh(camera, mesh, size.width, size.height);
  at[3] = Moment::Now();
  std::atomic<std::int64_t> skyTime{0}, rasterTime{0}, encodeTime{0};
  {
    PngWriter png(picture.path(), size.width, size.height, options.pngLevel);
    const SkyObject sky = servers.sky();
    DrawThenFinishInOrder(
        threads, BandCount(size.height),
        [&](int band) {
          const int top = BandTop(band), bottom = BandBottom(band, size.height);
          AddTime(skyTime, [&] { FillSkyRows(image, camera, sky, top, bottom); });
          AddTime(rasterTime, [&] { DrawMeshBand(image, camera, screen, shading, band); });
        },
        [&](int band) {
          AddTime(encodeTime, [&] {
            png.WriteRows(image, BandTop(band), BandBottom(band, size.height));
          });
        });
    AddTime(encodeTime, [&] { png.Finish(); });
  }
  picture.Keep();
  at[4] = Moment::Now();
  if (objFile) {
    WriteObj(objFile->path(), mesh);
    objFile->Keep();
  }

  out << "wrote " << options.output << " (" << size.width << "x" << size.height << ", "
      << mesh.triangles.size() << " triangles)\n";
  if (!options.obj.empty()) {
    out << "wrote " << options.obj << " (" << mesh.positions.size() << " vertices, "
        << mesh.triangles.size() << " faces)\n";
  }
  if (options.timings) {
    // The same sky from plain single-precision code on one thread: the baseline the server's
    // processor time is measured against.
    Image baseline(size.width, size.height);
    const BackgroundParameters* block = servers.sky().Parameters();
    const Moment floatStart = Moment::Now();
    FillSkyFloat(baseline, camera, *block);
    const Moment floatEnd = Moment::Now();
    const double sky = static_cast<double>(skyTime.load()) / 1e6;
    const double plain = floatEnd.cpu - floatStart.cpu;
    char text[160];
    out << "timings at " << size.width << "x" << size.height << " on " << threads
        << (threads == 1 ? " thread" : " threads")
        << " (processor time of every thread, then wall-clock time):\n";
    std::snprintf(text, sizeof text, "  (%zu patches, %zu triangles)\n", patches.size(),
                  mesh.triangles.size());
    out << TimingLine("tessellation", at[0], at[1]) << text;
    out << TimingLine("picture buffer", at[1], at[2]) << "\n";
    std::snprintf(text, sizeof text, "  (%zu on the screen)\n", screen.triangles.size());
    out << TimingLine("triangle set-up", at[2], at[3]) << text;
    std::snprintf(text, sizeof text, "     (%d directions)\n", size.width * size.height);
    out << TimingLine("sky (skyfill)", skyTime) << text;
    out << TimingLine("rasterisation", rasterTime) << "\n";
    std::snprintf(text, sizeof text, "     (level %d)\n", options.pngLevel);
    out << TimingLine("png encoding", encodeTime) << text;
    out << TimingLine("bands", at[3], at[4]) << "  (the three above, band by band)\n";
    out << TimingLine("render", at[0], at[4]) << "\n";
    std::snprintf(text, sizeof text, "  (one thread; skyfill / float = %.2f)\n",
                  plain > 0 ? sky / plain : 0.0);
    out << TimingLine("sky (plain float)", floatStart, floatEnd) << text;
  }
  return 0;
}

int RunPanorama(const PanoramaOptions& options, std::ostream& out) {
  RequirePng(options.output);
  const Size size = ParseSize(options.size);
  const int threads = ThreadCount(options.threads);
  RequirePngLevel(options.pngLevel);
  OutputFile picture(options.output);
  ServerSet servers(options.paths, {"skyfill"});
  ApplySky(servers.sky(), options.sky);
  Image image(size.width, size.height);
  {
    PngWriter png(picture.path(), size.width, size.height, options.pngLevel);
    const SkyObject sky = servers.sky();
    DrawThenFinishInOrder(
        threads, BandCount(size.height),
        [&](int band) {
          FillPanoramaRows(image, sky, BandTop(band), BandBottom(band, size.height));
        },
        [&](int band) { png.WriteRows(image, BandTop(band), BandBottom(band, size.height)); });
    png.Finish();
  }
  picture.Keep();
  out << "wrote " << options.output << " (" << size.width << "x" << size.height << ")\n";
  return 0;
}

namespace {

std::string Cell(FixedValue raw) {
  char text[48];
  std::snprintf(text, sizeof text, "%11.6f (0x%08" PRIX32 ")", FromRaw(raw),
                static_cast<std::uint32_t>(raw));
  return text;
}

void PrintRecord(std::ostream& out, const char* matrixName, const char* translationName,
                 const JointTransform& t) {
  for (int row = 0; row < 3; ++row) {
    out << "  " << matrixName << " row " << row << " ";
    for (int column = 0; column < 3; ++column) out << " " << Cell(t.matrix[3 * row + column]);
    out << "\n";
  }
  out << "  " << translationName << "        " << Cell(t.translation.x) << " "
      << Cell(t.translation.y) << " " << Cell(t.translation.z) << "\n";
}

void CsvValues(std::FILE* f, const JointTransform& t) {
  const FixedValue translation[3] = {t.translation.x, t.translation.y, t.translation.z};
  for (int i = 0; i < 12; ++i) {
    const FixedValue raw = i < 9 ? t.matrix[i] : translation[i - 9];
    std::fprintf(f, ",%.6f,0x%08" PRIX32, FromRaw(raw), static_cast<std::uint32_t>(raw));
  }
}

}  // namespace

int RunJoint(const JointOptions& options, std::ostream& out) {
  if (options.steps < 1 || options.steps > 100000)
    throw ToolError("--steps must be from 1 to 100000");
  const std::int32_t axis = ParseAxis(options.axis);
  const FixedValue pitch = ToRaw(options.pitch, "--pitch");
  ToRaw(options.from, "--from");
  ToRaw(options.to, "--to");
  std::optional<OutputFile> csvFile;
  if (!options.csv.empty()) csvFile.emplace(options.csv);
  ServerSet servers(options.paths, {"hinge"});
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> csv(nullptr, &std::fclose);
  if (csvFile) {
    csv.reset(std::fopen(options.csv.c_str(), "w"));
    if (!csv) throw ToolError("cannot write " + options.csv);
    std::fprintf(csv.get(), "value,value_raw");
    for (const char* prefix : {"", "d"}) {
      for (int i = 0; i < 12; ++i) {
        const std::string name =
            i < 9 ? std::string(prefix) + "m" + std::to_string(i / 3) + std::to_string(i % 3)
                  : std::string(prefix) + "t" + "xyz"[i - 9];
        std::fprintf(csv.get(), ",%s,%s_raw", name.c_str(), name.c_str());
      }
    }
    std::fprintf(csv.get(), "\n");
  }
  out << "axis "
      << "xyz"[axis - 1] << ", pitch " << Cell(pitch) << "\n";
  for (int step = 0; step <= options.steps; ++step) {
    const double v = options.from + (options.to - options.from) * step / options.steps;
    const FixedValue value = ToRaw(v, "the joint value");
    JointTransform derivative{};
    const JointTransform transform = JointAt(servers.joint(), axis, pitch, value, &derivative);
    out << "value " << Cell(value) << "\n";
    PrintRecord(out, "M ", "t ", transform);
    PrintRecord(out, "dM", "dt", derivative);
    if (csv) {
      std::fprintf(csv.get(), "%.6f,0x%08" PRIX32, FromRaw(value),
                   static_cast<std::uint32_t>(value));
      CsvValues(csv.get(), transform);
      CsvValues(csv.get(), derivative);
      std::fprintf(csv.get(), "\n");
    }
  }
  if (csv && (std::fflush(csv.get()) != 0 || std::ferror(csv.get()))) {
    throw ToolError("cannot write " + options.csv);
  }
  if (csvFile) csvFile->Keep();
  return 0;
}

}  // namespace norv::tool
