// The subcommands of norvhost. Each answers the process's exit code; errors are thrown as ToolError
// with a one-line message.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "host/norvhost/scene.h"
#include "host/norvhost/servers.h"
#include "host/norvhost/validator.h"

namespace norv::tool {

// Random conversations per library unless told otherwise: about a millisecond of processor time on
// each shipped server, and a new seed on every run, so that repeated runs cover more.
inline constexpr int kDefaultStress = 100;

struct CheckOptions {
  std::vector<std::string> libraries;
  bool json = false;
  bool verbose = false;  // every check in the text form, not only the failed ones
  std::string classId, primaryIid;  // empty: not stated
  std::optional<int> classCode;

  int threads = kDefaultCheckThreads;  // 0: no thread checks
  int stress = kDefaultStress;         // random conversations per library
  std::optional<std::uint64_t> seed;   // not stated: a new one for each run, printed
  MemoryLimits memory;
};

// Changes to the background's parameter block; each one left empty keeps the default.
struct SkyOptions {
  std::optional<double> azimuth, sunDiameter;
  std::string sunColour, zenith, sunward, away, ground;  // "R,G,B", 1.0 = full
};

struct RenderOptions {
  std::string size = "1280x720";
  std::string output = "scene.png";
  std::string obj;
  int tess = 16;
  double turns = 0.0;
  std::string axis = "z";
  double pitch = 1.0;
  CameraPlacement camera;
  std::string teapotColour;
  SkyOptions sky;
  bool timings = false;
  int threads = 0;  // 0: one per processor the machine runs at once
  int pngLevel = kDefaultPngLevel;
  ServerSet::Paths paths;
};

struct PanoramaOptions {
  std::string size = "1024x512";
  std::string output = "sky.png";
  int threads = 0;
  int pngLevel = kDefaultPngLevel;
  SkyOptions sky;
  ServerSet::Paths paths;
};

struct JointOptions {
  double from = 0.0, to = 1.0;
  int steps = 8;
  std::string axis = "z";
  double pitch = 1.0;
  std::string csv;
  ServerSet::Paths paths;
};

int RunCheck(const CheckOptions& options, std::ostream& out, std::ostream& err);
int RunRender(const RenderOptions& options, std::ostream& out);
int RunPanorama(const PanoramaOptions& options, std::ostream& out);
int RunJoint(const JointOptions& options, std::ostream& out);

// Argument parsing shared by the commands; each throws ToolError on malformed text.
struct Size {
  int width, height;
};
Size ParseSize(const std::string& text);          // "1280x720", each 1 to 16384
std::int32_t ParseAxis(const std::string& text);  // x, y, z or 1, 2, 3
std::array<double, 3> ParseTriple(const std::string& what, const std::string& text);  // "R,G,B"

}  // namespace norv::tool
