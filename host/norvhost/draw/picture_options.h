// What the two commands that draw a picture (render, sky) share: the picture's file, size, threads
// and PNG level, and the changes to the background's parameter block.
#pragma once

#include <optional>
#include <string>
#include <utility>

#include "host/norvhost/common/option_values.h"
#include "host/norvhost/draw/image.h"
#include "host/norvhost/draw/server_set.h"

namespace CLI {
class App;
}

namespace norv::tool {

// Changes to the background's parameter block; each one left empty keeps the default.
struct SkyOptions {
  std::optional<double> azimuth, sunDiameter;
  std::string sunColour, zenith, sunward, away, ground;  // "R,G,B", 1.0 = full
};

// A picture command's picture, made with its default size and file.
struct PictureOptions {
  PictureOptions(std::string defaultSize, std::string defaultOutput)
      : size(std::move(defaultSize)), output(std::move(defaultOutput)) {}

  std::string size;    // "WIDTHxHEIGHT"
  std::string output;  // the PNG file
  int threads = 0;     // 0: one per processor the machine runs at once
  int pngLevel = kDefaultPngLevel;
  SkyOptions sky;
};

// Adds the picture's size and PNG file (with the footer on output files), the first options of a
// picture command.
void AddPictureFile(CLI::App& command, PictureOptions& picture);
// Adds the picture's threads and PNG level, then the sky's options.
void AddPictureOptions(CLI::App& command, PictureOptions& picture);

// What a picture command reads from its options first: the picture's size, and the threads it is
// drawn on (one per processor for 0). Throws ToolError, before any work, when this build cannot
// write PNG files (a cross build without libpng).
struct PictureSetup {
  Size size;
  int threads;
};
PictureSetup SetUpPicture(const PictureOptions& picture);
// Writes the changes into the sky's parameter block and tells the object. Throws ToolError when it
// has no block, or for a value out of range.
void ApplySky(SkyObject sky, const SkyOptions& options);

}  // namespace norv::tool
