// `norvhost render`: the teapot from kettle, placed by hinge's joint, in front of skyfill's
// background, drawn to a PNG file (and the placed teapot, on request, to an OBJ file).
#pragma once

#include <ostream>
#include <string>

#include "host/norvhost/draw/picture_options.h"
#include "host/norvhost/draw/scene.h"
#include "host/norvhost/draw/server_set.h"

namespace CLI {
class App;
}

namespace norv::tool {

struct RenderOptions {
  PictureOptions picture{"1280x720", "scene.png"};
  std::string obj;  // an OBJ file to write as well; empty: none
  int tess = 16;    // segments per patch side
  double turns = 0.0;
  std::string axis = "z";
  double pitch = 1.0;
  CameraPlacement camera;
  std::string teapotColour;  // "R,G,B"; empty: the default
  bool timings = false;
  ServerSet::Paths paths;
};

// Adds the `render` subcommand, filling `render`. Its validators refuse, before any work, every
// malformed value and output files that are one file or a library the render loads.
CLI::App* AddRenderCommand(CLI::App& app, RenderOptions& render);

// Draws the scene and prints what it wrote (and, asked for, what each part took) on `out`, or on
// `err` when an output file is standard output. Answers kExitSuccess. Throws ToolError for a server
// that cannot be loaded or answers a failure, or a file that cannot be written (UsageError for a
// malformed --skyfill-class); the output files are then as they were.
int RunRender(const RenderOptions& options, std::ostream& out, std::ostream& err);

}  // namespace norv::tool
