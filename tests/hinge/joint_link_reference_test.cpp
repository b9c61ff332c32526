// The joint link against a reference written here from exact integer arithmetic (64-bit products
// shifted with floor) and the C library's sin and cos, over random axes, pitches and joint values
// across the whole 32-bit range.
#include <cmath>
#include <cstdint>
#include <random>

#include "tests/hinge/joint_host.h"

namespace norv::hinge_test {
namespace {

// Bits 16 to 47 of the exact product: the 16.16 product rounded toward minus infinity, wrapped.
std::int32_t Product(std::int32_t a, std::int32_t b) {
  return static_cast<std::int32_t>((std::int64_t{a} * b) >> 16);
}

// x × 65536 rounded to the nearest integer, halves away from zero.
std::int32_t Rounded(double x) { return static_cast<std::int32_t>(std::round(x * 65536.0)); }

struct Reference {
  Cells transform, derivative;
};

Reference Expected(std::int32_t axis, std::int32_t pitch, std::int32_t value) {
  // Position of the screw axis k and of the two axes i, j turning into each other.
  const int k = axis - 1, i = (k + 1) % 3, j = (k + 2) % 3;
  const double angle = Product(value, kTwoPi) / 65536.0;
  const std::int32_t s = Rounded(std::sin(angle)), c = Rounded(std::cos(angle));

  Reference r{};
  r.transform[3 * i + i] = c;
  r.transform[3 * i + j] = s;
  r.transform[3 * j + i] = -s;
  r.transform[3 * j + j] = c;
  r.transform[3 * k + k] = kOne;
  r.transform[9 + k] = Product(value, pitch);

  r.derivative[3 * i + i] = Product(-kTwoPi, s);
  r.derivative[3 * i + j] = Product(kTwoPi, c);
  r.derivative[3 * j + i] = Product(-kTwoPi, c);
  r.derivative[3 * j + j] = Product(-kTwoPi, s);
  r.derivative[9 + k] = pitch;
  return r;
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
