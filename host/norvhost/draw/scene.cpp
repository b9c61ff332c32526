/*
 * Computes the pixels of a picture: a sky looked up by view direction, and a lit triangle mesh
 * over it. MakeCamera fixes the view; PrepareMesh projects the mesh once and sorts its triangles
 * into bands of rows; FillSkyRows and then DrawMeshBand paint a band, in that order, since the
 * mesh overwrites the sky. The prepared mesh and camera are read and not changed while drawing,
 * and each call writes its own rows, which lets bands be drawn on different threads. FillSkyFloat
 * and FillPanoramaRows paint skies without a mesh.
 */
#include "host/norvhost/draw/scene.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "host/norvhost/common/raw_fixed.h"
#include "host/norvhost/draw/float_sky.h"

namespace norv::tool {

namespace {

Point3 RawDirection(Float3 unit) {
  return {UnitToRaw(unit.x), UnitToRaw(unit.y), UnitToRaw(unit.z)};
}

void PutColour(std::uint8_t* pixel, const Colour& c) {
  pixel[0] = ChannelByte(c.red);
  pixel[1] = ChannelByte(c.green);
  pixel[2] = ChannelByte(c.blue);
}

// Adding 0.5 makes the truncating cast round to the nearest step: 0.5 becomes 128, and 1.0 becomes
// 255.5, cut to 255. The clamp comes first because a float outside the byte's range has no defined
// conversion.
std::uint8_t FloatByte(float value) {
  return static_cast<std::uint8_t>(std::clamp(value, 0.0f, 1.0f) * 255.0f + 0.5f);
}

// Calls paint(pixel, direction) for every pixel of row y with its unit view direction, stepping
// the ray along the row. Each row starts afresh from the camera, so a row's colours never depend
// on which rows were drawn before it, nor on which thread draws it.
template <class Paint>
void ForEachViewInRow(Image& image, const Camera& camera, int y, Paint paint) {
  // Matches Camera::Ray, where one pixel to the right adds 2 / width of tanHalfWidth. The running
  // ray stays unnormalised, as equal steps hold on the flat picture plane and not between unit
  // vectors; each pixel gets a normalised copy.
  const Float3 step = camera.right * (2 * camera.tanHalfWidth / static_cast<float>(image.width));
  Float3 ray = camera.Ray(0, static_cast<float>(y));
  std::uint8_t* pixel = image.At(0, y);
  for (int x = 0; x < image.width; ++x, pixel += 3, ray = ray + step) paint(pixel, Normalised(ray));
}

}  // namespace

Camera MakeCamera(int width, int height, Float3 target, const CameraPlacement& placement) {
  Camera camera;
  camera.width = width;
  camera.height = height;
  // The elevation is negated because a camera above the horizon has to look down to see its
  // target.
  camera.forward = Compass(placement.yaw, -placement.elevation);
  camera.position = target - camera.forward * static_cast<float>(placement.distance);
  // Needs a view direction that is not vertical, or the cross product is zero and has no
  // direction. `up` then follows from two perpendicular vectors, so it leans with the view and is
  // not simply the z axis.
  camera.right = Normalised(Cross(camera.forward, {0, 0, 1}));
  camera.up = Cross(camera.right, camera.forward);
  camera.tanHalfHeight = static_cast<float>(std::tan(placement.fov * kDegree / 2));
  // Scaling by the aspect ratio keeps pixels square: at 1280x720 and a field of view of 38
  // degrees, 0.344 for the height gives 0.612 for the width.
  camera.tanHalfWidth =
      camera.tanHalfHeight * static_cast<float>(width) / static_cast<float>(height);
  return camera;
}

void FillSkyRows(Image& image, const Camera& camera, SkyObject sky, int top, int bottom) {
  Colour colour{};
  for (int y = top; y < bottom; ++y) {
    ForEachViewInRow(image, camera, y, [&](std::uint8_t* pixel, Float3 unit) {
      const Point3 direction = RawDirection(unit);
      sky.EvaluateColour(&direction, &colour);
      PutColour(pixel, colour);
    });
  }
}

void FillSkyFloat(Image& image, const Camera& camera, const BackgroundParameters& parameters) {
  const FloatSky sky(parameters);
  for (int y = 0; y < image.height; ++y) {
    ForEachViewInRow(image, camera, y, [&](std::uint8_t* pixel, Float3 v) {
      const FloatColour c = sky.Evaluate(v);
      pixel[0] = FloatByte(c.red);
      pixel[1] = FloatByte(c.green);
      pixel[2] = FloatByte(c.blue);
    });
  }
}

void FillPanoramaRows(Image& image, SkyObject sky, int top, int bottom) {
  Colour colour{};
  for (int y = top; y < bottom; ++y) {
    // Taken at the pixel's centre, so the poles themselves are not sampled: with 180 rows the
    // first is at 89.5 degrees and the last at -89.5.
    const double elevation = 90.0 - 180.0 * (y + 0.5) / image.height;
    for (int x = 0; x < image.width; ++x) {
      const double azimuth = 360.0 * (x + 0.5) / image.width;
      const Point3 direction = RawDirection(Compass(azimuth, elevation));
      sky.EvaluateColour(&direction, &colour);
      PutColour(image.At(x, y), colour);
    }
  }
}

ScreenMesh PrepareMesh(const Camera& camera, const Mesh& mesh, int w, int h) {
  // Camera-space depth and screen position of every vertex.
  struct Projected {
    float sx, sy, inverseDepth;
    bool visible;
  };
  // Vertices behind the camera or nearly level with it are not projected, as dividing by a depth
  // near zero, or below it, gives no usable position. A triangle with even one such vertex is
  // dropped whole further down; it is not clipped.
  constexpr float kNear = 0.05f;
  std::vector<Projected> projected(mesh.positions.size());
  for (std::size_t i = 0; i < mesh.positions.size(); ++i) {
    const Float3 relative = mesh.positions[i] - camera.position;
    const float depth = Dot(relative, camera.forward);
    Projected& p = projected[i];
    p.visible = depth > kNear;
    if (!p.visible) continue;
    p.inverseDepth = 1.0f / depth;
    const float across = Dot(relative, camera.right) * p.inverseDepth / camera.tanHalfWidth;
    const float down = Dot(relative, camera.up) * p.inverseDepth / camera.tanHalfHeight;
    // Maps -1..1 to the picture's width, so 0 lands at 640 of 1280. The next line flips the sign
    // as well, because rows count downwards while `up` points up.
    p.sx = (across + 1) * 0.5f * w;
    p.sy = (1 - down) * 0.5f * h;
  }

  ScreenMesh screen;
  screen.width = w;
  // Built from the camera's own axes, so the light turns with the camera: from the left, from
  // above and from behind it.
  screen.light = Normalised(camera.right * -0.45f + camera.up * 0.7f - camera.forward * 0.55f);
  screen.triangles.reserve(mesh.triangles.size());
  screen.bands.resize(static_cast<std::size_t>(BandCount(h)));
  for (const auto& triangle : mesh.triangles) {
    const Projected& a = projected[triangle[0]];
    const Projected& b = projected[triangle[1]];
    const Projected& c = projected[triangle[2]];
    if (!a.visible || !b.visible || !c.visible) continue;
    // Twice the signed area; its sign depends on which way round the corners run on the screen.
    // Both signs are kept, so neither side of a surface is culled.
    const float area = (b.sx - a.sx) * (c.sy - a.sy) - (b.sy - a.sy) * (c.sx - a.sx);
    if (std::fabs(area) < 1e-12f) continue;
    // The bounds are cut to the picture, and a triangle wholly outside ends up with them crossed:
    // one spanning 1290 to 1300 in a picture 1280 wide gets x0 = 1290 and x1 = 1279, and is
    // skipped below.
    const int x0 = std::max(0, static_cast<int>(std::floor(std::min({a.sx, b.sx, c.sx}))));
    const int x1 = std::min(w - 1, static_cast<int>(std::ceil(std::max({a.sx, b.sx, c.sx}))));
    const int y0 = std::max(0, static_cast<int>(std::floor(std::min({a.sy, b.sy, c.sy}))));
    const int y1 = std::min(h - 1, static_cast<int>(std::ceil(std::max({a.sy, b.sy, c.sy}))));
    if (x0 > x1 || y0 > y1) continue;
    const auto index = static_cast<std::uint32_t>(screen.triangles.size());
    // The values follow the order in which ScreenTriangle declares its fields; change both
    // together.
    screen.triangles.push_back({x0, x1, y0, y1, a.sx, a.sy, b.sx, b.sy, c.sx, c.sy, 1.0f / area,
                                a.inverseDepth, b.inverseDepth, c.inverseDepth,
                                mesh.normals[triangle[0]] * a.inverseDepth,
                                mesh.normals[triangle[1]] * b.inverseDepth,
                                mesh.normals[triangle[2]] * c.inverseDepth,
                                mesh.positions[triangle[0]] * a.inverseDepth,
                                mesh.positions[triangle[1]] * b.inverseDepth,
                                mesh.positions[triangle[2]] * c.inverseDepth});
    // A triangle is listed in each band its rows reach: rows 6 to 17 put it in bands 0, 1 and 2.
    // Cutting y0 and y1 to the picture keeps the band number within `bands`.
    for (int band = y0 / kBandRows; band <= y1 / kBandRows; ++band)
      screen.bands[static_cast<std::size_t>(band)].push_back(index);
  }
  return screen;
}

// Writes just the pixels that a triangle covers, so the band's sky must be there already. The
// depth buffer is local to the call and covers this band alone, so threads share none.
void DrawMeshBand(Image& image, const Camera& camera, const ScreenMesh& screen,
                  const Shading& shading, int band) {
  const int w = screen.width;
  const int top = BandTop(band);
  const int bottom = BandBottom(band, image.height);
  // Inverse depth of the nearest surface so far in each pixel of the band; 0 is empty.
  std::vector<float> nearest(static_cast<std::size_t>(kBandRows) * w, 0.0f);
  for (const std::uint32_t index : screen.bands[static_cast<std::size_t>(band)]) {
    const ScreenTriangle& t = screen.triangles[index];
    for (int y = std::max(t.y0, top); y <= std::min(t.y1, bottom - 1); ++y) {
      const float py = y + 0.5f;
      for (int x = t.x0; x <= t.x1; ++x) {
        const float px = x + 0.5f;
        // Each weight is the area of the triangle between the pixel's centre and two corners, over
        // the whole area. For corners (0,0), (4,0) and (0,4), pixel (0,0) gets 0.75, 0.125 and
        // 0.125. With the corners the other way round both areas change sign, so inside is still
        // where no weight is negative.
        const float wa = ((t.bx - px) * (t.cy - py) - (t.by - py) * (t.cx - px)) * t.inverseArea;
        const float wb = ((t.cx - px) * (t.ay - py) - (t.cy - py) * (t.ax - px)) * t.inverseArea;
        const float wc = 1.0f - wa - wb;
        if (wa < 0 || wb < 0 || wc < 0) continue;
        const float inverseDepth = wa * t.ia + wb * t.ib + wc * t.ic;
        float& depth = nearest[static_cast<std::size_t>(y - top) * w + x];
        // A larger inverse depth is nearer: 0.2, at depth 5, replaces 0.1, at depth 10. On a tie
        // the triangle that comes first in the mesh stays.
        if (inverseDepth <= depth) continue;
        depth = inverseDepth;
        // Inverse depth, unlike depth, runs evenly across the screen: halfway between corners at
        // depths 2 and 6 it is 1/3, so the depth there is 3 and not 4. Multiplying by z undoes the
        // division that PrepareMesh applied to normals and positions.
        const float z = 1.0f / inverseDepth;
        Float3 normal = Normalised((t.na * wa + t.nb * wb + t.nc * wc) * z);
        const Float3 point = (t.pa * wa + t.pb * wb + t.pc * wc) * z;
        const Float3 view = Normalised(camera.position - point);
        if (Dot(normal, view) < 0) normal = normal * -1.0f;  // both sides of a sheet are lit
        const float diffuse = std::max(0.0f, Dot(normal, screen.light));
        // Peaks where the normal points midway between the light and the viewer; a higher
        // shininess makes the spot smaller.
        const float highlight = std::pow(
            std::max(0.0f, Dot(normal, Normalised(screen.light + view))), shading.shininess);
        // Runs from the ambient share, facing away from the light, to 1, facing it: with 0.22, a
        // diffuse of 0.5 gives 0.61. The highlight added below can take a channel past 1, which
        // FloatByte clamps.
        const float lit = shading.ambient + (1 - shading.ambient) * diffuse;
        std::uint8_t* pixel = image.At(x, y);
        pixel[0] = FloatByte(shading.albedo.x * lit + shading.specular * highlight);
        pixel[1] = FloatByte(shading.albedo.y * lit + shading.specular * highlight);
        pixel[2] = FloatByte(shading.albedo.z * lit + shading.specular * highlight);
      }
    }
  }
}

}  // namespace norv::tool
