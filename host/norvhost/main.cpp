// norvhost: the development host. It loads the servers through their three exports as any host
// does, validates them, and draws with them.
#include <CLI/CLI.hpp>

#include <iostream>

#include "host/norvhost/build_info.h"
#include "host/norvhost/commands.h"
#include "host/norvhost/tool_error.h"

namespace norv::tool {
namespace {

void AddServerPaths(CLI::App& command, ServerSet::Paths& paths, bool sky, bool joint, bool teapot) {
  if (sky) command.add_option("--skyfill", paths.skyfill, "Path of the skyfill server library");
  if (joint) command.add_option("--hinge", paths.hinge, "Path of the hinge server library");
  if (teapot) command.add_option("--kettle", paths.kettle, "Path of the kettle server library");
}

void AddSkyOptions(CLI::App& command, SkyOptions& sky) {
  command.add_option("--azimuth", sky.azimuth,
                     "Sun azimuth in degrees: 0 towards +y, 90 towards -x (default 180)");
  command.add_option("--sun-diameter", sky.sunDiameter,
                     "Sun disc diameter in degrees (default 0.5)");
  command.add_option("--sun-colour", sky.sunColour, "Colour inside the sun disc, R,G,B (1 = full)");
  command.add_option("--zenith", sky.zenith, "Sky colour straight up, R,G,B");
  command.add_option("--sunward", sky.sunward, "Sky colour towards the sun, R,G,B");
  command.add_option("--away", sky.away, "Sky colour away from the sun, R,G,B");
  command.add_option("--ground", sky.ground, "Colour below the horizon, R,G,B");
}

void AddPictureOptions(CLI::App& command, int& threads, int& pngLevel) {
  command.add_option("--threads", threads,
                     "Threads that draw the picture (default 0: one per processor); the picture "
                     "is the same for any number")
      ->capture_default_str();
  command.add_option("--png-level", pngLevel,
                     "PNG compression level, 0 (none) to 9 (smallest file, slowest)")
      ->capture_default_str();
}

int Main(int argc, char** argv) {
  CLI::App app{
      "norvhost: the norv development host: validates server libraries and draws with them"};
  // Options are --name alone on every system: on Windows CLI11 would otherwise take /name as an
  // option too, and a path such as Wine's /work/... would be lost. Subcommands inherit the setting.
  app.allow_windows_style_options(false);
  app.require_subcommand(1);
  app.set_version_flag("-V,--version", std::string("norvhost ") + kVersion,
                       "Print the version of norvhost and exit");
  app.failure_message([](const CLI::App*, const CLI::Error& e) {
    return std::string("norvhost: ") + e.what() + " (see --help)\n";
  });

  CheckOptions check;
  CLI::App* checkCommand = app.add_subcommand(
      "check",
      "Validate server libraries: a whole host conversation, then the class's own answers");
  checkCommand->add_option("LIBRARY", check.libraries, "Server libraries to check")->required();
  checkCommand->add_flag("--json", check.json, "Print the results as JSON");
  checkCommand->add_flag("--verbose", check.verbose,
                         "Print every check, not only the failed ones and the summaries");
  checkCommand->add_option("--class", check.classId,
                           "Class identifier of a server the tool does not recognise, "
                           "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}");
  checkCommand->add_option("--interface", check.primaryIid,
                           "Primary interface identifier of that class");
  checkCommand->add_option("--class-code", check.classCode, "Class code that class must answer");
  checkCommand
      ->add_option("--threads", check.threads,
                   "Threads that share one factory and object in the thread checks (0: none)")
      ->capture_default_str();
  checkCommand
      ->add_option("--stress", check.stress, "Random host conversations per library (0: none)")
      ->capture_default_str();
  checkCommand->add_option("--seed", check.seed,
                           "Seed of the random conversations (default: a new one, printed)");
  checkCommand
      ->add_option("--max-block", check.memory.maxBlock,
                   "Largest block a server may ask for, bytes (KiB, MiB, GiB accepted); a larger "
                   "request is refused and fails the check")
      ->transform(CLI::AsSizeValue(false))
      ->capture_default_str();
  checkCommand
      ->add_option("--max-total", check.memory.maxTotal,
                   "Most bytes a server may hold at once (KiB, MiB, GiB accepted)")
      ->transform(CLI::AsSizeValue(false))
      ->capture_default_str();

  RenderOptions render;
  CLI::App* renderCommand = app.add_subcommand(
      "render", "Draw the teapot, placed by the joint, in front of the background, to a PNG file");
  renderCommand->add_option("--size", render.size, "Picture size WIDTHxHEIGHT")
      ->capture_default_str();
  renderCommand->add_option("-o,--output", render.output, "PNG file to write")
      ->capture_default_str();
  renderCommand->add_option("--obj", render.obj,
                            "Also write the placed teapot as a Wavefront OBJ file");
  renderCommand->add_option("--tess", render.tess, "Segments per patch side")
      ->capture_default_str();
  renderCommand->add_option("--turns", render.turns, "Joint value in turns")->capture_default_str();
  renderCommand->add_option("--axis", render.axis, "Joint axis: x, y or z")->capture_default_str();
  renderCommand->add_option("--pitch", render.pitch, "Joint move along the axis per turn")
      ->capture_default_str();
  renderCommand
      ->add_option("--camera-distance", render.camera.distance, "Camera distance from the teapot")
      ->capture_default_str();
  renderCommand
      ->add_option("--elevation", render.camera.elevation,
                   "Camera height above the horizon, degrees")
      ->capture_default_str();
  renderCommand
      ->add_option("--yaw", render.camera.yaw,
                   "Direction the camera looks in, degrees, as the sun azimuth")
      ->capture_default_str();
  renderCommand->add_option("--fov", render.camera.fov, "Vertical field of view, degrees")
      ->capture_default_str();
  renderCommand->add_option("--teapot-colour", render.teapotColour, "Teapot colour R,G,B (0 to 1)");
  renderCommand->add_flag("--timings", render.timings,
                          "Print the processor and wall-clock time of each part, and of a plain "
                          "float sky for comparison");
  AddPictureOptions(*renderCommand, render.threads, render.pngLevel);
  AddSkyOptions(*renderCommand, render.sky);
  AddServerPaths(*renderCommand, render.paths, true, true, true);

  PanoramaOptions panorama;
  CLI::App* skyCommand = app.add_subcommand(
      "sky", "Draw the background alone as a panorama: azimuth across, elevation down");
  skyCommand->add_option("--size", panorama.size, "Picture size WIDTHxHEIGHT")
      ->capture_default_str();
  skyCommand->add_option("-o,--output", panorama.output, "PNG file to write")
      ->capture_default_str();
  AddPictureOptions(*skyCommand, panorama.threads, panorama.pngLevel);
  AddSkyOptions(*skyCommand, panorama.sky);
  AddServerPaths(*skyCommand, panorama.paths, true, false, false);

  JointOptions joint;
  CLI::App* jointCommand = app.add_subcommand(
      "joint", "Print the joint's transform and derivative over a range of joint values");
  jointCommand->add_option("--from", joint.from, "First joint value, turns")->capture_default_str();
  jointCommand->add_option("--to", joint.to, "Last joint value, turns")->capture_default_str();
  jointCommand->add_option("--steps", joint.steps, "Number of intervals between them")
      ->capture_default_str();
  jointCommand->add_option("--axis", joint.axis, "Joint axis: x, y or z")->capture_default_str();
  jointCommand->add_option("--pitch", joint.pitch, "Move along the axis per turn")
      ->capture_default_str();
  jointCommand->add_option("--csv", joint.csv, "Also write the table as a CSV file");
  AddServerPaths(*jointCommand, joint.paths, false, true, false);

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    const int code = app.exit(e);
    return code == 0 ? 0 : 2;
  }
  try {
    if (checkCommand->parsed()) return RunCheck(check, std::cout, std::cerr);
    if (renderCommand->parsed()) return RunRender(render, std::cout);
    if (skyCommand->parsed()) return RunPanorama(panorama, std::cout);
    if (jointCommand->parsed()) return RunJoint(joint, std::cout);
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
