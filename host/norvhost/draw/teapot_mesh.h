// The teapot as triangles: the bicubic Bezier patches from kettle evaluated on a grid, placed by a
// joint transform from hinge, and written as a Wavefront OBJ file.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include <norv/hinge.h>
#include <norv/kettle.h>

#include "host/norvhost/common/output_file.h"

namespace norv::tool {

// A point or direction in the drawing's floating-point space (z up, as the servers'): host-side
// arithmetic for pictures, not the servers' fixed-point vectors.
struct Float3 {
  float x = 0, y = 0, z = 0;
};
inline Float3 operator+(Float3 a, Float3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Float3 operator-(Float3 a, Float3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Float3 operator*(Float3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }
inline float Dot(Float3 a, Float3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline Float3 Cross(Float3 a, Float3 b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
// a scaled to unit length; a itself when its length is 0.
inline Float3 Normalised(Float3 a) {
  const float squared = Dot(a, a);
  return squared > 0 ? a * (1.0f / std::sqrt(squared)) : a;
}

struct Mesh {
  std::vector<Float3> positions;
  std::vector<Float3> normals;  // one per position, unit length
  std::vector<std::array<std::uint32_t, 3>> triangles;
};

// Evaluates each patch on a grid of `segments` × `segments` cells: (segments + 1)² vertices and
// 2 · segments² triangles per patch, patch after patch. Normals come from the cross product of the
// two partial derivatives (nudged into the patch where an edge collapses to a point).
Mesh TessellatePatches(const std::vector<PatchPoints>& patches, int segments);

// Moves every vertex by the row-vector transform p' = p·M + t (matrix cell (m, n) at 3m + n) and
// turns the normals by M.
void TransformMesh(Mesh& mesh, const JointTransform& transform);

// Writes v, vn and f (1-based, v//vn) lines to `file`; throws ToolError naming the file when it
// cannot. The caller commits the file.
void WriteObj(OutputFile& file, const Mesh& mesh);

}  // namespace norv::tool
