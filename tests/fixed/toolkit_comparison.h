// The toolkit's integer operations and rounding conversions compared with the exact model of
// tests/support/toolkit_reference.h: one comparison, shared by the reference tests (boundary and
// seeded random operands) and the differential fuzz target (operands from the fuzzer's input).
// Each function runs the operations on the operands it is given and hands every answer, with the
// model's, to `expect(operation, got, want)`; the caller decides what a disagreement does (count
// it, abort) and how the operands are shown. Both answers are plain values of one type: a Fixed
// as its raw std::int32_t, a Wide as the std::int64_t its two words make, a truth value as bool.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include <norv/fixed/fixed.h>
#include <norv/fixed/real.h>
#include <norv/fixed/wide.h>
#include "tests/support/toolkit_reference.h"

namespace norv::test {

// A Wide holding the two words of v, made without the Wide's own conversions.
inline Wide MakeWide(std::int64_t v) {
  const std::array<std::int64_t, 2> words = ref::Words(v);
  return Wide::FromWords(static_cast<std::int32_t>(words[0]), static_cast<std::uint32_t>(words[1]));
}
// The value of a Wide's two words, read without its own conversions.
inline std::int64_t WideValue(Wide w) {
  return static_cast<std::int64_t>(
      (static_cast<std::uint64_t>(static_cast<std::uint32_t>(w.High())) << 32) | w.Low());
}

// ---- Fixed ----------------------------------------------------------------------------------

// The operations on one value: negation, floor, ceiling, bit length, the 32.32 widening.
template <class Expect>
void CompareFixed(std::int32_t a, Expect&& expect) {
  using ref::i128;
  const Fixed f = Fixed::FromRaw(a);
  expect("FromRaw", f.Raw(), a);
  expect("unary -", (-f).Raw(), ref::Wrap32(-i128{a}));
  expect("FixedFloor", FixedFloor(f).Raw(), ref::Floor(a));
  // The ceiling is defined where it is representable, the bit length for non-negative values.
  if (a <= ref::kMaxRaw) expect("FixedCeil", FixedCeil(f).Raw(), ref::Ceil(a));
  if (a >= 0) expect("BitLength", std::int32_t{f.BitLength()}, std::int32_t{ref::BitLength(a)});
  // 32.32 and back: the same value, and narrowing gives the starting value.
  expect("ToWide", WideValue(ToWide(f)), std::int64_t{a} * 65536);
  expect("ToWide then ToFixed", ToWide(f).ToFixed().Raw(), a);
}

// The four shifts of one value by n, 0 to 31.
template <class Expect>
void CompareFixedShifts(std::int32_t a, int n, Expect&& expect) {
  const Fixed f = Fixed::FromRaw(a);
  const std::int32_t right = ref::ShiftRight(a, n), left = ref::ShiftLeft(a, n);
  Fixed shiftedRight = f, shiftedLeft = f;
  shiftedRight >>= n;
  shiftedLeft <<= n;
  expect(">>", (f >> n).Raw(), right);
  expect("<<", (f << n).Raw(), left);
  expect(">>=", shiftedRight.Raw(), right);
  expect("<<=", shiftedLeft.Raw(), left);
}

// The operations on two values, and with the whole number n.
template <class Expect>
void CompareFixedPair(std::int32_t a, std::int32_t b, std::int16_t n, Expect&& expect) {
  using ref::i128;
  const Fixed fa = Fixed::FromRaw(a), fb = Fixed::FromRaw(b);

  const std::int32_t sum = ref::Wrap32(i128{a} + b), difference = ref::Wrap32(i128{a} - b);
  expect("+", (fa + fb).Raw(), sum);
  expect("-", (fa - fb).Raw(), difference);
  Fixed added = fa, subtracted = fa;
  added += fb;
  subtracted -= fb;
  expect("+=", added.Raw(), sum);
  expect("-=", subtracted.Raw(), difference);
  expect("<", fa < fb, a < b);
  expect(">", fa > fb, a > b);
  expect("<=", fa <= fb, a <= b);
  expect(">=", fa >= fb, a >= b);
  expect("==", fa == fb, a == b);
  expect("!=", fa != fb, a != b);

  const std::int64_t full = std::int64_t{a} * b;
  expect("FixedMulFull", WideValue(FixedMulFull(fa, fb)), full);
  expect("WideProduct", WideValue(WideProduct(fa, fb)), full);
  const std::int32_t product = ref::Mul(a, b);
  expect("FixedMul", FixedMul(fa, fb).Raw(), product);
  Fixed multiplied = fa;
  multiplied *= fb;
  expect("*=", multiplied.Raw(), product);
  const ref::Clamped clamped = ref::MulClamped(a, b);
  Fixed stored = fa;
  const bool inside = FixedMulClamped(stored, fb);
  expect("FixedMulClamped", stored.Raw(), clamped.raw);
  expect("FixedMulClamped result", inside, clamped.inside);

  // FixedDiv has a precondition (a divisor and a quotient that fits); FixedDivClamped has none.
  if (ref::DivDefined(a, b)) {
    const std::int32_t quotient = ref::Div(a, b);
    expect("FixedDiv", FixedDiv(fa, fb).Raw(), quotient);
    Fixed divided = fa;
    divided /= fb;
    expect("/=", divided.Raw(), quotient);
  }
  const std::int32_t clampedQuotient = ref::DivClamped(a, b);
  expect("FixedDivClamped", FixedDivClamped(fa, fb).Raw(), clampedQuotient);
  Fixed dividedInPlace = fa;
  FixedDivClamped(&dividedInPlace, fb);
  expect("FixedDivClamped in place", dividedInPlace.Raw(), clampedQuotient);

  const std::int32_t whole = ref::Wrap32(i128{n} * 65536);
  expect("FromInt", Fixed::FromInt(n).Raw(), whole);
  expect("FixedMulInt(f, n)", FixedMulInt(fa, n).Raw(), ref::MulInt(a, n));
  expect("FixedMulInt(n, f)", FixedMulInt(n, fa).Raw(), ref::MulInt(a, n));
  expect("FixedDivIntClamped", FixedDivIntClamped(fa, n).Raw(), ref::DivClamped(a, whole));
}

// ---- Wide -----------------------------------------------------------------------------------

// The operations on one value: its words and their order in memory, negation, sign, highest bit
// and narrowing; and Wide::FromInt of its low 32 bits.
template <class Expect>
void CompareWide(std::int64_t a, Expect&& expect) {
  using ref::i128;
  const Wide w = MakeWide(a);
  const std::array<std::int64_t, 2> words = ref::Words(a);
  expect("High", std::int64_t{w.High()}, words[0]);
  expect("Low", std::int64_t{w.Low()}, words[1]);
  std::int32_t firstInMemory;
  std::memcpy(&firstInMemory, &w, sizeof firstInMemory);
  expect("high word first in memory", std::int64_t{firstInMemory}, words[0]);
  const auto low = static_cast<std::int32_t>(a);
  expect("FromInt", WideValue(Wide::FromInt(low)), ref::Wrap64(i128{low} << 32));

  const std::int64_t negated = ref::Wrap64(-i128{a});
  Wide negatedInPlace = w, magnitude = w;
  negatedInPlace.Negate();
  magnitude.Abs();
  expect("unary -", WideValue(-w), negated);
  expect("Negate", WideValue(negatedInPlace), negated);
  expect("Abs", WideValue(magnitude), ref::Wrap64(ref::Abs(a)));
  expect("Sign", w.Sign(), ref::Sign(a));
  expect("HighestBit", w.HighestBit(), ref::HighestBit(a));
  expect("ToFixed", w.ToFixed().Raw(), ref::Narrow(a));
}

// The four shifts of one value by n, 0 to 63.
template <class Expect>
void CompareWideShifts(std::int64_t a, std::uint16_t n, Expect&& expect) {
  const Wide w = MakeWide(a);
  const std::int64_t right = ref::WideShiftRight(a, n), left = ref::WideShiftLeft(a, n);
  Wide shiftedRight = w, shiftedLeft = w;
  shiftedRight >>= n;
  shiftedLeft <<= n;
  expect(">>", WideValue(w >> n), right);
  expect("<<", WideValue(w << n), left);
  expect(">>=", WideValue(shiftedRight), right);
  expect("<<=", WideValue(shiftedLeft), left);
}

// The operations on two values, and SetHigh and SetLow replacing a's words by b's.
template <class Expect>
void CompareWidePair(std::int64_t a, std::int64_t b, Expect&& expect) {
  using ref::i128;
  const Wide wa = MakeWide(a), wb = MakeWide(b);
  const std::int64_t sum = ref::Wrap64(i128{a} + b), difference = ref::Wrap64(i128{a} - b);
  expect("+", WideValue(wa + wb), sum);
  expect("-", WideValue(wa - wb), difference);
  Wide added = wa, subtracted = wa;
  added += wb;
  subtracted -= wb;
  expect("+=", WideValue(added), sum);
  expect("-=", WideValue(subtracted), difference);
  expect("<", wa < wb, a < b);
  expect("<=", wa <= wb, a <= b);
  expect(">", wa > wb, a > b);
  expect(">=", wa >= wb, a >= b);
  expect("==", wa == wb, a == b);
  expect("!=", wa != wb, a != b);

  Wide set = wa;
  set.SetHigh(wb.High());
  set.SetLow(wb.Low());
  expect("SetHigh, SetLow", WideValue(set), b);
}

// SumOfSquares of the first `count` of eight values (-2 to 8; none for a count below 1).
template <class Expect>
void CompareSumOfSquares(std::int16_t count, const std::array<std::int32_t, 8>& raws,
                         Expect&& expect) {
  Fixed values[8];
  ref::i128 sum = 0;
  for (std::size_t i = 0; i < raws.size(); ++i) values[i] = Fixed::FromRaw(raws[i]);
  for (std::size_t i = 0; i < raws.size() && static_cast<int>(i) < count; ++i) {
    sum += ref::i128{raws[i]} * raws[i];
  }
  expect("SumOfSquares", WideValue(SumOfSquares(count, values)), ref::Wrap64(sum));
}

// DiscriminantRoot(a, b, c) with a root that held `before`: the sign of b² - 4ac, each step modulo
// 2^64 as Wide arithmetic is, and the root left as it was, zero, or WideSqrt of the discriminant.
template <class Expect>
void CompareDiscriminantRoot(std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t before,
                             Expect&& expect) {
  using ref::i128;
  const std::int64_t d = ref::Wrap64(i128{b} * b - i128{ref::Wrap64(i128{a} * c * 4)});
  Fixed root = Fixed::FromRaw(before);
  const std::int32_t sign =
      DiscriminantRoot(Fixed::FromRaw(a), Fixed::FromRaw(b), Fixed::FromRaw(c), &root);
  expect("DiscriminantRoot", sign, ref::Sign(d));
  expect("DiscriminantRoot root", root.Raw(), d < 0 ? before : d == 0 ? 0 : ref::WideSqrt(d));
}

// ---- Rounding conversions from reals --------------------------------------------------------

// RoundToFixed, FixedFromReal (and its in-range conversion, for x in range) and
// FixedFromRealClamped, with a flag that held `flag` and with none, on the real x. `reports()`
// answers how many range reports the bound host received since it was last asked.
template <class Expect, class Reports>
void CompareRounding(double x, std::uint8_t flag, Expect&& expect, Reports&& reports) {
  const std::int32_t want = ref::RoundToFixed(x);
  const bool outOfRange = ref::OutOfRange(x);
  const std::size_t report = outOfRange ? 1 : 0;
  expect("RoundToFixed", RoundToFixed(x).Raw(), want);
  expect("RoundToFixed reports", reports(), std::size_t{0});
  expect("FixedFromReal", FixedFromReal(x).Raw(), want);
  expect("FixedFromReal reports", reports(), report);
  if (!outOfRange) expect("RoundInRange", real_detail::RoundInRange(x).Raw(), want);

  std::uint8_t flagged = flag;
  const std::int32_t clamped = FixedFromRealClamped(x, &flagged).Raw();
  expect("FixedFromRealClamped", clamped,
         !outOfRange ? want : (x > 0 ? ref::kMaxRaw : ref::kMinRaw));
  expect("FixedFromRealClamped flag", flagged, outOfRange ? std::uint8_t{1} : flag);
  expect("FixedFromRealClamped reports", reports(), std::size_t{0});
  expect("FixedFromRealClamped(null)", FixedFromRealClamped(x, nullptr).Raw(), want);
  expect("FixedFromRealClamped(null) reports", reports(), report);
}

}  // namespace norv::test
