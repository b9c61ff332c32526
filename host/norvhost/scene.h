// Drawing a scene: a pinhole camera orbiting a target, the background that skyfill answers for
// each pixel's view direction, and a depth-buffered, lit triangle mesh in front of it.
#pragma once

#include <norv/skyfill.h>

#include "host/norvhost/image.h"
#include "host/norvhost/servers.h"
#include "host/norvhost/teapot_mesh.h"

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

// Every pixel gets the colour `sky` answers for its unit view direction, passed as raw 16.16. The
// rows are shared out among `threads` threads, which all read the one object; the picture is the
// same for any number of threads.
void FillSky(Image& image, const Camera& camera, SkyObject sky, int threads);

// The same picture from the sky model written with plain floats, computed straight from the
// parameter block: the baseline that the server's cost is measured against.
void FillSkyFloat(Image& image, const Camera& camera, const BackgroundParameters& parameters);

// An equirectangular panorama: azimuth 0 to 360 across (as the sky's azimuth), elevation +90
// at the top row to -90 at the bottom. Rows are shared out among `threads` threads as in FillSky.
void FillPanorama(Image& image, SkyObject sky, int threads);

struct Shading {
  Float3 albedo = {0.86f, 0.84f, 0.80f};
  float ambient = 0.22f;
  float specular = 0.35f;
  float shininess = 48.0f;
};

// Draws the mesh over `image`, nearest surface first, lit by Lambert + ambient + a small
// highlight from a light above and to the left of the camera. Answers the number of pixels drawn.
// Bands of rows are shared out among `threads` threads; the picture is the same for any number.
std::size_t DrawMesh(Image& image, const Camera& camera, const Mesh& mesh, const Shading& shading,
                     int threads);

}  // namespace norv::tool
