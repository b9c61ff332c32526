/*
 * Carries the teapot from Bezier patches to an OBJ file. TessellatePatches converts the
 * fixed-point control points to floats and samples each patch on a grid, TransformMesh moves the
 * result in place, and WriteObj prints it. Positions and normals are kept in step throughout:
 * entry k of one belongs to entry k of the other, and triangles use that one index for both.
 */
#include "host/norvhost/draw/teapot_mesh.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string_view>

#include "host/norvhost/common/raw_fixed.h"

namespace norv::tool {

namespace {

// The cubic Bernstein weights at t and their derivatives.
void Bernstein(float t, float weight[4], float slope[4]) {
  // The weights sum to 1 and the slopes to 0. At t = 0.5 the weights are 0.125, 0.375, 0.375,
  // 0.125 and the slopes -0.75, -0.75, 0.75, 0.75.
  const float s = 1 - t;
  weight[0] = s * s * s;
  weight[1] = 3 * t * s * s;
  weight[2] = 3 * t * t * s;
  weight[3] = t * t * t;
  slope[0] = -3 * s * s;
  slope[1] = 3 * s * s - 6 * t * s;
  slope[2] = 6 * t * s - 3 * t * t;
  slope[3] = 3 * t * t;
}

// A point of the patch with its two partial derivatives: alongRows is the one by u, alongColumns
// the one by v.
struct Surface {
  Float3 point, alongRows, alongColumns;
};

// Point q = 4·row + column; u runs down the rows, v along the columns.
Surface Evaluate(const Float3 control[16], float u, float v) {
  float wu[4], du[4], wv[4], dv[4];
  Bernstein(u, wu, du);
  Bernstein(v, wv, dv);
  Surface s;
  for (int row = 0; row < 4; ++row) {
    for (int column = 0; column < 4; ++column) {
      const Float3& p = control[4 * row + column];
      s.point = s.point + p * (wu[row] * wv[column]);
      s.alongRows = s.alongRows + p * (du[row] * wv[column]);
      s.alongColumns = s.alongColumns + p * (wu[row] * dv[column]);
    }
  }
  return s;
}

}  // namespace

Mesh TessellatePatches(const std::vector<PatchPoints>& patches, int segments) {
  Mesh mesh;
  // A row of cells has one more vertex than cells: 2 segments give 3 × 3 = 9 vertices and 8
  // triangles per patch. `segments` must be at least 1, as u and v are divided by it.
  const std::size_t side = static_cast<std::size_t>(segments) + 1;
  mesh.positions.reserve(patches.size() * side * side);
  mesh.normals.reserve(patches.size() * side * side);
  mesh.triangles.reserve(patches.size() * 2 * segments * segments);
  for (const PatchPoints& patch : patches) {
    Float3 control[16];
    for (int q = 0; q < 16; ++q) {
      const Point3& p = patch.points[q];
      control[q] = {static_cast<float>(FromRaw(p.x)), static_cast<float>(FromRaw(p.y)),
                    static_cast<float>(FromRaw(p.z))};
    }
    // Index of this patch's first vertex. Patches share no vertices, so those on a common border
    // appear once for each patch.
    const auto base = static_cast<std::uint32_t>(mesh.positions.size());
    for (std::size_t i = 0; i < side; ++i) {
      for (std::size_t j = 0; j < side; ++j) {
        const float u = static_cast<float>(i) / segments;
        const float v = static_cast<float>(j) / segments;
        const Surface s = Evaluate(control, u, v);
        Float3 normal = Cross(s.alongRows, s.alongColumns);
        // The test is on the squared length, so it catches normals shorter than about 1e-6, which
        // have no usable direction.
        if (Dot(normal, normal) < 1e-12f) {
          // A collapsed edge (the lid's tip, the bottom's centre): take the normal a little inside.
          constexpr float kNudge = 1e-3f;
          // Each parameter moves towards the middle and so stays within 0 to 1: 0 becomes 0.001
          // and 1 becomes 0.999. Only the normal comes from there; the vertex keeps its exact
          // position.
          const Surface inside = Evaluate(control, u + (u < 0.5f ? kNudge : -kNudge),
                                          v + (v < 0.5f ? kNudge : -kNudge));
          normal = Cross(inside.alongRows, inside.alongColumns);
        }
        mesh.positions.push_back(s.point);
        mesh.normals.push_back(Normalised(normal));
      }
    }
    for (std::size_t i = 0; i < side - 1; ++i) {
      for (std::size_t j = 0; j < side - 1; ++j) {
        // `a` is the cell's corner at (i, j) and `b` the one at (i + 1, j). With side 3 and base
        // 0, cell (1, 1) has a = 4 and b = 7, giving triangles 4, 7, 8 and 4, 8, 5. Both wind the
        // same way round, matching the cross product used for the normals.
        const auto a = static_cast<std::uint32_t>(base + i * side + j);
        const auto b = static_cast<std::uint32_t>(a + side);
        mesh.triangles.push_back({a, b, b + 1});
        mesh.triangles.push_back({a, b + 1, a + 1});
      }
    }
  }
  return mesh;
}

void TransformMesh(Mesh& mesh, const JointTransform& transform) {
  float m[9];
  for (int i = 0; i < 9; ++i) m[i] = static_cast<float>(FromRaw(transform.matrix[i]));
  const Float3 t = {static_cast<float>(FromRaw(transform.translation.x)),
                    static_cast<float>(FromRaw(transform.translation.y)),
                    static_cast<float>(FromRaw(transform.translation.z))};
  const auto turn = [&m](Float3 p) {
    return Float3{p.x * m[0] + p.y * m[3] + p.z * m[6], p.x * m[1] + p.y * m[4] + p.z * m[7],
                  p.x * m[2] + p.y * m[5] + p.z * m[8]};
  };
  for (Float3& p : mesh.positions) p = turn(p) + t;
  // Normals are directions, so the translation is left out. Turning them by M itself keeps them
  // perpendicular to the surface as long as M is a rotation, possibly with uniform scaling.
  for (Float3& n : mesh.normals) n = Normalised(turn(n));
}

void WriteObj(OutputFile& file, const Mesh& mesh) {
  char line[160];
  const auto put = [&](int length) {
    // snprintf answers the length the text needed, which can exceed the buffer; the cap keeps the
    // write to the characters actually stored.
    file.Write(std::string_view(line, std::min(static_cast<std::size_t>(length), sizeof line - 1)));
  };
  put(std::snprintf(line, sizeof line, "# teapot: %zu vertices, %zu triangles\n",
                    mesh.positions.size(), mesh.triangles.size()));
  for (const Float3& p : mesh.positions) {
    put(std::snprintf(line, sizeof line, "v %.6f %.6f %.6f\n", p.x, p.y, p.z));
  }
  for (const Float3& n : mesh.normals) {
    put(std::snprintf(line, sizeof line, "vn %.6f %.6f %.6f\n", n.x, n.y, n.z));
  }
  for (const auto& t : mesh.triangles) {
    // OBJ counts from 1, so triangle 0, 3, 4 is written as "f 1//1 4//4 5//5".
    put(std::snprintf(line, sizeof line, "f %u//%u %u//%u %u//%u\n", t[0] + 1, t[0] + 1, t[1] + 1,
                      t[1] + 1, t[2] + 1, t[2] + 1));
  }
}

}  // namespace norv::tool
