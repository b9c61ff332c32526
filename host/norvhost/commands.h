// The subcommands of norvhost. Each answers the process's exit code; errors are thrown as ToolError
// with a one-line message. The options come checked by the command line's validators (main.cpp):
// the commands only convert them.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "host/norvhost/draw/scene.h"
#include "host/norvhost/draw/server_set.h"
#include "host/norvhost/check/validator.h"

namespace norv::tool {

// Long enough that no sound server on a slow emulator meets it (the three servers take well under
// a second each), short enough that a hanging library does not stall a CI job for long.
inline constexpr int kDefaultCheckTimeout = 30;
// Random conversations per library unless told otherwise: about a millisecond of processor time on
// each shipped server, and a new seed on every run, so that repeated runs cover more.
inline constexpr int kDefaultStress = 100;

struct CheckOptions {
  std::vector<std::string> libraries;
  bool json = false;
  bool verbose = false;  // every check in the text form, not only the failed ones
  // The class and the server description of each library, each "VALUE" for every library or
  // "LIB=VALUE" for the one named LIB (as given, by file name, or by file name without extension).
  std::vector<std::string> classIds, descriptions;
  std::string primaryIid;               // empty: not stated
  std::vector<std::string> only, skip;  // patterns choosing the units of checks played
  bool list = false;                    // print the units of checks and what each verifies
  std::optional<int> classCode;
  std::string junit;       // a JUnit XML file to write as well; empty: none
  bool inProcess = false;  // every library in this process, as a debugger wants it
  int timeoutSeconds = kDefaultCheckTimeout;  // per library, in a child process
  std::string childChannel;                   // set in a child: the one library's message channel

  int threads = kDefaultCheckThreads;  // 0: no thread checks
  int stress = kDefaultStress;         // random conversations per library
  std::optional<std::uint64_t> seed;   // not stated: a new one for each run, printed
  MemoryLimits memory;
};

// Exit codes of `norvhost check`, whatever the libraries do: a crash or time-out wins over a
// failed check.
inline constexpr int kCheckPassed = 0;
inline constexpr int kCheckFailed = 1;
inline constexpr int kUsageError = 2;
inline constexpr int kCheckCrashed = 3;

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

// Each prints its report on `out`, or on `err` when one of its output files is standard output.
int RunCheck(const CheckOptions& options, std::ostream& out, std::ostream& err);
int RunRender(const RenderOptions& options, std::ostream& out, std::ostream& err);
int RunPanorama(const PanoramaOptions& options, std::ostream& out, std::ostream& err);
int RunJoint(const JointOptions& options, std::ostream& out, std::ostream& err);

// Argument parsing shared by the commands and their options' validators. Each throws ToolError
// on malformed text, with a message that follows the option's name ("--size: expected ...").
struct Size {
  int width, height;
};
Size ParseSize(const std::string& text);          // "1280x720", each 1 to 16384
std::int32_t ParseAxis(const std::string& text);  // x, y, z or 1, 2, 3
// "R,G,B", each number from `low` to `high`.
std::array<double, 3> ParseTriple(const std::string& text, double low, double high);

}  // namespace norv::tool
