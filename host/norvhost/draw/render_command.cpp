/*
 * Draws the teapot in front of the sky and writes the picture, and on request the mesh, to files.
 * AddRenderCommand binds the options and checks that the paths are apart; RunRender then does the
 * work in a fixed order: claim the output files, load the servers, change the sky, read the joint,
 * place the mesh, draw, commit. PlaceScene builds a Scene that DrawScene fills band by band, and a
 * RenderTimes passes through both to collect what each part took. The files are committed after
 * all drawing has succeeded, so a failure on the way leaves the targets alone.
 */
#include "host/norvhost/draw/render_command.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <array>
#include <optional>
#include <vector>

#include "host/norvhost/common/command_line.h"
#include "host/norvhost/common/option_values.h"
#include "host/norvhost/common/raw_fixed.h"
#include "host/norvhost/common/tool_error.h"
#include "host/norvhost/draw/parallel.h"
#include "host/norvhost/draw/render_timings.h"
#include "host/norvhost/draw/server_options.h"

namespace norv::tool {

namespace {

// This one list decides which path options are offered, which libraries an output file must stay
// apart from, and which servers are loaded, so the three cannot disagree.
const std::vector<std::string> kServers = {"skyfill", "hinge", "kettle"};

void AddSceneOptions(CLI::App& command, RenderOptions& render) {
  AddChecked(command, "--tess", render.tess, "Segments per patch side", WholeNumber(1, 64));
  AddChecked(command, "--turns", render.turns, "Joint value in turns", FixedNumber());
  AddChecked(command, "--axis", render.axis, "Joint axis: x, y or z", AxisText());
  AddChecked(command, "--pitch", render.pitch, "Joint move along the axis per turn", FixedNumber());
}

void AddCameraOptions(CLI::App& command, CameraPlacement& camera) {
  AddChecked(command, "--camera-distance", camera.distance, "Camera distance from the teapot",
             Number(0.1, 10000));
  // Stops short of 90 either way because MakeCamera crosses the view direction with the vertical
  // to find its right side, and that product vanishes when the camera looks straight up or down.
  AddChecked(command, "--elevation", camera.elevation, "Camera height above the horizon, degrees",
             Number(-89, 89));
  AddChecked(command, "--yaw", camera.yaw,
             "Direction the camera looks in, degrees, as the sun azimuth", Number(-36000, 36000));
  // Must stay below 180, where the tangent of half the angle, which MakeCamera scales the picture
  // by, has no finite value.
  AddChecked(command, "--fov", camera.fov, "Vertical field of view, degrees", Number(1, 170));
}

Shading TeapotShading(const RenderOptions& options) {
  Shading shading;
  if (!options.teapotColour.empty()) {
    const std::array<double, 3> rgb = ParseTriple(options.teapotColour, 0, 1);
    shading.albedo = {static_cast<float>(rgb[0]), static_cast<float>(rgb[1]),
                      static_cast<float>(rgb[2])};
  }
  return shading;
}

// The teapot tessellated and placed by the joint, and set up for a picture of `size`.
Scene PlaceScene(const ServerSet& servers, const JointTransform& placement, Size size,
                 const RenderOptions& options, RenderTimes& times) {
  Scene scene;
  times.start = Moment::Now();
  scene.patches = CollectPatches(servers.teapot());
  scene.mesh = TessellatePatches(scene.patches, options.tess);
  const std::vector<Float3>& positions = scene.mesh.positions;
  // The box starts from the first vertex, not from zero, so that the origin is not drawn into it:
  // x values from 2 to 6 give the middle 4, where a start at zero would give 3. A mesh without
  // vertices gets a box at the origin.
  Float3 low = positions.empty() ? Float3{} : positions[0], high = low;
  for (const Float3& p : positions) {
    low = {std::min(low.x, p.x), std::min(low.y, p.y), std::min(low.z, p.z)};
    high = {std::max(high.x, p.x), std::max(high.y, p.y), std::max(high.z, p.z)};
  }
  // Must follow the loop above, since it moves the positions the box is measured from; the camera
  // would otherwise follow the joint and hide its motion.
  TransformMesh(scene.mesh, placement);
  times.tessellated = Moment::Now();
  scene.camera = MakeCamera(size.width, size.height, (low + high) * 0.5f, options.camera);
  scene.image = Image(size.width, size.height);
  times.bufferMade = Moment::Now();
  scene.screen = PrepareMesh(scene.camera, scene.mesh, size.width, size.height);
  times.trianglesSet = Moment::Now();
  return scene;
}

// Draws the sky and the teapot band by band on every thread, which only read the servers'
// objects, and encodes each band as soon as it is drawn, by the calling thread between bands of
// its own.
void DrawScene(Scene& scene, SkyObject sky, const Shading& shading, int threads, int pngLevel,
               OutputFile& file, RenderTimes& times) {
  Image& image = scene.image;
  PngWriter png(file, image.width, image.height, pngLevel);
  // The first callback may run on several threads at once, but it touches just its own band's
  // rows. The second runs on the calling thread in band order, which hands the PNG writer its rows
  // from top to bottom. A picture 20 rows high has three bands: rows 0 to 7, 8 to 15 and 16 to 19.
  DrawThenFinishInOrder(
      threads, BandCount(image.height),
      [&](int band) {
        const int top = BandTop(band), bottom = BandBottom(band, image.height);
        // The sky goes first because it fills the whole band; the mesh then covers the pixels it
        // reaches.
        AddTime(times.sky, [&] { FillSkyRows(image, scene.camera, sky, top, bottom); });
        AddTime(times.raster,
                [&] { DrawMeshBand(image, scene.camera, scene.screen, shading, band); });
      },
      [&](int band) {
        AddTime(times.encode,
                [&] { png.WriteRows(image, BandTop(band), BandBottom(band, image.height)); });
      });
  AddTime(times.encode, [&] { png.Finish(); });
  times.bandsDrawn = Moment::Now();
}

}  // namespace

CLI::App* AddRenderCommand(CLI::App& app, RenderOptions& render) {
  CLI::App* command = app.add_subcommand(
      "render", "Draw the teapot, placed by the joint, in front of the background, to a PNG file");
  AddPictureFile(*command, render.picture);
  command->add_option("--obj", render.obj,
                      "Also write the placed teapot as a Wavefront OBJ file (not the -o file)");
  AddSceneOptions(*command, render);
  AddCameraOptions(*command, render.camera);
  command->add_option("--teapot-colour", render.teapotColour, "Teapot colour R,G,B (0 to 1)")
      ->check(ColourText(0, 1));
  command->add_flag("--timings", render.timings,
                    "Print the processor and wall-clock time of each part, and of a plain "
                    "float sky for comparison");
  AddPictureOptions(*command, render.picture);
  AddServerPaths(*command, render.paths, kServers);
  // Runs once the subcommand's arguments are parsed, when both paths have their final values. The
  // lambda keeps a reference, so `render` must live until parsing is over.
  command->parse_complete_callback([&render] {
    RequireApart({{"-o", render.picture.output}, {"--obj", render.obj}},
                 ServerLibraries(render.paths, kServers));
  });
  return command;
}

int RunRender(const RenderOptions& options, std::ostream& out, std::ostream& err) {
  const PictureOptions& picture = options.picture;
  const PictureSetup setup = SetUpPicture(picture);
  const Size size = setup.size;
  // Done before the files are claimed, so a malformed colour throws with no output file opened.
  const Shading shading = TeapotShading(options);
  // Every file the render writes is claimed before any work.
  OutputFile png(picture.output);
  std::optional<OutputFile> objFile;
  if (!options.obj.empty()) objFile.emplace(options.obj);
  // When the picture or the mesh goes to standard output, the report moves to `err` so that its
  // text does not end up inside the file's data.
  std::ostream& report =
      png.IsStandardOutput() || (objFile && objFile->IsStandardOutput()) ? err : out;

  ServerSet servers(options.paths, kServers);
  // The drawing threads share this object and just read it, so its parameters have to be settled
  // before DrawScene starts.
  ApplySky(servers.sky(), picture.sky);
  const JointTransform placement =
      JointAt(servers.joint(), ParseAxis(options.axis), ToRaw(options.pitch, "--pitch"),
              ToRaw(options.turns, "--turns"));
  RenderTimes times;
  Scene scene = PlaceScene(servers, placement, size, options, times);
  DrawScene(scene, servers.sky(), shading, setup.threads, picture.pngLevel, png, times);
  // Both files are complete before either replaces its target.
  if (objFile) WriteObj(*objFile, scene.mesh);
  png.Commit();
  if (objFile) objFile->Commit();

  report << "wrote " << picture.output << " (" << size.width << "x" << size.height << ", "
         << scene.mesh.triangles.size() << " triangles)\n";
  if (objFile) {
    report << "wrote " << options.obj << " (" << scene.mesh.positions.size() << " vertices, "
           << scene.mesh.triangles.size() << " faces)\n";
  }
  if (options.timings) {
    // Runs after the commits, so the comparison sky drawn in there cannot hold up the files. It
    // gets the block with ApplySky's changes in it, and so computes the same sky as the picture's.
    PrintTimings(report, scene, times, setup.threads, picture.pngLevel,
                 *servers.sky().Parameters());
  }
  return kExitSuccess;
}

}  // namespace norv::tool
