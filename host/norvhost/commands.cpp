#include "host/norvhost/commands.h"

#include <time.h>

#include <algorithm>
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

#include "host/norvhost/check/check_command.h"
#include "host/norvhost/check/check_report.h"
#include "host/norvhost/check/check_units.h"
#include "host/norvhost/check/isolated_check.h"
#include "host/norvhost/common/output_file.h"
#include "host/norvhost/draw/parallel.h"
#include "host/norvhost/draw/raw_fixed.h"
#include "host/norvhost/common/tool_error.h"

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

int ThreadCount(int requested) { return requested <= 0 ? MachineThreads() : requested; }

void ApplySky(SkyObject sky, const SkyOptions& options) {
  BackgroundParameters* block = sky.Parameters();
  if (block == nullptr) throw ToolError("skyfill answered no parameter block");
  if (options.azimuth) block->sunAzimuth = ToRaw(*options.azimuth, "--azimuth");
  if (options.sunDiameter) block->sunDiameter = ToRaw(*options.sunDiameter, "--sun-diameter");
  const std::string* const texts[] = {&options.sunColour, &options.zenith, &options.sunward,
                                      &options.away, &options.ground};
  Colour* const colours[] = {&block->sunColour, &block->zenithColour, &block->sunwardColour,
                             &block->awayColour, &block->groundColour};
  for (int i = 0; i < 5; ++i) {
    if (texts[i]->empty()) continue;
    const std::array<double, 3> rgb = ParseTriple(*texts[i], -kLargestFixed, kLargestFixed);
    colours[i]->red = ToRaw(rgb[0], "a colour channel");
    colours[i]->green = ToRaw(rgb[1], "a colour channel");
    colours[i]->blue = ToRaw(rgb[2], "a colour channel");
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
  throw ToolError("expected WIDTHxHEIGHT, each from 1 to 16384, not '" + text + "'");
}

std::int32_t ParseAxis(const std::string& text) {
  if (text == "x" || text == "1") return 1;
  if (text == "y" || text == "2") return 2;
  if (text == "z" || text == "3") return 3;
  throw ToolError("expected x, y or z (or 1, 2, 3), not '" + text + "'");
}

std::array<double, 3> ParseTriple(const std::string& text, double low, double high) {
  std::array<double, 3> values{};
  const char* at = text.c_str();
  for (int i = 0; i < 3; ++i) {
    char* end = nullptr;
    values[i] = std::strtod(at, &end);
    const char expected = i < 2 ? ',' : '\0';
    if (end == at || *end != expected || !std::isfinite(values[i]) || values[i] < low ||
        values[i] > high) {
      char range[64];
      std::snprintf(range, sizeof range, "%g to %g", low, high);
      throw ToolError("expected three numbers R,G,B, each from " + std::string(range) + ", not '" +
                      text + "'");
    }
    at = end + (i < 2 ? 1 : 0);
  }
  return values;
}

namespace {

CheckReport CheckInProcess(const std::string& path, const ValidatorOptions& validator) {
  try {
    return ValidateLibrary(path, validator);
  } catch (const ToolError& error) {
    CheckReport report(path);
    report.FailToLoad(error.what());
    return report;
  }
}

// Claims the JUnit file before the first library runs: one that cannot be written is a usage
// error, found before any work.
void ClaimJunit(const std::string& path, std::optional<OutputFile>& file) {
  if (path.empty()) return;
  try {
    file.emplace(path);
  } catch (const ToolError& error) {
    throw UsageError(error.what());
  }
}

// Writes the JUnit file; answers false, after saying why, when it could not be written.
bool WriteJunit(OutputFile& file, const std::vector<CheckReport>& reports, std::ostream& err) {
  try {
    file.Write(ReportsToJunit(reports));
    file.Commit();
    return true;
  } catch (const ToolError& error) {
    err << "norvhost: " << error.what() << "\n";
    return false;
  }
}

}  // namespace

int RunCheck(const CheckOptions& given, std::ostream& out, std::ostream& err) {
  if (given.list) {
    for (const CheckUnit& unit : kCheckUnits) out << unit.name << ": " << unit.verifies << "\n";
    return kCheckPassed;
  }
  if (given.libraries.empty()) throw UsageError("check: LIBRARY is required (or --list)");
  // One seed for every library, so that each plays the same random conversations.
  CheckOptions options = given;
  if (!options.seed) options.seed = std::random_device()();
  // Every library's options are resolved before any work: a usage error names no library's result.
  std::vector<ValidatorOptions> perLibrary;
  for (const std::string& path : options.libraries)
    perLibrary.push_back(ResolveCheckOptions(options, path));
  if (!options.childChannel.empty()) {
    if (options.libraries.size() != 1) throw UsageError("a child checks exactly one library");
    return RunCheckChild(options.childChannel, options.libraries.front(), perLibrary.front());
  }
  std::optional<OutputFile> junit;
  ClaimJunit(options.junit, junit);
  std::ostream& report = junit && junit->IsStandardOutput() ? err : out;
  std::optional<std::uint64_t> seed;
  if (options.stress > 0) seed = *options.seed;
  if (seed && !options.json) {
    report << "seed: " << *seed << " (--seed " << *seed
           << " plays the same random conversations)\n";
  }
  std::vector<CheckReport> reports;
  for (std::size_t i = 0; i < options.libraries.size(); ++i) {
    const std::string& path = options.libraries[i];
    if (!options.json) CheckReport::PrintHeading(report, path);
    // The same library and options, in this process or in a child of its own.
    reports.push_back(options.inProcess ? CheckInProcess(path, perLibrary[i])
                                        : CheckInChild(path, ChildArguments(perLibrary[i]),
                                                       options.timeoutSeconds, perLibrary[i].memory));
    const CheckReport& last = reports.back();
    if (!options.json) last.PrintRest(report, options.verbose);
    if (!last.error().empty()) err << "norvhost: " << Visible(last.error()) << "\n";
  }
  int passed = 0, failed = 0, skipped = 0;
  bool endedEarly = false;
  for (const CheckReport& r : reports) {
    passed += r.passed();
    failed += r.failed();
    skipped += r.skipped();
    endedEarly = endedEarly || !r.endedEarly().empty();
  }
  if (options.json) {
    report << ReportsToJson(reports, seed);
  } else {
    report << "total: " << passed << " passed, " << failed << " failed";
    if (skipped > 0) report << ", " << skipped << " skipped";
    report << "\n";
  }
  report.flush();
  const bool written = !junit || WriteJunit(*junit, reports, err);
  // A crash decides the exit code, whatever else failed.
  if (endedEarly) return kCheckCrashed;
  return failed == 0 && written ? kCheckPassed : kCheckFailed;
}

namespace {

// Pictures need libpng; say so before doing any work.
void RequirePng(const std::string& output) {
  if (!PngAvailable()) {
    throw ToolError("cannot write " + output + ": this norvhost was built without libpng");
  }
}

// The teapot as the render draws it: tessellated, placed by the joint, and set up for the camera,
// which looks at the middle of the teapot as it stands unmoved, so that the joint's motion shows.
struct Scene {
  std::vector<PatchPoints> patches;
  Mesh mesh;
  Camera camera;
  Image image;
  ScreenMesh screen;
};

// What --timings reports: the start, and the ends of tessellation, the picture buffer, the
// triangle set-up and the bands; and the processor time each thread spent on the sky, the
// rasterisation and the encoding, added up.
struct RenderTimes {
  Moment at[5];
  std::atomic<std::int64_t> sky{0}, raster{0}, encode{0};
};

Scene PlaceScene(ServerSet& servers, const JointTransform& placement, Size size,
                 const RenderOptions& options, RenderTimes& times) {
  Scene scene;
  times.at[0] = Moment::Now();
  scene.patches = CollectPatches(servers.teapot());
  scene.mesh = TessellatePatches(scene.patches, options.tess);
  const std::vector<Float3>& positions = scene.mesh.positions;
  Float3 low = positions.empty() ? Float3{} : positions[0], high = low;
  for (const Float3& p : positions) {
    low = {std::min(low.x, p.x), std::min(low.y, p.y), std::min(low.z, p.z)};
    high = {std::max(high.x, p.x), std::max(high.y, p.y), std::max(high.z, p.z)};
  }
  TransformMesh(scene.mesh, placement);
  times.at[1] = Moment::Now();
  scene.camera = MakeCamera(size.width, size.height, (low + high) * 0.5f, options.camera);
  scene.image = Image(size.width, size.height);
  times.at[2] = Moment::Now();
  scene.screen = PrepareMesh(scene.camera, scene.mesh, size.width, size.height);
  times.at[3] = Moment::Now();
  return scene;
}

Shading TeapotShading(const RenderOptions& options) {
  Shading shading;
  if (!options.teapotColour.empty()) {
    const std::array<double, 3> rgb = ParseTriple(options.teapotColour, 0, 1);
    shading.albedo = {static_cast<float>(rgb[0]), static_cast<float>(rgb[1]),
                      static_cast<float>(rgb[2])};
  }
  return shading;
}

// Draws the sky and the teapot band by band on every thread, which only read the servers'
// objects, and encodes each band as soon as it is drawn, by the calling thread between bands of
// its own.
void DrawScene(Scene& scene, SkyObject sky, const Shading& shading, int threads, int pngLevel,
               OutputFile& picture, RenderTimes& times) {
  Image& image = scene.image;
  PngWriter png(picture, image.width, image.height, pngLevel);
  DrawThenFinishInOrder(
      threads, BandCount(image.height),
      [&](int band) {
        const int top = BandTop(band), bottom = BandBottom(band, image.height);
        AddTime(times.sky, [&] { FillSkyRows(image, scene.camera, sky, top, bottom); });
        AddTime(times.raster,
                [&] { DrawMeshBand(image, scene.camera, scene.screen, shading, band); });
      },
      [&](int band) {
        AddTime(times.encode,
                [&] { png.WriteRows(image, BandTop(band), BandBottom(band, image.height)); });
      });
  AddTime(times.encode, [&] { png.Finish(); });
  times.at[4] = Moment::Now();
}

// Prints what the render took, and draws the same sky with plain single-precision code on one
// thread: the baseline that skyfill's processor time is measured against.
void PrintTimings(std::ostream& out, const Scene& scene, const RenderTimes& times, int threads,
                  int pngLevel, const BackgroundParameters& sky) {
  const Image& image = scene.image;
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
  const Moment* at = times.at;
  std::snprintf(text, sizeof text, "  (%zu patches, %zu triangles)\n", scene.patches.size(),
                scene.mesh.triangles.size());
  out << TimingLine("tessellation", at[0], at[1]) << text;
  out << TimingLine("picture buffer", at[1], at[2]) << "\n";
  std::snprintf(text, sizeof text, "  (%zu on the screen)\n", scene.screen.triangles.size());
  out << TimingLine("triangle set-up", at[2], at[3]) << text;
  std::snprintf(text, sizeof text, "     (%d directions)\n", image.width * image.height);
  out << TimingLine("sky (skyfill)", times.sky) << text;
  out << TimingLine("rasterisation", times.raster) << "\n";
  std::snprintf(text, sizeof text, "     (level %d)\n", pngLevel);
  out << TimingLine("png encoding", times.encode) << text;
  out << TimingLine("bands", at[3], at[4]) << "  (the three above, band by band)\n";
  out << TimingLine("render", at[0], at[4]) << "\n";
  std::snprintf(text, sizeof text, "  (one thread; skyfill / float = %.2f)\n",
                plain > 0 ? skyfill / plain : 0.0);
  out << TimingLine("sky (plain float)", floatStart, floatEnd) << text;
}

}  // namespace

int RunRender(const RenderOptions& options, std::ostream& out, std::ostream& err) {
  RequirePng(options.output);
  const Size size = ParseSize(options.size);
  const int threads = ThreadCount(options.threads);
  const Shading shading = TeapotShading(options);
  // Every file the render writes is claimed before any work.
  OutputFile picture(options.output);
  std::optional<OutputFile> objFile;
  if (!options.obj.empty()) objFile.emplace(options.obj);
  std::ostream& report =
      picture.IsStandardOutput() || (objFile && objFile->IsStandardOutput()) ? err : out;

  ServerSet servers(options.paths, {"skyfill", "hinge", "kettle"});
  ApplySky(servers.sky(), options.sky);
  const JointTransform placement =
      JointAt(servers.joint(), ParseAxis(options.axis), ToRaw(options.pitch, "--pitch"),
              ToRaw(options.turns, "--turns"));
  RenderTimes times;
  Scene scene = PlaceScene(servers, placement, size, options, times);
  DrawScene(scene, servers.sky(), shading, threads, options.pngLevel, picture, times);
  // Both files are complete before either replaces its target.
  if (objFile) WriteObj(*objFile, scene.mesh);
  picture.Commit();
  if (objFile) objFile->Commit();

  report << "wrote " << options.output << " (" << size.width << "x" << size.height << ", "
         << scene.mesh.triangles.size() << " triangles)\n";
  if (objFile) {
    report << "wrote " << options.obj << " (" << scene.mesh.positions.size() << " vertices, "
           << scene.mesh.triangles.size() << " faces)\n";
  }
  if (options.timings) {
    PrintTimings(report, scene, times, threads, options.pngLevel, *servers.sky().Parameters());
  }
  return 0;
}

int RunPanorama(const PanoramaOptions& options, std::ostream& out, std::ostream& err) {
  RequirePng(options.output);
  const Size size = ParseSize(options.size);
  const int threads = ThreadCount(options.threads);
  OutputFile picture(options.output);
  std::ostream& report = picture.IsStandardOutput() ? err : out;
  ServerSet servers(options.paths, {"skyfill"});
  ApplySky(servers.sky(), options.sky);
  Image image(size.width, size.height);
  {
    PngWriter png(picture, size.width, size.height, options.pngLevel);
    const SkyObject sky = servers.sky();
    DrawThenFinishInOrder(
        threads, BandCount(size.height),
        [&](int band) {
          FillPanoramaRows(image, sky, BandTop(band), BandBottom(band, size.height));
        },
        [&](int band) { png.WriteRows(image, BandTop(band), BandBottom(band, size.height)); });
    png.Finish();
  }
  picture.Commit();
  report << "wrote " << options.output << " (" << size.width << "x" << size.height << ")\n";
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

// Appends ",DECIMAL,0xRAW" for each of the transform's twelve values.
void CsvValues(std::string& row, const JointTransform& t) {
  const FixedValue translation[3] = {t.translation.x, t.translation.y, t.translation.z};
  for (int i = 0; i < 12; ++i) {
    const FixedValue raw = i < 9 ? t.matrix[i] : translation[i - 9];
    char cell[48];
    std::snprintf(cell, sizeof cell, ",%.6f,0x%08" PRIX32, FromRaw(raw),
                  static_cast<std::uint32_t>(raw));
    row += cell;
  }
}

std::string CsvHeader() {
  std::string header = "value,value_raw";
  for (const char* prefix : {"", "d"}) {
    for (int i = 0; i < 12; ++i) {
      const std::string name =
          i < 9 ? std::string(prefix) + "m" + std::to_string(i / 3) + std::to_string(i % 3)
                : std::string(prefix) + "t" + "xyz"[i - 9];
      header += "," + name + "," + name + "_raw";
    }
  }
  return header + "\n";
}

}  // namespace

int RunJoint(const JointOptions& options, std::ostream& out, std::ostream& err) {
  const std::int32_t axis = ParseAxis(options.axis);
  const FixedValue pitch = ToRaw(options.pitch, "--pitch");
  std::optional<OutputFile> csv;
  if (!options.csv.empty()) csv.emplace(options.csv);
  std::ostream& table = csv && csv->IsStandardOutput() ? err : out;
  ServerSet servers(options.paths, {"hinge"});
  if (csv) csv->Write(CsvHeader());
  table << "axis "
        << "xyz"[axis - 1] << ", pitch " << Cell(pitch) << "\n";
  for (int step = 0; step <= options.steps; ++step) {
    const double v = options.from + (options.to - options.from) * step / options.steps;
    const FixedValue value = ToRaw(v, "the joint value");
    JointTransform derivative{};
    const JointTransform transform = JointAt(servers.joint(), axis, pitch, value, &derivative);
    table << "value " << Cell(value) << "\n";
    PrintRecord(table, "M ", "t ", transform);
    PrintRecord(table, "dM", "dt", derivative);
    if (csv) {
      char cell[48];
      std::snprintf(cell, sizeof cell, "%.6f,0x%08" PRIX32, FromRaw(value),
                    static_cast<std::uint32_t>(value));
      std::string row = cell;
      CsvValues(row, transform);
      CsvValues(row, derivative);
      csv->Write(row + "\n");
    }
  }
  if (csv) csv->Commit();
  return 0;
}

}  // namespace norv::tool
