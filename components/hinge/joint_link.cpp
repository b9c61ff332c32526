#include "joint_link.h"

#include <norv/fixed/constants.h>
#include <norv/fixed/real.h>
#include <norv/geometry/vec.h>

namespace norv {

namespace {

// Only these axes have a transform: 1 = x, 2 = y, 3 = z.
bool IsAxis(std::int32_t axis) { return axis >= 1 && axis <= 3; }

// The cells a screw about axis k can fill: the 2×2 block of rows and columns i and j, where
// (i, j, k) is the cyclic order of the axes ending in k, the corner (k, k), and the translation
// along k. Every other value of the record is zero.
struct ScrewCells {
  Fixed ii, ij, ji, jj, kk, along;
};

// Writes the whole record for one axis order, every position known at compile time, straight
// into the caller's record.
template <int I, int J, int K>
[[gnu::always_inline]] inline void WriteScrew(const ScrewCells& cells, JointTransform* out) {
  static_assert((I + 1) % 3 == J && (J + 1) % 3 == K, "(i, j, k) is a cyclic order");
  for (FixedValue& cell : out->matrix) cell = 0;
  out->matrix[3 * I + I] = cells.ii.Raw();
  out->matrix[3 * I + J] = cells.ij.Raw();
  out->matrix[3 * J + I] = cells.ji.Raw();
  out->matrix[3 * J + J] = cells.jj.Raw();
  out->matrix[3 * K + K] = cells.kk.Raw();
  Vec3 translation(kFixedZero, kFixedZero, kFixedZero);
  translation[K] = cells.along;
  out->translation = {translation.x.Raw(), translation.y.Raw(), translation.z.Raw()};
}

// The axis order (i, j, k) for an axis already checked by IsAxis: about x the link turns y
// toward z, about y it turns z toward x, about z it turns x toward y.
[[gnu::always_inline]] inline void Write(std::int32_t axis, const ScrewCells& cells,
                                         JointTransform* out) {
  switch (axis) {
    case 1:
      return WriteScrew<1, 2, 0>(cells, out);
    case 2:
      return WriteScrew<2, 0, 1>(cells, out);
    default:
      return WriteScrew<0, 1, 2>(cells, out);
  }
}

}  // namespace

JointLink::JointLink() : Component(JointParameters{3, kFixedOne.Raw(), kFixedZero.Raw()}) {}

std::int16_t NORV_CALL JointLink::GetDegreeCount() noexcept { return 1; }

Status NORV_CALL JointLink::AddToDegree(std::int16_t degree, const FixedValue* increment) noexcept {
  if (increment == nullptr) return NORV_E_POINTER;
  if (degree != 1) return NORV_S_OK;
  Parameters().value = (Fixed::FromRaw(Parameters().value) + Fixed::FromRaw(*increment)).Raw();
  return NORV_S_OK;
}

Status NORV_CALL JointLink::GetDegreeLimits(std::int16_t degree, FixedValue* lower,
                                            FixedValue* upper) noexcept {
  if (lower == nullptr || upper == nullptr) return NORV_E_POINTER;
  if (degree != 1) return NORV_S_OK;
  const Fixed limit = Fixed::FromInt(32767);
  *lower = (-limit).Raw();
  *upper = limit.Raw();
  return NORV_S_OK;
}

Status NORV_CALL JointLink::GetTransform(JointTransform* transform) noexcept {
  if (transform == nullptr) return NORV_E_POINTER;
  const JointParameters parameters = Parameters();
  if (!IsAxis(parameters.axis)) return NORV_E_INVALIDARG;
  const Fixed value = Fixed::FromRaw(parameters.value);
  const Fixed along = FixedMul(value, Fixed::FromRaw(parameters.pitch));
  Fixed sn, cs;
  FixedSinCos(FixedMul(value, kFixedTwoPi), &sn, &cs);
  Write(parameters.axis, {cs, sn, -sn, cs, kFixedOne, along}, transform);
  return NORV_S_OK;
}

Status NORV_CALL JointLink::GetTransformDerivative(std::int16_t degree,
                                                   JointTransform* transform) noexcept {
  if (transform == nullptr) return NORV_E_POINTER;
  const JointParameters parameters = Parameters();
  if (!IsAxis(parameters.axis)) return NORV_E_INVALIDARG;
  if (degree != 1) return NORV_S_OK;
  Fixed sn, cs;
  FixedSinCos(FixedMul(kFixedTwoPi, Fixed::FromRaw(parameters.value)), &sn, &cs);
  // The constant is negated before the products, so -2π·s and -2π·c round toward minus infinity
  // from the negated operand (at a quarter turn: 2π·c gives 6 but -2π·c gives -7).
  const Fixed q = -kFixedTwoPi;
  const Fixed qs = FixedMul(q, sn);
  Write(parameters.axis,
        {qs, FixedMul(kFixedTwoPi, cs), FixedMul(q, cs), qs, kFixedZero,
         Fixed::FromRaw(parameters.pitch)},
        transform);
  return NORV_S_OK;
}

NORV_SERVER_CLASS(JointLink);

}  // namespace norv
