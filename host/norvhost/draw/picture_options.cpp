/*
 * Turns the command-line options of a picture into values that the drawing code can use. The Add
 * functions bind each option to a field of a PictureOptions, so parsing fills it in place;
 * SetUpPicture then reads the size and thread count from it, and ApplySky carries the sky's
 * changes into the background object's parameter block. A sky option that was not given stays
 * empty and leaves the block's own value alone. ApplySky has to run before the sky is drawn.
 */
#include "host/norvhost/draw/picture_options.h"

#include <CLI/CLI.hpp>

#include <array>

#include "host/norvhost/common/command_line.h"
#include "host/norvhost/common/raw_fixed.h"
#include "host/norvhost/common/tool_error.h"
#include "host/norvhost/draw/parallel.h"

namespace norv::tool {

namespace {

void AddSkyOptions(CLI::App& command, SkyOptions& sky) {
  // The limits are the ones ApplySky parses the same texts with, so keep the two in step. They let
  // a sky colour lie below 0 or above 1.
  const CLI::Validator colour = ColourText(-kLargestFixed, kLargestFixed);
  command
      .add_option("--azimuth", sky.azimuth,
                  "Sun azimuth in degrees: 0 towards +y, 90 towards -x (default 180)")
      ->check(FixedNumber());
  command
      .add_option("--sun-diameter", sky.sunDiameter, "Sun disc diameter in degrees (default 0.5)")
      ->check(FixedNumber());
  command.add_option("--sun-colour", sky.sunColour, "Colour inside the sun disc, R,G,B (1 = full)")
      ->check(colour);
  command.add_option("--zenith", sky.zenith, "Sky colour straight up, R,G,B")->check(colour);
  command.add_option("--sunward", sky.sunward, "Sky colour towards the sun, R,G,B")->check(colour);
  command.add_option("--away", sky.away, "Sky colour away from the sun, R,G,B")->check(colour);
  command.add_option("--ground", sky.ground, "Colour below the horizon, R,G,B")->check(colour);
}

}  // namespace

void AddPictureFile(CLI::App& command, PictureOptions& picture) {
  command.footer(kOutputFilesFooter);
  AddChecked(command, "--size", picture.size, "Picture size WIDTHxHEIGHT", SizeText());
  command.add_option("-o,--output", picture.output, "PNG file to write")->capture_default_str();
}

void AddPictureOptions(CLI::App& command, PictureOptions& picture) {
  AddChecked(command, "--threads", picture.threads,
             "Threads that draw the picture (default 0: one per processor); the picture "
             "is the same for any number",
             WholeNumber(0, 1024));
  AddChecked(command, "--png-level", picture.pngLevel,
             "PNG compression level, 0 (none) to 9 (smallest file, slowest)", WholeNumber(0, 9));
  AddSkyOptions(command, picture.sky);
}

PictureSetup SetUpPicture(const PictureOptions& picture) {
  if (!PngAvailable()) {
    throw ToolError("cannot write " + picture.output + ": this norvhost was built without libpng");
  }
  // MachineThreads() is at least 1, so the count handed on is at least 1 too.
  return {ParseSize(picture.size), picture.threads <= 0 ? MachineThreads() : picture.threads};
}

void ApplySky(SkyObject sky, const SkyOptions& options) {
  BackgroundParameters* block = sky.Parameters();
  if (block == nullptr) throw ToolError("skyfill answered no parameter block");
  if (options.azimuth) block->sunAzimuth = ToRaw(*options.azimuth, "--azimuth");
  if (options.sunDiameter) block->sunDiameter = ToRaw(*options.sunDiameter, "--sun-diameter");
  // The loop pairs texts[i] with colours[i], so both arrays must list the colours in the same
  // order, and a further colour needs a place in each and a higher loop bound.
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
  // Comes after the last field is written, so that the object hears of the changes as one complete
  // set.
  sky.ParametersChanged();
}

}  // namespace norv::tool
