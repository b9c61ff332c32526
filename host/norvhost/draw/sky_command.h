// `norvhost sky`: skyfill's background alone, drawn as a panorama to a PNG file.
#pragma once

#include <ostream>

#include "host/norvhost/draw/picture_options.h"
#include "host/norvhost/draw/server_set.h"

namespace CLI {
class App;
}

namespace norv::tool {

struct PanoramaOptions {
  PictureOptions picture{"1024x512", "sky.png"};
  ServerSet::Paths paths;
};

// Adds the `sky` subcommand, filling `panorama`. Its validators refuse, before any work, every
// malformed value and an output file that is the library it loads.
CLI::App* AddSkyCommand(CLI::App& app, PanoramaOptions& panorama);

// Draws the panorama and prints what it wrote on `out` (on `err` when the picture goes to standard
// output). Answers kExitSuccess; throws ToolError as RunRender does.
int RunPanorama(const PanoramaOptions& options, std::ostream& out, std::ostream& err);

}  // namespace norv::tool
