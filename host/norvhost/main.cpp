// norvhost: the development host. It loads the servers through their three exports as any host
// does, validates them, and draws with them.
#include <CLI/CLI.hpp>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <system_error>
#include <vector>

#include "host/norvhost/build_info.h"
#include "host/norvhost/check/check_command.h"
#include "host/norvhost/commands.h"
#include "host/norvhost/common/output_file.h"
#include "host/norvhost/draw/raw_fixed.h"
#include "host/norvhost/common/tool_error.h"

namespace norv::tool {
namespace {

// Validators check every option's text before any work. CLI11 puts the option's name before the
// message ("--tess: must be ..."), and the usage error ends the run with exit code 2.

std::string RangeText(double low, double high) {
  char text[64];
  std::snprintf(text, sizeof text, "from %g to %g", low, high);
  return text;
}

// A decimal number from `low` to `high`.
CLI::Validator Number(double low, double high) {
  const std::string range = RangeText(low, high);
  return CLI::Validator(
      [low, high, range](std::string& text) -> std::string {
        char* end = nullptr;
        const double value = std::strtod(text.c_str(), &end);
        if (end != text.c_str() && *end == '\0' && std::isfinite(value) && value >= low &&
            value <= high) {
          return {};
        }
        return "must be a number " + range + ", not '" + text + "'";
      },
      range);
}

// Any value a 16.16 number holds.
CLI::Validator FixedNumber() { return Number(-kLargestFixed, kLargestFixed); }

// A whole number from `low` to `high`.
CLI::Validator WholeNumber(int low, int high) {
  const std::string range = RangeText(low, high);
  return CLI::Validator(
      [low, high, range](std::string& text) -> std::string {
        int value = 0;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
        if (error == std::errc() && end == text.data() + text.size() && value >= low &&
            value <= high) {
          return {};
        }
        return "must be a whole number " + range + ", not '" + text + "'";
      },
      range);
}

// Text one of the commands' parsers accepts; the message is the parser's.
template <class Parse>
CLI::Validator Parsed(Parse parse, std::string description) {
  return CLI::Validator(
      [parse](std::string& text) -> std::string {
        try {
          parse(text);
        } catch (const ToolError& error) {
          return error.what();
        }
        return {};
      },
      std::move(description));
}

const CLI::Validator kSize = Parsed(ParseSize, "WIDTHxHEIGHT");
const CLI::Validator kAxis = Parsed(ParseAxis, "x|y|z");
const CLI::Validator kColour = Parsed(
    [](const std::string& text) { ParseTriple(text, -kLargestFixed, kLargestFixed); }, "R,G,B");
const CLI::Validator kUnitColour =
    Parsed([](const std::string& text) { ParseTriple(text, 0, 1); }, "R,G,B");

// How the commands that write files treat them, for their --help.
constexpr const char* kOutputFooter =
    "Output files: each is written beside its target as a temporary file and put in the target's "
    "place only when complete; after a failure, an interruption or a crash the target is as it "
    "was. A replaced file keeps its mode (and, for root, its owner). '-' is standard output; a "
    "stream is written in place, never replaced: /dev/stdout, /dev/fd/N, a character device, a "
    "FIFO, a socket. A symbolic link is written through, also to a file not yet there. A directory "
    "or a block device is refused, and so are two outputs that are one file or stream, or an "
    "output that is a library the command loads. When an output is standard output, what the "
    "command prints goes to standard error.\n";

// Refuses, as a usage error before any work, outputs that are one file or stream, and an output
// that is a library the command loads. Empty paths (an option not given) are left out.
void RequireApart(const std::vector<NamedPath>& outputs, const std::vector<NamedPath>& libraries) {
  std::vector<NamedPath> given;
  for (const NamedPath& output : outputs) {
    if (!output.path.empty()) given.push_back(output);
  }
  if (const std::optional<PathConflict> conflict = FindConflict(given, libraries)) {
    throw CLI::ValidationError(conflict->option, conflict->message);
  }
}

// The server library a command loads as --NAME: the one given, else the one it would find.
NamedPath Server(const std::string& name, const std::string& given) {
  try {
    return {"--" + name, LocateServer(name, given)};
  } catch (const ToolError&) {
    return {"--" + name, {}};  // found nowhere: the load says so
  }
}

void AddServerPaths(CLI::App& command, ServerSet::Paths& paths, bool sky, bool joint, bool teapot) {
  if (sky) {
    command.add_option("--skyfill", paths.skyfill, "Path of the skyfill server library");
    command.add_option("--skyfill-class", paths.skyfillClass,
                       "Class that library serves, when not GradientBackground: any class whose "
                       "primary interface is IGradientBackground, "
                       "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}");
  }
  if (joint) command.add_option("--hinge", paths.hinge, "Path of the hinge server library");
  if (teapot) command.add_option("--kettle", paths.kettle, "Path of the kettle server library");
}

void AddSkyOptions(CLI::App& command, SkyOptions& sky) {
  command
      .add_option("--azimuth", sky.azimuth,
                  "Sun azimuth in degrees: 0 towards +y, 90 towards -x (default 180)")
      ->check(FixedNumber());
  command
      .add_option("--sun-diameter", sky.sunDiameter, "Sun disc diameter in degrees (default 0.5)")
      ->check(FixedNumber());
  command.add_option("--sun-colour", sky.sunColour, "Colour inside the sun disc, R,G,B (1 = full)")
      ->check(kColour);
  command.add_option("--zenith", sky.zenith, "Sky colour straight up, R,G,B")->check(kColour);
  command.add_option("--sunward", sky.sunward, "Sky colour towards the sun, R,G,B")->check(kColour);
  command.add_option("--away", sky.away, "Sky colour away from the sun, R,G,B")->check(kColour);
  command.add_option("--ground", sky.ground, "Colour below the horizon, R,G,B")->check(kColour);
}

// The picture a command writes: its size and its PNG file, and how output files are written.
void AddPictureFile(CLI::App& command, std::string& size, std::string& output) {
  command.footer(kOutputFooter);
  command.add_option("--size", size, "Picture size WIDTHxHEIGHT")
      ->capture_default_str()
      ->check(kSize);
  command.add_option("-o,--output", output, "PNG file to write")->capture_default_str();
}

void AddPictureOptions(CLI::App& command, int& threads, int& pngLevel) {
  command
      .add_option("--threads", threads,
                  "Threads that draw the picture (default 0: one per processor); the picture "
                  "is the same for any number")
      ->capture_default_str()
      ->check(WholeNumber(0, 1024));
  command
      .add_option("--png-level", pngLevel,
                  "PNG compression level, 0 (none) to 9 (smallest file, slowest)")
      ->capture_default_str()
      ->check(WholeNumber(0, 9));
}

// `check`: what a library is checked with, and how the results are reported.
// `render`: the scene, the camera, the picture and the sky.
CLI::App* AddRenderCommand(CLI::App& app, RenderOptions& render) {
  CLI::App* command = app.add_subcommand(
      "render", "Draw the teapot, placed by the joint, in front of the background, to a PNG file");
  AddPictureFile(*command, render.size, render.output);
  command->add_option("--obj", render.obj,
                      "Also write the placed teapot as a Wavefront OBJ file (not the -o file)");
  command->add_option("--tess", render.tess, "Segments per patch side")
      ->capture_default_str()
      ->check(WholeNumber(1, 64));
  command->add_option("--turns", render.turns, "Joint value in turns")
      ->capture_default_str()
      ->check(FixedNumber());
  command->add_option("--axis", render.axis, "Joint axis: x, y or z")
      ->capture_default_str()
      ->check(kAxis);
  command->add_option("--pitch", render.pitch, "Joint move along the axis per turn")
      ->capture_default_str()
      ->check(FixedNumber());
  command
      ->add_option("--camera-distance", render.camera.distance, "Camera distance from the teapot")
      ->capture_default_str()
      ->check(Number(0.1, 10000));
  command
      ->add_option("--elevation", render.camera.elevation,
                   "Camera height above the horizon, degrees")
      ->capture_default_str()
      ->check(Number(-89, 89));
  command
      ->add_option("--yaw", render.camera.yaw,
                   "Direction the camera looks in, degrees, as the sun azimuth")
      ->capture_default_str()
      ->check(Number(-36000, 36000));
  command->add_option("--fov", render.camera.fov, "Vertical field of view, degrees")
      ->capture_default_str()
      ->check(Number(1, 170));
  command->add_option("--teapot-colour", render.teapotColour, "Teapot colour R,G,B (0 to 1)")
      ->check(kUnitColour);
  command->add_flag("--timings", render.timings,
                    "Print the processor and wall-clock time of each part, and of a plain "
                    "float sky for comparison");
  AddPictureOptions(*command, render.threads, render.pngLevel);
  AddSkyOptions(*command, render.sky);
  AddServerPaths(*command, render.paths, true, true, true);
  command->parse_complete_callback([&render] {
    RequireApart({{"-o", render.output}, {"--obj", render.obj}},
                 {Server("skyfill", render.paths.skyfill), Server("hinge", render.paths.hinge),
                  Server("kettle", render.paths.kettle)});
  });
  return command;
}

// `sky`: the panorama of the background alone.
CLI::App* AddSkyCommand(CLI::App& app, PanoramaOptions& panorama) {
  CLI::App* command = app.add_subcommand(
      "sky", "Draw the background alone as a panorama: azimuth across, elevation down");
  AddPictureFile(*command, panorama.size, panorama.output);
  AddPictureOptions(*command, panorama.threads, panorama.pngLevel);
  AddSkyOptions(*command, panorama.sky);
  AddServerPaths(*command, panorama.paths, true, false, false);
  command->parse_complete_callback([&panorama] {
    RequireApart({{"-o", panorama.output}}, {Server("skyfill", panorama.paths.skyfill)});
  });
  return command;
}

// `joint`: the range of joint values and the table file.
CLI::App* AddJointCommand(CLI::App& app, JointOptions& joint) {
  CLI::App* command = app.add_subcommand(
      "joint", "Print the joint's transform and derivative over a range of joint values");
  command->footer(kOutputFooter);
  command->add_option("--from", joint.from, "First joint value, turns")
      ->capture_default_str()
      ->check(FixedNumber());
  command->add_option("--to", joint.to, "Last joint value, turns")
      ->capture_default_str()
      ->check(FixedNumber());
  command->add_option("--steps", joint.steps, "Number of intervals between them")
      ->capture_default_str()
      ->check(WholeNumber(1, 100000));
  command->add_option("--axis", joint.axis, "Joint axis: x, y or z")
      ->capture_default_str()
      ->check(kAxis);
  command->add_option("--pitch", joint.pitch, "Move along the axis per turn")
      ->capture_default_str()
      ->check(FixedNumber());
  command->add_option("--csv", joint.csv, "Also write the table as a CSV file");
  AddServerPaths(*command, joint.paths, false, true, false);
  command->parse_complete_callback([&joint] {
    RequireApart({{"--csv", joint.csv}}, {Server("hinge", joint.paths.hinge)});
  });
  return command;
}

int Main(int argc, char** argv) {
  ReserveStandardStreams();
  CLI::App app{
      "norvhost: the norv development host: validates server libraries and draws with them"};
  // Options are --name alone on every system: on Windows CLI11 would otherwise take /name as an
  // option too, and a path such as Wine's /work/... would be lost. Subcommands inherit the setting.
  app.allow_windows_style_options(false);
  app.require_subcommand(1);
  app.set_version_flag("-V,--version", std::string("norvhost ") + kVersion,
                       "Print the version of norvhost and exit");
  app.failure_message([](const CLI::App*, const CLI::Error& e) {
    // A library whose name begins with '-' reads as an option: the library is then missing, or
    // the option unknown.
    const std::string what = e.what();
    const std::size_t extra = what.find(": -");
    const bool dashName = (dynamic_cast<const CLI::RequiredError*>(&e) != nullptr &&
                           what.find("LIBRARY") != std::string::npos) ||
                          (dynamic_cast<const CLI::ExtrasError*>(&e) != nullptr &&
                           extra != std::string::npos && what.compare(extra, 4, ": --") != 0);
    return "norvhost: " + what +
           (dashName
                ? " (a file whose name begins with '-' goes after '--' or as ./NAME; see --help)\n"
                : " (see --help)\n");
  });

  CheckOptions check;
  CLI::App* const checkCommand = AddCheckCommand(app, check);
  RenderOptions render;
  CLI::App* const renderCommand = AddRenderCommand(app, render);
  PanoramaOptions panorama;
  CLI::App* const skyCommand = AddSkyCommand(app, panorama);
  JointOptions joint;
  CLI::App* const jointCommand = AddJointCommand(app, joint);

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    const int code = app.exit(e);
    return code == 0 ? 0 : 2;
  }
  try {
    if (checkCommand->parsed()) return RunCheck(check, std::cout, std::cerr);
    if (renderCommand->parsed()) return RunRender(render, std::cout, std::cerr);
    if (skyCommand->parsed()) return RunPanorama(panorama, std::cout, std::cerr);
    if (jointCommand->parsed()) return RunJoint(joint, std::cout, std::cerr);
  } catch (const UsageError& e) {
    std::cerr << "norvhost: " << e.what() << "\n";
    return 2;
  } catch (const ToolError& e) {
    std::cerr << "norvhost: " << e.what() << "\n";
    return 1;
  } catch (const std::exception& e) {
    std::cerr << "norvhost: " << e.what() << "\n";
    return 1;
  }
  return 2;
}

}  // namespace
}  // namespace norv::tool

int main(int argc, char** argv) { return norv::tool::Main(argc, argv); }
