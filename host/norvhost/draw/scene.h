// Drawing a scene: a pinhole camera orbiting a target, the background that skyfill answers for
// each pixel's view direction, and a depth-buffered, lit triangle mesh in front of it.
#pragma once

#include <cstdint>
#include <vector>

#include <norv/skyfill.h>

#include "host/norvhost/draw/image.h"
#include "host/norvhost/draw/server_set.h"
#include "host/norvhost/draw/teapot_mesh.h"

namespace norv::tool {

struct CameraPlacement {
  double distance = 11.0;  // from the target
  double elevation = 7.0;  // degrees above the horizon, looking down at the target
  double yaw = 200.0;      // compass direction of the view, as the sky's azimuth: 0 looks along +y,
                           // 90 along -x, 180 along -y
  double fov = 38.0;       // vertical field of view, degrees
};

struct Camera {
  Float3 position, forward, right, up;
  float tanHalfHeight = 0;  // tan(fov / 2)
  float tanHalfWidth = 0;   // the same scaled by the aspect ratio
  int width = 0, height = 0;

  // The view direction through the centre of pixel (x, y), not normalised.
  Float3 Ray(float x, float y) const {
    const float across = (2 * (x + 0.5f) / width - 1) * tanHalfWidth;
    const float down = (1 - 2 * (y + 0.5f) / height) * tanHalfHeight;
    return forward + right * across + up * down;
  }
};

Camera MakeCamera(int width, int height, Float3 target, const CameraPlacement& placement);

// The 8-bit value of a 16.16 channel: clamped to 0..1.0, then rounded to the nearest of 255 steps.
inline std::uint8_t ChannelByte(FixedValue raw) {
  const std::int64_t clamped = raw < 0 ? 0 : (raw > 0x10000 ? 0x10000 : raw);
  return static_cast<std::uint8_t>((clamped * 255 + 0x8000) >> 16);
}

// The picture is drawn band by band: bands of rows, each drawn whole by one thread, and written to
// the file as soon as it is drawn. Band b holds rows BandTop(b) to BandBottom(b, height) - 1.
inline constexpr int kBandRows = 8;
inline int BandCount(int height) { return (height + kBandRows - 1) / kBandRows; }
inline int BandTop(int band) { return band * kBandRows; }
inline int BandBottom(int band, int height) {
  return band * kBandRows + kBandRows < height ? band * kBandRows + kBandRows : height;
}

// Every pixel of rows `top` to `bottom` - 1 gets the colour `sky` answers for its unit view
// direction, passed as raw 16.16. It only reads the object, so several threads may draw rows at
// once; each row is the same whichever thread draws it and whenever.
void FillSkyRows(Image& image, const Camera& camera, SkyObject sky, int top, int bottom);

// The same picture from the sky model written with plain floats (float_sky.h), computed straight
// from the parameter block: the baseline that the server's cost is measured against.
void FillSkyFloat(Image& image, const Camera& camera, const BackgroundParameters& parameters);

// An equirectangular panorama: azimuth 0 to 360 across (as the sky's azimuth), elevation +90
// at the top row to -90 at the bottom. Rows `top` to `bottom` - 1, as FillSkyRows draws them.
void FillPanoramaRows(Image& image, SkyObject sky, int top, int bottom);

struct Shading {
  Float3 albedo = {0.86f, 0.84f, 0.80f};
  float ambient = 0.22f;
  float specular = 0.35f;
  float shininess = 48.0f;
};

// A triangle on the screen, ready to fill: its pixel bounds, its screen corners, and its vertex
// attributes divided by depth, so that screen-space weights interpolate them correctly.
struct ScreenTriangle {
  int x0, x1, y0, y1;
  float ax, ay, bx, by, cx, cy;
  float inverseArea;
  float ia, ib, ic;  // inverse depth at each corner
  Float3 na, nb, nc, pa, pb, pc;
};

// A mesh set up for one camera and picture size: every visible triangle, and for each band the
// triangles that touch it, in mesh order. A band's pixels so see the triangles in the same order
// whichever thread draws it, and the nearest-first test keeps the same surface: the picture is the
// same on any number of threads.
struct ScreenMesh {
  std::vector<ScreenTriangle> triangles;
  std::vector<std::vector<std::uint32_t>> bands;  // indices into triangles
  Float3 light;                                   // unit direction towards the light
  int width = 0;
};

ScreenMesh PrepareMesh(const Camera& camera, const Mesh& mesh, int width, int height);

// Draws the mesh over one band of `image`, nearest surface first, lit by Lambert + ambient + a
// small highlight from a light above and to the left of the camera. Bands are independent: several
// threads may draw different bands at once.
void DrawMeshBand(Image& image, const Camera& camera, const ScreenMesh& screen,
                  const Shading& shading, int band);

// The teapot as the render draws it: its patches, tessellated and placed by the joint; the camera,
// which looks at the middle of the teapot as it stands unmoved, so that the joint's motion shows;
// the picture; and the mesh set up for the camera.
struct Scene {
  std::vector<PatchPoints> patches;
  Mesh mesh;
  Camera camera;
  Image image;
  ScreenMesh screen;
};

}  // namespace norv::tool
