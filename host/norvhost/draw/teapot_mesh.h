// The teapot as triangles: the bicubic Bezier patches from kettle evaluated on a grid, placed by a
// joint transform from hinge, and written as a Wavefront OBJ file.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include <norv/hinge.h>
#include <norv/kettle.h>

#include "host/norvhost/common/output_file.h"
#include "host/norvhost/draw/float_space.h"

namespace norv::tool {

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
