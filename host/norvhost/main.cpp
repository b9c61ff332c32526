// norvhost: the development host. It loads the servers through their three exports as any host
// does, validates them (check/) and draws with them (draw/); common/ holds what both use. Main
// makes the command line, runs the one command given and maps its errors to the exit codes.
#include <CLI/CLI.hpp>

#include <exception>
#include <iostream>
#include <string>

#include "host/norvhost/build_info.h"
#include "host/norvhost/check/check_command.h"
#include "host/norvhost/common/output_file.h"
#include "host/norvhost/common/tool_error.h"
#include "host/norvhost/draw/joint_command.h"
#include "host/norvhost/draw/render_command.h"
#include "host/norvhost/draw/sky_command.h"

namespace norv::tool {
namespace {

// The line for a usage error CLI11 found. A library whose name begins with '-' reads as an option:
// the library is then missing, or the option unknown, and the line says how to name it.
std::string UsageErrorLine(const CLI::Error& e) {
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
  app.failure_message([](const CLI::App*, const CLI::Error& e) { return UsageErrorLine(e); });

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
    // --help and --version end here too, with CLI11's code 0.
    return app.exit(e) == 0 ? kExitSuccess : kExitUsage;
  }
  try {
    if (checkCommand->parsed()) return RunCheck(check, std::cout, std::cerr);
    if (renderCommand->parsed()) return RunRender(render, std::cout, std::cerr);
    if (skyCommand->parsed()) return RunPanorama(panorama, std::cout, std::cerr);
    if (jointCommand->parsed()) return RunJoint(joint, std::cout, std::cerr);
  } catch (const UsageError& e) {
    std::cerr << "norvhost: " << e.what() << "\n";
    return kExitUsage;
  } catch (const std::exception& e) {
    std::cerr << "norvhost: " << e.what() << "\n";
    return kExitFailure;
  }
  return kExitUsage;
}

}  // namespace
}  // namespace norv::tool

int main(int argc, char** argv) { return norv::tool::Main(argc, argv); }
