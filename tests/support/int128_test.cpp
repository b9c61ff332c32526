// The portable 128-bit integer of the exact references: bit-exact values everywhere, and every
// operation against the compiler's own 128-bit integer where it has one.
#include "tests/support/int128.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>

namespace norv::test {
namespace {

// Checks Int128 in two ways: a table of chosen results compared word by word, and, where the
// compiler defines __SIZEOF_INT128__, 200000 seeded rounds that run the same operations on an
// Int128 and on a built-in integer with the same bits. Draw makes both forms of an operand at
// once, and ExpectSame compares a result's two words. The table needs no built-in type, so the
// edge values are checked on every compiler.
constexpr std::int64_t kMin64 = INT64_MIN;
constexpr std::uint64_t kAll = ~std::uint64_t{0};
constexpr Int128 kMin128 = Int128::FromWords(kMin64, 0);
constexpr Int128 kMax128 = Int128::FromWords(INT64_MAX, kAll);

constexpr bool Is(Int128 v, std::int64_t high, std::uint64_t low) {
  return v.High() == high && v.Low() == low;
}

// Usable in constant expressions, like the built-in type.
static_assert(Is(Int128(-1), -1, kAll) && Is(Int128(kAll), 0, kAll));
static_assert(Is(Int128(kMin64) * kMin64, 0x4000000000000000, 0));  // 2^126

TEST(Int128, BitExactValues) {
  struct Case {
    Int128 got;
    std::int64_t high;
    std::uint64_t low;
  };
  const Case cases[] = {
      {Int128(kAll) + 1, 1, 0},                          // carry into the high word
      {Int128(0) - 1, -1, kAll},                         // borrow out of it
      {Int128(kAll) * kAll, -2, 1},                      // (2^64 - 1)^2 = 2^128 - 2^65 + 1
      {Int128(kMin64) * kMin64, 0x4000000000000000, 0},  // 2^126
      {Int128(-3) * 5, -1, static_cast<std::uint64_t>(-15)},
      {kMax128 + 1, kMin64, 0},  // wraps to -2^127
      {-kMin128, kMin64, 0},     // -(-2^127) stays
      {kMin128 / -1, kMin64, 0},
      {(Int128(1) << 100) / 3, 0x555555555, 0x5555555555555555},
      {Int128(-7) / 2, -1, static_cast<std::uint64_t>(-3)},  // toward zero
      {Int128(-7) % 2, -1, static_cast<std::uint64_t>(-1)},  // the dividend's sign
      {Int128(7) % -2, 0, 1},
      {kMin128 % 10, -1, static_cast<std::uint64_t>(-8)},  // 2^127 = ...728
      {Int128(1) << 64, 1, 0},
      {Int128(1) << 127, kMin64, 0},
      {Int128(3) << 63, 1, std::uint64_t{1} << 63},
      {kMin128 >> 64, -1, static_cast<std::uint64_t>(kMin64)},
      {kMin128 >> 127, -1, kAll},
      {kMin128 >> 1, static_cast<std::int64_t>(0xC000000000000000), 0},
      {Int128::FromWords(5, 1) >> 65, 0, 2},
      {Int128::FromWords(-2, 0) >> 100, -1, kAll},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.got.High(), c.high) << c.got;
    EXPECT_EQ(c.got.Low(), c.low) << c.got;
  }
  EXPECT_LT(kMin128, Int128(0));
  EXPECT_LT(Int128(-1), Int128(0));
  // The high words must decide first: the left side has the larger low word, yet 2^64 - 1 is below
  // 2^64.
  EXPECT_LT(Int128(kAll), Int128(1) << 64);
  EXPECT_GT(kMax128, Int128(kAll));
  // Only the low 32 bits, 0x80000001, survive the cast; the 7 and 0x12345678 above them drop out.
  EXPECT_EQ(static_cast<std::int32_t>(Int128::FromWords(7, 0x1234567880000001)), INT32_MIN + 1);
  EXPECT_EQ(static_cast<std::uint64_t>(Int128(-1)), kAll);
}

#ifdef __SIZEOF_INT128__
// Words of every magnitude with a random sign; now and then the extremes.
Int128 Draw(std::mt19937_64& rng, __int128* same) {
  // One number makes all the choices, each from its own bits, so the shifts and the special cases
  // do not follow each other.
  const std::uint64_t pick = rng();
  // Both shifts stay within 0 to 63, since shifting a 64-bit word by 64 is undefined.
  std::uint64_t high = rng() >> (pick % 64), low = rng() >> ((pick >> 6) % 64);
  if ((pick >> 12) % 8 == 0) high = (pick >> 16) % 2 == 0 ? 0 : kAll;  // a 64-bit value
  // This comes last so that it overrides the case above and gives exactly -2^127.
  if ((pick >> 20) % 32 == 0) high = static_cast<std::uint64_t>(kMin64), low = 0;
  *same = static_cast<__int128>((static_cast<unsigned __int128>(high) << 64) | low);
  return Int128::FromWords(static_cast<std::int64_t>(high), low);
}

void ExpectSame(Int128 got, __int128 want, const char* what, int i) {
  const auto bits = static_cast<unsigned __int128>(want);
  ASSERT_EQ(got.High(), static_cast<std::int64_t>(bits >> 64)) << what << " " << i;
  ASSERT_EQ(got.Low(), static_cast<std::uint64_t>(bits)) << what << " " << i;
}

TEST(Int128, MatchesTheBuiltInType) {
  std::mt19937_64 rng(0x128128);
  for (int i = 0; i < 200000; ++i) {
    __int128 x, y;
    const Int128 a = Draw(rng, &x), b = Draw(rng, &y);
    // Signed overflow is undefined, so the expected sums, products and negations are computed
    // unsigned, where they wrap modulo 2^128.
    const auto ux = static_cast<unsigned __int128>(x), uy = static_cast<unsigned __int128>(y);
    ExpectSame(a + b, static_cast<__int128>(ux + uy), "+", i);
    ExpectSame(a - b, static_cast<__int128>(ux - uy), "-", i);
    ExpectSame(a * b, static_cast<__int128>(ux * uy), "*", i);
    ExpectSame(-a, static_cast<__int128>(0 - ux), "negate", i);
    const __int128 min = static_cast<__int128>(static_cast<unsigned __int128>(1) << 127);
    // The built-in division is undefined for a zero divisor and for -2^127 / -1, whose quotient
    // 2^127 does not fit.
    if (y != 0 && !(x == min && y == -1)) {
      ExpectSame(a / b, x / y, "/", i);
      ExpectSame(a % b, x % y, "%", i);
    }
    const int n = static_cast<int>(rng() % 128);
    ExpectSame(a << n, static_cast<__int128>(ux << n), "<<", i);
    // This shifts the signed x, not ux, so that copies of the sign bit fill from the top.
    ExpectSame(a >> n, x >> n, ">>", i);
    ASSERT_EQ(a < b, x < y) << i;
    ASSERT_EQ(a == b, x == y) << i;
    ASSERT_EQ(static_cast<std::int32_t>(a), static_cast<std::int32_t>(x)) << i;
  }
}
#endif

}  // namespace
}  // namespace norv::test
