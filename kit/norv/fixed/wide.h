// Wide: a signed 64-bit integer held as a signed high word followed by an unsigned low word (the
// high word first in memory). It holds exact products of two Fixed values and sums of them, read
// as 32.32 fixed point. Arithmetic wraps modulo 2^64 and is computed through native 64-bit values.
//
// Part of the toolkit's surface, which holds more than the servers call: see norv/server.h.
#pragma once

#include <bit>
#include <cstdint>

#include <norv/fixed/fixed.h>

namespace norv {

class Wide {
 public:
  // Leaves both words unset, like any plain value.
  Wide() = default;

  static constexpr Wide FromWords(std::int32_t high, std::uint32_t low) {
    Wide w;
    w.high_ = high;
    w.low_ = low;
    return w;
  }
  // The whole number n in 32.32: n in the high word, zero in the low word.
  static constexpr Wide FromInt(std::int32_t n) { return FromWords(n, 0); }
  // To and from the native 64-bit value: both words taken together as one 64-bit pattern, in
  // the order InMemoryOrder gives.
  static constexpr Wide FromInt64(std::int64_t v) {
    return std::bit_cast<Wide>(InMemoryOrder(static_cast<std::uint64_t>(v)));
  }
  constexpr std::int64_t ToInt64() const {
    return static_cast<std::int64_t>(InMemoryOrder(std::bit_cast<std::uint64_t>(*this)));
  }

  constexpr std::int32_t High() const { return high_; }
  constexpr std::uint32_t Low() const { return low_; }
  constexpr void SetHigh(std::int32_t high) { high_ = high; }
  constexpr void SetLow(std::uint32_t low) { low_ = low; }

  constexpr Wide& operator+=(Wide b) { return *this = FromBits(Bits() + b.Bits()); }
  constexpr Wide& operator-=(Wide b) { return *this = FromBits(Bits() - b.Bits()); }
  // Shift counts are taken modulo 64. The right shift is arithmetic.
  constexpr Wide& operator>>=(std::uint16_t n) { return *this = FromInt64(ToInt64() >> (n & 63)); }
  constexpr Wide& operator<<=(std::uint16_t n) { return *this = FromBits(Bits() << (n & 63)); }
  constexpr Wide operator>>(std::uint16_t n) const { return Wide(*this) >>= n; }
  constexpr Wide operator<<(std::uint16_t n) const { return Wide(*this) <<= n; }

  // Two's-complement negation in place (-2^63 stays -2^63).
  constexpr void Negate() { *this = FromBits(0 - Bits()); }
  constexpr void Abs() {
    if (Sign() < 0) Negate();
  }
  constexpr Wide operator-() const {
    Wide w = *this;
    w.Negate();
    return w;
  }

  constexpr std::int32_t Sign() const {
    return high_ > 0 ? 1 : high_ < 0 ? -1 : (low_ != 0 ? 1 : 0);
  }
  // The number of the most significant set bit, 1 (least significant) to 64; 0 for zero and 64 for
  // any negative value.
  constexpr std::int32_t HighestBit() const {
    return static_cast<std::int32_t>(std::bit_width(Bits()));
  }

  // The value narrowed to Fixed: bits 16 to 47 (rounded toward minus infinity) when it lies in
  // -2^47 to 2^47 - 1, otherwise zero.
  constexpr Fixed ToFixed() const {
    // The value lies in that range exactly when its bits 16 to 63 fit in 32 signed bits.
    const std::int64_t narrowed = ToInt64() >> 16;
    const auto raw = static_cast<std::int32_t>(narrowed);
    return Fixed::FromRaw(narrowed == raw ? raw : 0);
  }

  // On the 64-bit values directly, as the compound forms are.
  friend constexpr Wide operator+(Wide a, Wide b) { return FromBits(a.Bits() + b.Bits()); }
  friend constexpr Wide operator-(Wide a, Wide b) { return FromBits(a.Bits() - b.Bits()); }
  friend constexpr bool operator==(Wide a, Wide b) { return a.Bits() == b.Bits(); }
  friend constexpr bool operator!=(Wide a, Wide b) { return a.Bits() != b.Bits(); }
  friend constexpr bool operator<(Wide a, Wide b) { return a.ToInt64() < b.ToInt64(); }
  friend constexpr bool operator<=(Wide a, Wide b) { return a.ToInt64() <= b.ToInt64(); }
  friend constexpr bool operator>(Wide a, Wide b) { return a.ToInt64() > b.ToInt64(); }
  friend constexpr bool operator>=(Wide a, Wide b) { return a.ToInt64() >= b.ToInt64(); }

 private:
  constexpr std::uint64_t Bits() const { return static_cast<std::uint64_t>(ToInt64()); }
  static constexpr Wide FromBits(std::uint64_t v) {
    return FromInt64(static_cast<std::int64_t>(v));
  }

  // The native value as a 64-bit load of the two words sees it, and back: the same on a
  // big-endian machine; on a little-endian one the high word, first in memory, lands in the low
  // half, so the halves are exchanged (the exchange is its own inverse).
  static constexpr std::uint64_t InMemoryOrder(std::uint64_t v) {
    if constexpr (std::endian::native == std::endian::little) {
      return std::rotl(v, 32);
    } else {
      return v;
    }
  }

  std::int32_t high_;
  std::uint32_t low_;
};

static_assert(sizeof(Wide) == 8);

// The exact signed 64-bit product of two raw values: the 32.32 value a·b.
constexpr Wide WideProduct(Fixed a, Fixed b) {
  return Wide::FromInt64(std::int64_t{a.Raw()} * b.Raw());
}

// The same value in 32.32: ToWide(f).ToFixed() == f for every f.
constexpr Wide ToWide(Fixed f) { return Wide::FromInt64(std::int64_t{f.Raw()} * 65536); }

// The sum of the exact squares of `count` values (zero for a count of zero or less).
constexpr Wide SumOfSquares(std::int16_t count, const Fixed* values) {
  Wide sum = Wide::FromInt(0);
  for (std::int16_t i = 0; i < count; ++i) sum += WideProduct(values[i], values[i]);
  return sum;
}

// The 16.16 square root of a non-negative 32.32 value, truncated; meaningful below 2^62.
Fixed WideSqrt(Wide w);

// a / b through single-precision images of both operands, rounded to Fixed; clamped to +-32767.0
// outside that range; 0 / 0 gives -32767.0.
Fixed WideRatio(Wide a, Wide b);

// Roots of a·x² + b·x + c: with D = b² - 4·a·c (exact in 32.32), answers -1 for D < 0 (root
// untouched), 0 for D = 0 (root 0), 1 otherwise with root = WideSqrt(D).
std::int32_t DiscriminantRoot(Fixed a, Fixed b, Fixed c, Fixed* root);

// ---- Other spellings (see norv/server.h) ----

// WideProduct under the name of the Fixed operations.
constexpr Wide FixedMulFull(Fixed a, Fixed b) { return WideProduct(a, b); }

}  // namespace norv
