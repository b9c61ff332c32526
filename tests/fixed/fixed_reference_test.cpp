// The integer operations of Fixed and Wide against the shared exact model (128-bit integers from
// what each operation means: a floored or truncated quotient, a magnitude test, a value modulo 2^32
// or 2^64), never from the word-level steps the toolkit takes. Operands: a table of boundary raw
// values taken pairwise, then seeded random operands of every bit width. Last, the rounding
// conversions from reals against the model's rule.
#include <gtest/gtest.h>

#include <bit>
#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <ostream>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <norv/fixed/fixed.h>
#include <norv/fixed/real.h>
#include <norv/fixed/wide.h>
#include <norv/host_link/host_link.h>
#include "host/recording_host.h"
#include "tests/support/toolkit_reference.h"

namespace norv {
namespace {

namespace ref = test::ref;
using i128 = ref::i128;
using ref::FloorDiv;
using ref::kMaxRaw;
using ref::kMinRaw;
using ref::kOne;
using ref::Wrap32;
using ref::Wrap64;

Wide MakeWide(std::int64_t v) {
  return Wide::FromWords(static_cast<std::int32_t>(FloorDiv(v, i128{1} << 32)),
                         static_cast<std::uint32_t>(static_cast<std::uint64_t>(v)));
}

// The largest r with r² <= v.
std::uint64_t IntegerSqrt(std::uint64_t v) {
  std::uint64_t lo = 0, hi = std::uint64_t{1} << 32;
  while (hi - lo > 1) {
    const std::uint64_t mid = (lo + hi) / 2;
    (i128{mid} * mid <= v ? lo : hi) = mid;
  }
  return lo;
}

// ---- Reporting ------------------------------------------------------------------------------

std::string Hex(std::int32_t v) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08" PRIX32, static_cast<std::uint32_t>(v));
  return text;
}
std::string Hex(bool v) { return v ? "true" : "false"; }
std::string Hex(Fixed f) { return Hex(f.Raw()); }

// Both words of a Wide, compared without the Wide's own operators.
struct Words {
  std::int32_t high;
  std::uint32_t low;
  friend bool operator==(const Words&, const Words&) = default;
};
Words WordsOf(Wide w) { return {w.High(), w.Low()}; }
Words WordsOf(i128 v) {
  const std::int64_t bits = Wrap64(v);
  return {static_cast<std::int32_t>(bits >> 32), static_cast<std::uint32_t>(bits)};
}
std::string Hex(Words w) {
  char text[32];
  std::snprintf(text, sizeof text, "(0x%08" PRIX32 ", 0x%08" PRIX32 ")",
                static_cast<std::uint32_t>(w.high), w.low);
  return text;
}
std::string Hex(Wide w) { return Hex(WordsOf(w)); }
void PrintTo(const Words& w, std::ostream* out) { *out << Hex(w); }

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

 private:
  static constexpr std::uint64_t kShown = 10;
  std::uint64_t count_ = 0;
};

// ---- Operands -------------------------------------------------------------------------------

// 0, ±2^k and their neighbours for every k, and the values the clamping and rounding rules
// single out; only those that fit in `bits` bits.
std::vector<std::int64_t> Boundaries(int bits) {
  const i128 lowest = -(i128{1} << (bits - 1)), highest = (i128{1} << (bits - 1)) - 1;
  std::set<i128> values = {0, 0xFFFF, 0x1FFFF, 0x8000, kMaxRaw, 0x7FFF8000, 0x7FFFFFFF};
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

void CheckFixedPair(std::int32_t ra, std::int32_t rb, Mismatches& m) {
  const Fixed a = Fixed::FromRaw(ra), b = Fixed::FromRaw(rb);
  const auto operands = [&] { return Hex(ra) + ", " + Hex(rb); };

  m.Expect("+", (a + b).Raw(), Wrap32(i128{ra} + rb), operands);
  m.Expect("-", (a - b).Raw(), Wrap32(i128{ra} - rb), operands);
  Fixed sum = a, difference = a;
  sum += b;
  difference -= b;
  m.Expect("+=", sum.Raw(), Wrap32(i128{ra} + rb), operands);
  m.Expect("-=", difference.Raw(), Wrap32(i128{ra} - rb), operands);
  m.Expect("<", a < b, ra < rb, operands);
  m.Expect(">", a > b, ra > rb, operands);
  m.Expect("<=", a <= b, ra <= rb, operands);
  m.Expect(">=", a >= b, ra >= rb, operands);
  m.Expect("==", a == b, ra == rb, operands);
  m.Expect("!=", a != b, ra != rb, operands);

  const std::int32_t product = ref::Mul(ra, rb);
  m.Expect("FixedMul", FixedMul(a, b).Raw(), product, operands);
  Fixed inPlace = a;
  inPlace *= b;
  m.Expect("*=", inPlace.Raw(), product, operands);

  const ref::Clamped clamped = ref::MulClamped(ra, rb);
  Fixed stored = a;
  const bool inside = FixedMulClamped(stored, b);
  m.Expect("FixedMulClamped", stored.Raw(), clamped.raw, operands);
  m.Expect("FixedMulClamped result", inside, clamped.inside, operands);

  const std::int16_t n = static_cast<std::int16_t>(rb);
  const auto withShort = [&] { return Hex(ra) + ", " + std::to_string(n); };
  m.Expect("FixedMulInt(f, n)", FixedMulInt(a, n).Raw(), Wrap32(i128{ra} * n), withShort);
  m.Expect("FixedMulInt(n, f)", FixedMulInt(n, a).Raw(), Wrap32(i128{ra} * n), withShort);
  m.Expect("FixedDivIntClamped", FixedDivIntClamped(a, n).Raw(), ref::DivClamped(ra, n * 65536),
           withShort);

  if (ref::DivDefined(ra, rb)) {
    const std::int32_t quotient = ref::Div(ra, rb);
    m.Expect("FixedDiv", FixedDiv(a, b).Raw(), quotient, operands);
    Fixed divided = a;
    divided /= b;
    m.Expect("/=", divided.Raw(), quotient, operands);
  }
  const std::int32_t clampedQuotient = ref::DivClamped(ra, rb);
  m.Expect("FixedDivClamped", FixedDivClamped(a, b).Raw(), clampedQuotient, operands);
  Fixed dividedInPlace = a;
  FixedDivClamped(&dividedInPlace, b);
  m.Expect("FixedDivClamped in place", dividedInPlace.Raw(), clampedQuotient, operands);

  const i128 full = i128{ra} * rb;
  m.Expect("FixedMulFull", WordsOf(FixedMulFull(a, b)), WordsOf(full), operands);
  m.Expect("WideProduct", WordsOf(WideProduct(a, b)), WordsOf(full), operands);
}

void CheckFixedValue(std::int32_t ra, Mismatches& m, bool everyShift) {
  const Fixed a = Fixed::FromRaw(ra);
  const auto operand = [&] { return Hex(ra); };

  m.Expect("unary -", (-a).Raw(), Wrap32(-i128{ra}), operand);
  m.Expect("FixedFloor", FixedFloor(a).Raw(), Wrap32(FloorDiv(ra, kOne) * kOne), operand);
  const i128 ceiling = -FloorDiv(-i128{ra}, kOne) * kOne;
  if (ceiling <= kMaxRaw) m.Expect("FixedCeil", FixedCeil(a).Raw(), Wrap32(ceiling), operand);
  if (ra >= 0) m.Expect("BitLength", std::int32_t{a.BitLength()}, ref::HighestBit(ra), operand);

  // 32.32 and back: the same value, and narrowing gives the starting value.
  const Wide widened = ToWide(a);
  m.Expect("ToWide", WordsOf(widened), WordsOf(i128{ra} * kOne), operand);
  m.Expect("ToWide then ToFixed", widened.ToFixed().Raw(), ra, operand);

  for (int n = 0; n < 32; n += everyShift ? 1 : 7) {
    const auto withCount = [&] { return Hex(ra) + ", " + std::to_string(n); };
    const std::int32_t right = static_cast<std::int32_t>(FloorDiv(ra, i128{1} << n));
    const std::int32_t left = Wrap32(i128{ra} * (i128{1} << n));
    Fixed r = a, l = a;
    r >>= n;
    l <<= n;
    m.Expect(">>", (a >> n).Raw(), right, withCount);
    m.Expect("<<", (a << n).Raw(), left, withCount);
    m.Expect(">>=", r.Raw(), right, withCount);
    m.Expect("<<=", l.Raw(), left, withCount);
  }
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

void CheckWidePair(std::int64_t va, std::int64_t vb, Mismatches& m) {
  const Wide a = MakeWide(va), b = MakeWide(vb);
  const auto operands = [&] { return Hex(a) + ", " + Hex(b); };

  const Words sum = WordsOf(i128{va} + vb), difference = WordsOf(i128{va} - vb);
  m.Expect("+", WordsOf(a + b), sum, operands);
  m.Expect("-", WordsOf(a - b), difference, operands);
  Wide added = a, subtracted = a;
  added += b;
  subtracted -= b;
  m.Expect("+=", WordsOf(added), sum, operands);
  m.Expect("-=", WordsOf(subtracted), difference, operands);

  m.Expect("<", a < b, va < vb, operands);
  m.Expect("<=", a <= b, va <= vb, operands);
  m.Expect(">", a > b, va > vb, operands);
  m.Expect(">=", a >= b, va >= vb, operands);
  m.Expect("==", a == b, va == vb, operands);
  m.Expect("!=", a != b, va != vb, operands);
}

void CheckWideValue(std::int64_t va, Mismatches& m, bool everyShift) {
  const Wide a = MakeWide(va);
  const auto operand = [&] { return Hex(a); };

  const Words negated = WordsOf(-i128{va});
  m.Expect("unary -", WordsOf(-a), negated, operand);
  Wide n = a, abs = a;
  n.Negate();
  abs.Abs();
  m.Expect("Negate", WordsOf(n), negated, operand);
  m.Expect("Abs", WordsOf(abs), WordsOf(ref::Abs(va)), operand);
  m.Expect("Sign", a.Sign(), std::int32_t{va > 0} - std::int32_t{va < 0}, operand);
  m.Expect("HighestBit", a.HighestBit(), ref::HighestBit(va), operand);
  m.Expect("ToFixed", a.ToFixed().Raw(), ref::Narrow(va), operand);

  for (std::uint16_t count = 0; count < 64; count += everyShift ? 1 : 5) {
    const auto withCount = [&] { return Hex(a) + ", " + std::to_string(count); };
    const Words right = WordsOf(FloorDiv(va, i128{1} << count));
    const Words left = WordsOf(i128{va} * (i128{1} << count));
    Wide r = a, l = a;
    r >>= count;
    l <<= count;
    m.Expect(">>", WordsOf(a >> count), right, withCount);
    m.Expect("<<", WordsOf(a << count), left, withCount);
    m.Expect(">>=", WordsOf(r), right, withCount);
    m.Expect("<<=", WordsOf(l), left, withCount);
  }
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
  Fixed values[8];
  i128 raws[8];
  for (int i = 0; i < 50000; ++i) {
    const int count = static_cast<int>(random.Count(11)) - 2;  // -2 to 8
    for (int k = 0; k < 8; ++k) {
      raws[k] = random.Raw();
      values[k] = Fixed::FromRaw(static_cast<std::int32_t>(raws[k]));
    }
    i128 want = 0;
    for (int k = 0; k < count; ++k) want += raws[k] * raws[k];
    const auto operands = [&] {
      std::string text = std::to_string(count);
      for (int k = 0; k < count; ++k) text += ", " + Hex(values[k]);
      return text;
    };
    m.Expect("SumOfSquares", WordsOf(SumOfSquares(static_cast<std::int16_t>(count), values)),
             WordsOf(want), operands);
  }
  // Squares of -32768.0 are 2^62 each: two sum to -2^63, four wrap to zero.
  Fixed extremes[4];
  for (Fixed& f : extremes) f = Fixed::FromRaw(INT32_MIN);
  EXPECT_EQ(WordsOf(SumOfSquares(2, extremes)), (Words{INT32_MIN, 0}));
  EXPECT_EQ(WordsOf(SumOfSquares(4, extremes)), (Words{0, 0}));
}

// D = b² - 4ac taken modulo 2^64 as the toolkit forms it; its sign decides, and where D is small
// enough for a double to hold it exactly the root must be the truncated integer root.
void CheckDiscriminant(std::int32_t ra, std::int32_t rb, std::int32_t rc, Mismatches& m) {
  const auto operands = [&] { return Hex(ra) + ", " + Hex(rb) + ", " + Hex(rc); };
  const std::int64_t d = Wrap64(i128{rb} * rb - 4 * (i128{ra} * rc));
  const std::int32_t sign = std::int32_t{d > 0} - std::int32_t{d < 0};
  constexpr std::int32_t kUntouched = 0x5EED;
  Fixed root = Fixed::FromRaw(kUntouched);
  m.Expect("DiscriminantRoot",
           DiscriminantRoot(Fixed::FromRaw(ra), Fixed::FromRaw(rb), Fixed::FromRaw(rc), &root),
           sign, operands);
  if (sign < 0) m.Expect("DiscriminantRoot root", root.Raw(), kUntouched, operands);
  if (sign == 0) m.Expect("DiscriminantRoot root", root.Raw(), 0, operands);
  if (sign > 0 && d < (std::int64_t{1} << 48)) {
    m.Expect("DiscriminantRoot root", root.Raw(),
             static_cast<std::int32_t>(IntegerSqrt(static_cast<std::uint64_t>(d))), operands);
  }
}

TEST(WideReference, DiscriminantRoot) {
  Mismatches m;
  const std::vector<std::int32_t> edges = {0,       1,        -1,      0x8000,     -0x8000,
                                           0x10000, -0x10000, 0x20000, 0x7FFFFFFF, INT32_MIN,
                                           kMaxRaw, kMinRaw,  0xFFFF,  -0x1FFFF,   0x01000000};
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
  std::uint64_t outOfRange = 0;
  const auto check = [&](double x) {
    const auto operand = [&] { return HexReal(x); };
    const std::int32_t want = ref::RoundToFixed(x);
    m.Expect("RoundToFixed", RoundToFixed(x).Raw(), want, operand);
    m.Expect("FixedFromReal", FixedFromReal(x).Raw(), want, operand);
    if (ref::OutOfRange(x)) {
      ++outOfRange;
    } else {
      m.Expect("RoundInRange", real_detail::RoundInRange(x).Raw(), want, operand);
    }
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
  EXPECT_EQ(host.reports().size(), outOfRange);
  for (const devhost::Report& r : host.reports()) ASSERT_EQ(r, (devhost::Report{32000, 0}));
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
