// The joint link against the shared joint model (exact integer arithmetic and the C library's sin
// and cos), over random axes, pitches and joint values across the whole 32-bit range.
#include <cstdint>
#include <random>

#include "tests/hinge/joint_host.h"
#include "tests/support/joint_reference.h"

namespace norv::hinge_test {
namespace {

struct Reference {
  Cells transform, derivative;
};

Reference Expected(std::int32_t axis, std::int32_t pitch, std::int32_t value) {
  const JointParameters block = {axis, pitch, value};
  return {CellsOf(test::ref::JointModel(block, false)),
          CellsOf(test::ref::JointModel(block, true))};
}

// Both transform operations for one setting of the block, compared with the reference.
::testing::AssertionResult MatchesReference(void* link, std::int32_t axis, std::int32_t pitch,
                                            std::int32_t value) {
  *Block(link) = JointParameters{axis, pitch, value};
  const Reference expected = Expected(axis, pitch, value);
  GuardedTransform transform = SentinelFilled(), derivative = SentinelFilled();
  const Status transformStatus = GetTransform(link, &transform.transform);
  const Status derivativeStatus = GetTransformDerivative(link, 1, &derivative.transform);
  if (transformStatus == NORV_S_OK && derivativeStatus == NORV_S_OK &&
      CellsOf(transform.transform) == expected.transform &&
      CellsOf(derivative.transform) == expected.derivative && transform.before == kSentinel &&
      transform.after == kSentinel && derivative.before == kSentinel &&
      derivative.after == kSentinel) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure()
         << "axis " << axis << " pitch " << pitch << " value " << value << ": transform "
         << ::testing::PrintToString(CellsOf(transform.transform)) << " expected "
         << ::testing::PrintToString(expected.transform) << ", derivative "
         << ::testing::PrintToString(CellsOf(derivative.transform)) << " expected "
         << ::testing::PrintToString(expected.derivative);
}

TEST_F(JointHost, MatchesTheReferenceOverRandomParameters) {
  std::mt19937 random(20240611u);
  std::uniform_int_distribution<std::int32_t> anyAxis(1, 3);
  std::uniform_int_distribution<std::int32_t> anyRaw(INT32_MIN, INT32_MAX);
  // Values of a few turns, where the angle keeps its fraction, as well as the whole range.
  std::uniform_int_distribution<std::int32_t> fewTurns(-8 * kOne, 8 * kOne);
  for (int n = 0; n < 20000; ++n) {
    const std::int32_t axis = anyAxis(random), pitch = anyRaw(random);
    const std::int32_t value = (n % 2 == 0) ? anyRaw(random) : fewTurns(random);
    ASSERT_TRUE(MatchesReference(link, axis, pitch, value));
  }
}

// Every joint value of one turn either way, so every rounding of the sine and cosine in a full
// circle, zeros of both signs and the quarter turns included, is checked.
TEST_F(JointHost, MatchesTheReferenceOverEveryValueOfATurn) {
  for (std::int32_t value = -kOne; value <= kOne; ++value) {
    ASSERT_TRUE(MatchesReference(link, 1 + (value % 3 + 3) % 3, -value, value));
  }
}

}  // namespace
}  // namespace norv::hinge_test
