/*
 * Builds the command and runs it: the options are checked while parsing, then the picture is drawn
 * and encoded band by band. For each band one step fills its rows of the shared image and another
 * passes the same rows to the PNG writer. The sky's parameters are applied before that starts,
 * because the drawing only reads the object. The file is committed last, after the PNG is
 * finished.
 */
#include "host/norvhost/draw/sky_command.h"

#include <CLI/CLI.hpp>

#include <string>
#include <vector>

#include "host/norvhost/common/command_line.h"
#include "host/norvhost/common/option_values.h"
#include "host/norvhost/common/tool_error.h"
#include "host/norvhost/draw/parallel.h"
#include "host/norvhost/draw/scene.h"
#include "host/norvhost/draw/server_options.h"

namespace norv::tool {

namespace {

const std::vector<std::string> kServers = {"skyfill"};

}  // namespace

CLI::App* AddSkyCommand(CLI::App& app, PanoramaOptions& panorama) {
  CLI::App* command = app.add_subcommand(
      "sky", "Draw the background alone as a panorama: azimuth across, elevation down");
  AddPictureFile(*command, panorama.picture);
  AddPictureOptions(*command, panorama.picture);
  AddServerPaths(*command, panorama.paths, kServers);
  // Runs once the subcommand's arguments are parsed, when the paths are filled in. It holds
  // `panorama` by reference, so the caller must keep that object alive until then.
  command->parse_complete_callback([&panorama] {
    RequireApart({{"-o", panorama.picture.output}}, ServerLibraries(panorama.paths, kServers));
  });
  return command;
}

int RunPanorama(const PanoramaOptions& options, std::ostream& out, std::ostream& err) {
  const PictureOptions& picture = options.picture;
  const PictureSetup setup = SetUpPicture(picture);
  const Size size = setup.size;
  OutputFile file(picture.output);
  // Keeps the closing message out of the PNG bytes when the picture itself goes to standard
  // output.
  std::ostream& report = file.IsStandardOutput() ? err : out;
  ServerSet servers(options.paths, kServers);
  ApplySky(servers.sky(), picture.sky);
  Image image(size.width, size.height);
  {
    PngWriter png(file, size.width, size.height, picture.pngLevel);
    const SkyObject sky = servers.sky();
    // A PNG stores its rows from top to bottom, so the bands have to reach WriteRows in order,
    // whichever is drawn first.
    DrawThenFinishInOrder(
        setup.threads, BandCount(size.height),
        [&](int band) {
          FillPanoramaRows(image, sky, BandTop(band), BandBottom(band, size.height));
        },
        [&](int band) { png.WriteRows(image, BandTop(band), BandBottom(band, size.height)); });
    png.Finish();
  }
  file.Commit();
  report << "wrote " << picture.output << " (" << size.width << "x" << size.height << ")\n";
  return kExitSuccess;
}

}  // namespace norv::tool
