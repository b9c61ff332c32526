// The integer operations of Fixed and Wide against the shared exact model (128-bit integers from
// what each operation means: a floored or truncated quotient, a magnitude test, a value modulo 2^32
// or 2^64), never from the word-level steps the toolkit takes, through the comparison the fuzz
// target shares (tests/fixed/toolkit_comparison.h). Operands: a table of boundary raw values taken
// pairwise, then seeded random operands of every bit width. Last, the rounding conversions from
// reals against the model's rule.
#include <gtest/gtest.h>

#include <bit>
#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

#include <norv/fixed/fixed.h>
#include <norv/fixed/real.h>
#include <norv/fixed/wide.h>
#include <norv/host_link/host_link.h>
#include "host/recording_host.h"
#include "tests/fixed/toolkit_comparison.h"
#include "tests/support/toolkit_reference.h"

namespace norv {
namespace {

namespace ref = test::ref;
using i128 = ref::i128;

// ---- Reporting ------------------------------------------------------------------------------

// A value in raw hex, as wide as its type: a Fixed by its raw value, a Wide's two words as the
// 64-bit value they make; a truth value as true or false.
template <class T>
std::string Hex(const T& value) {
  if constexpr (std::is_same_v<T, bool>) {
    return value ? "true" : "false";
  } else if constexpr (std::is_same_v<T, Fixed>) {
    return Hex(value.Raw());
  } else {
    char text[24];
    std::snprintf(text, sizeof text, "0x%0*" PRIX64, static_cast<int>(2 * sizeof(T)),
                  static_cast<std::uint64_t>(static_cast<std::make_unsigned_t<T>>(value)));
    return text;
  }
}

// Counts disagreements with the reference and shows the first few in full, so that a broken
// operation names its operands without flooding the log.
class Mismatches {
 public:
  ~Mismatches() { EXPECT_EQ(count_, 0u) << "disagreements with the reference in all"; }

  // `operands` is only called to describe a disagreement.
  template <class T, class Operands>
  void Expect(const char* operation, const T& got, const T& want, const Operands& operands) {
    if (got == want) return;
    if (++count_ <= kShown) {
      ADD_FAILURE() << operation << "(" << operands() << ") gave " << Hex(got) << ", expected "
                    << Hex(want);
    }
  }
  // The `expect` of the shared comparison, for answers to the operands `operands` describes.
  template <class Operands>
  auto For(const Operands& operands) {
    return [this, &operands](const char* operation, const auto& got, const auto& want) {
      Expect(operation, got, want, operands);
    };
  }

 private:
  static constexpr std::uint64_t kShown = 10;
  std::uint64_t count_ = 0;
};

// ---- Operands -------------------------------------------------------------------------------

// 0, ±2^k and their neighbours for every k, and the values the clamping and rounding rules
// single out; only those that fit in `bits` bits.
std::vector<std::int64_t> Boundaries(int bits) {
  const i128 lowest = -(i128{1} << (bits - 1)), highest = (i128{1} << (bits - 1)) - 1;
  std::set<i128> values = {0, 0xFFFF, 0x1FFFF, 0x8000, ref::kMaxRaw, 0x7FFF8000, 0x7FFFFFFF};
  for (int k = 0; k < bits; ++k) {
    for (int d = -1; d <= 1; ++d) values.insert((i128{1} << k) + d);
  }
  if (bits == 64) {
    // Words that carry or borrow across the middle, and the magnitude of kWideMin.
    for (i128 v : {i128{0xFFFFFFFF}, i128{0x7FFFFFFF00000000}, i128{0x7FFFFFFE00000001},
                   i128{0x0000FFFF00000000}, i128{0x00007FFFFFFFFFFF}, i128{0x0000800000000000}}) {
      values.insert(v);
    }
  }
  std::set<std::int64_t> both;
  for (i128 v : values) {
    for (i128 s : {v, -v}) {
      if (s >= lowest && s <= highest) both.insert(static_cast<std::int64_t>(s));
    }
  }
  return {both.begin(), both.end()};
}

// Random values with a random number of significant bits (0 to `bits`) and a random sign, so
// that small, middle and extreme magnitudes all occur often.
class Operands {
 public:
  std::int32_t Raw() { return static_cast<std::int32_t>(Draw(32)); }
  std::int64_t Value() { return Draw(64); }
  std::int16_t Short() { return static_cast<std::int16_t>(Draw(16)); }
  std::uint16_t Count(int limit) { return static_cast<std::uint16_t>(rng_() % limit); }

 private:
  std::int64_t Draw(int bits) {
    const std::uint64_t pick = rng_();
    const int width = static_cast<int>(pick % (bits + 1));
    std::uint64_t v = rng_();
    if (width < 64) v &= (std::uint64_t{1} << width) - 1;
    if (pick & 0x100) v = 0 - v;
    // Sign-extend from `bits` bits.
    const int spare = 64 - bits;
    return static_cast<std::int64_t>(v << spare) >> spare;
  }
  std::mt19937_64 rng_{0x6E6F7276u};
};

constexpr int kRandomPairs = 300000;

// ---- Fixed ----------------------------------------------------------------------------------

// Every operation on ra alone, by every shift count or every seventh.
void CheckFixedValue(std::int32_t ra, Mismatches& m, bool everyShift) {
  const auto operand = [&] { return Hex(ra); };
  test::CompareFixed(ra, m.For(operand));
  for (int n = 0; n < 32; n += everyShift ? 1 : 7) {
    const auto withCount = [&] { return Hex(ra) + ", " + std::to_string(n); };
    test::CompareFixedShifts(ra, n, m.For(withCount));
  }
}

// Every operation on the pair, with rb's low 16 bits as the whole number.
void CheckFixedPair(std::int32_t ra, std::int32_t rb, Mismatches& m) {
  const auto operands = [&] { return Hex(ra) + ", " + Hex(rb); };
  test::CompareFixedPair(ra, rb, static_cast<std::int16_t>(rb), m.For(operands));
}

TEST(FixedReference, BoundaryPairs) {
  Mismatches m;
  const std::vector<std::int64_t> raws = Boundaries(32);
  for (std::int64_t a : raws) {
    CheckFixedValue(static_cast<std::int32_t>(a), m, true);
    for (std::int64_t b : raws)
      CheckFixedPair(static_cast<std::int32_t>(a), static_cast<std::int32_t>(b), m);
  }
}

TEST(FixedReference, RandomPairs) {
  Mismatches m;
  Operands random;
  for (int i = 0; i < kRandomPairs; ++i) {
    const std::int32_t a = random.Raw();
    CheckFixedValue(a, m, false);
    CheckFixedPair(a, random.Raw(), m);
  }
}

// ---- Wide -----------------------------------------------------------------------------------

// Every operation on va alone, by every shift count or every fifth.
void CheckWideValue(std::int64_t va, Mismatches& m, bool everyShift) {
  const auto operand = [&] { return Hex(va); };
  test::CompareWide(va, m.For(operand));
  for (std::uint16_t count = 0; count < 64; count += everyShift ? 1 : 5) {
    const auto withCount = [&] { return Hex(va) + ", " + std::to_string(count); };
    test::CompareWideShifts(va, count, m.For(withCount));
  }
}

void CheckWidePair(std::int64_t va, std::int64_t vb, Mismatches& m) {
  const auto operands = [&] { return Hex(va) + ", " + Hex(vb); };
  test::CompareWidePair(va, vb, m.For(operands));
}

TEST(WideReference, BoundaryPairs) {
  Mismatches m;
  const std::vector<std::int64_t> values = Boundaries(64);
  for (std::int64_t a : values) {
    CheckWideValue(a, m, true);
    for (std::int64_t b : values) CheckWidePair(a, b, m);
  }
}

TEST(WideReference, RandomPairs) {
  Mismatches m;
  Operands random;
  for (int i = 0; i < kRandomPairs; ++i) {
    const std::int64_t a = random.Value();
    CheckWideValue(a, m, false);
    CheckWidePair(a, random.Value(), m);
  }
}

TEST(WideReference, SumOfSquares) {
  Mismatches m;
  Operands random;
  std::array<std::int32_t, 8> raws;
  for (int i = 0; i < 50000; ++i) {
    const auto count = static_cast<std::int16_t>(random.Count(11) - 2);  // -2 to 8
    for (std::int32_t& raw : raws) raw = random.Raw();
    const auto operands = [&] {
      std::string text = std::to_string(count);
      for (int k = 0; k < count; ++k) text += ", " + Hex(raws[static_cast<std::size_t>(k)]);
      return text;
    };
    test::CompareSumOfSquares(count, raws, m.For(operands));
  }
  // Squares of -32768.0 are 2^62 each: two sum to -2^63, four wrap to zero.
  Fixed extremes[4];
  for (Fixed& f : extremes) f = Fixed::FromRaw(INT32_MIN);
  EXPECT_EQ(test::WideValue(SumOfSquares(2, extremes)), INT64_MIN);
  EXPECT_EQ(test::WideValue(SumOfSquares(4, extremes)), 0);
}

void CheckDiscriminant(std::int32_t ra, std::int32_t rb, std::int32_t rc, Mismatches& m) {
  const auto operands = [&] { return Hex(ra) + ", " + Hex(rb) + ", " + Hex(rc); };
  constexpr std::int32_t kUntouched = 0x5EED;
  test::CompareDiscriminantRoot(ra, rb, rc, kUntouched, m.For(operands));
}

TEST(WideReference, DiscriminantRoot) {
  Mismatches m;
  const std::vector<std::int32_t> edges = {
      0,          1,         -1,           0x8000,       -0x8000, 0x10000,  -0x10000,  0x20000,
      0x7FFFFFFF, INT32_MIN, ref::kMaxRaw, ref::kMinRaw, 0xFFFF,  -0x1FFFF, 0x01000000};
  for (std::int32_t a : edges) {
    for (std::int32_t b : edges) {
      for (std::int32_t c : edges) CheckDiscriminant(a, b, c, m);
    }
  }
  Operands random;
  for (int i = 0; i < 100000; ++i) CheckDiscriminant(random.Raw(), random.Raw(), random.Raw(), m);
}

// ---- Conversions from reals -----------------------------------------------------------------

std::string HexReal(double x) {
  char text[48];
  std::snprintf(text, sizeof text, "%a", x);
  return text;
}

TEST(RealReference, Rounding) {
  Mismatches m;
  devhost::RecordingHost host;
  BindHost(&host);
  // The reports since the last call, then forgotten; any but a range report is counted apart.
  std::size_t otherReports = 0;
  const auto takeReports = [&] {
    const std::vector<devhost::Report> reports = host.reports();
    for (const devhost::Report& r : reports) otherReports += r != devhost::Report{32000, 0};
    host.ClearReports();
    return reports.size();
  };
  // The overflow flag as it was before: the lowest bit of x, so that both states occur.
  const auto check = [&](double x) {
    const auto operand = [&] { return HexReal(x); };
    const auto flag = static_cast<std::uint8_t>(std::bit_cast<std::uint64_t>(x) & 1);
    test::CompareRounding(x, flag, m.For(operand), takeReports);
  };

  for (double x : {0.0, -0.0, 0x1p-1074, -0x1p-1074, 32767.0, -32767.0, 0x1p47, -0x1p47,
                   std::nextafter(0x1p47, 0.0), std::nextafter(-0x1p47, 0.0), HUGE_VAL, -HUGE_VAL,
                   std::nan("")}) {
    check(x);
  }
  Operands random;
  std::mt19937_64 rng(0x7265616Cu);
  for (int i = 0; i < 200000; ++i) {
    // Exact halves between raw values, where the direction of rounding shows.
    check((random.Raw() + 0.5) / 65536);
    // Any magnitude from 2^-30 to 2^60, both signs.
    const int exponent = static_cast<int>(rng() % 91) - 30;
    const double mantissa = 1.0 + static_cast<double>(rng() >> 12) * 0x1p-52;
    check(std::ldexp((rng() & 1) ? -mantissa : mantissa, exponent));
    // Any bit pattern: subnormals, infinities and NaNs too.
    check(std::bit_cast<double>(rng()));
  }
  EXPECT_EQ(otherReports, 0u);
  BindHost(nullptr);
}

// Every raw value within the accepted range comes back from its real unchanged.
TEST(RealReference, RoundTrip) {
  Mismatches m;
  for (std::int64_t raw = -0x7FFF0000; raw <= 0x7FFF0000; raw += 4093) {
    const Fixed f = Fixed::FromRaw(static_cast<std::int32_t>(raw));
    m.Expect("FixedFromReal(FixedToReal)", FixedFromReal(FixedToReal(f)), f,
             [&] { return Hex(f); });
  }
}

}  // namespace
}  // namespace norv
