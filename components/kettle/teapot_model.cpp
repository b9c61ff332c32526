#include "teapot_model.h"

#include <norv/fixed/real.h>
#include <norv/geometry/vec.h>
#include "teapot_tables.h"

namespace norv {

namespace {

// Every patch names only vertices that exist, so the walk never reads outside the vertex table.
consteval bool IndicesInRange() {
  for (const auto& patch : TeapotPatchIndices) {
    for (const std::int32_t n : patch) {
      if (n < 1 || n > kTeapotVertexCount) return false;
    }
  }
  return true;
}
static_assert(IndicesInRange());

// The teapot lies within a few units of the origin: its conversions never report.
consteval bool VerticesInRange() {
  for (const auto& vertex : TeapotVertices) {
    for (const float c : vertex) {
      if (!InFixedRange(c)) return false;
    }
  }
  return true;
}
static_assert(VerticesInRange());

constexpr int kCoordinatesPerPatch = 3 * 16;
static_assert(sizeof(PatchPoints) == kCoordinatesPerPatch * sizeof(FixedValue));

}  // namespace

Status TeapotModel::ForEachPatch(PatchCallback callback, PatchUserValue user) noexcept {
  if (callback == nullptr) return NORV_E_POINTER;
  PatchWalkRecord record;
  for (FixedValue& value : record.trailingFixed) value = 0;
  for (std::int16_t& value : record.trailingShort) value = 0;
  for (const auto& patch : TeapotPatchIndices) {
    // The patch's vertices in point order, x y z each, converted as one block straight into the
    // record; then each point is scaled in place.
    float coordinates[kCoordinatesPerPatch];
    for (int q = 0; q < 16; ++q) {
      const float* vertex = TeapotVertices[patch[q] - 1];
      for (int k = 0; k < 3; ++k) coordinates[3 * q + k] = vertex[k];
    }
    FixedFromFloatBlock(coordinates, record.patch.points, kCoordinatesPerPatch);
    for (Point3& stored : record.patch.points) {
      Vec3 point(Fixed::FromRaw(stored.x), Fixed::FromRaw(stored.y), Fixed::FromRaw(stored.z));
      point *= kModelScale;
      stored = {point.x.Raw(), point.y.Raw(), point.z.Raw()};
    }
    callback(&record.patch, user);
  }
  return NORV_S_OK;
}

NORV_SERVER_CLASS(TeapotModel);

}  // namespace norv
