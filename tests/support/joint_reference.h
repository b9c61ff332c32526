// The records a JointLink answers, modelled from its documented rules on the exact toolkit model.
// Shared by the reference test and the server's fuzz target.
#pragma once

#include <cstdint>

#include <norv/hinge.h>

#include "tests/support/toolkit_reference.h"

namespace norv::test::ref {

// 2π in 16.16, the constant the joint value turns by.
inline constexpr std::int32_t kJointTwoPi = 0x0006487F;

// GetTransform's record (or, with `derivative`, GetTransformDerivative's for degree 1) for a
// block whose axis is 1 to 3.
inline JointTransform JointModel(const JointParameters& p, bool derivative) {
  // The screw axis k and the two axes i, j that turn into each other.
  const int k = p.axis - 1, i = (k + 1) % 3, j = (k + 2) % 3;
  const std::int32_t angle = Mul(p.value, kJointTwoPi);
  const std::int32_t sn = Sin(angle), cs = Cos(angle);
  JointTransform t{};
  FixedValue* along[3] = {&t.translation.x, &t.translation.y, &t.translation.z};
  if (derivative) {
    // The negated constant multiplies, so these products round from -2π.
    t.matrix[3 * i + i] = Mul(-kJointTwoPi, sn);
    t.matrix[3 * i + j] = Mul(kJointTwoPi, cs);
    t.matrix[3 * j + i] = Mul(-kJointTwoPi, cs);
    t.matrix[3 * j + j] = Mul(-kJointTwoPi, sn);
    *along[k] = p.pitch;
  } else {
    t.matrix[3 * i + i] = cs;
    t.matrix[3 * i + j] = sn;
    t.matrix[3 * j + i] = Wrap32(-i128{sn});
    t.matrix[3 * j + j] = cs;
    t.matrix[3 * k + k] = 0x10000;
    *along[k] = Mul(p.value, p.pitch);
  }
  return t;
}

}  // namespace norv::test::ref
