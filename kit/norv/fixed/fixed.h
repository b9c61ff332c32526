// Fixed: the signed 16.16 fixed-point scalar of every interface. Plain arithmetic wraps modulo
// 2^32 (computed on unsigned values, so nothing is undefined); the clamping operations replace
// results that do not fit by +-32767.0.
//
// Part of the toolkit's surface, which holds more than the servers call: see norv/server.h.
#pragma once

#include <bit>
#include <cassert>
#include <concepts>
#include <cstdint>
#include <utility>

namespace norv {

class Fixed {
 public:
  // Leaves the raw value unset, like any plain value.
  Fixed() = default;

  static constexpr Fixed FromRaw(std::int32_t raw) {
    Fixed f;
    f.raw_ = raw;
    return f;
  }
  // n × 65536: the whole numbers -32768 to 32767.
  static constexpr Fixed FromInt(std::int16_t n) {
    return FromRaw(static_cast<std::int32_t>(static_cast<std::uint32_t>(n) << 16));
  }
  // A whole number of any other integer type must be a constant in -32768 to 32767, checked while
  // compiling: a variable does not compile (narrow it to std::int16_t where it is known to fit),
  // and neither does a constant out of range.
  template <std::integral T>
  requires(!std::same_as<T, std::int16_t>) static consteval Fixed FromInt(T n) {
    if (std::cmp_less(n, -32768) || std::cmp_greater(n, 32767)) WholeNumberOutOfRange();
    return FromInt(static_cast<std::int16_t>(n));
  }

  constexpr std::int32_t Raw() const { return raw_; }

  constexpr Fixed& operator+=(Fixed b) { return *this = FromRaw(Wrap(U(raw_) + U(b.raw_))); }
  constexpr Fixed& operator-=(Fixed b) { return *this = FromRaw(Wrap(U(raw_) - U(b.raw_))); }
  // Shift counts are taken modulo 32.
  constexpr Fixed& operator>>=(int n) { return *this = FromRaw(raw_ >> (n & 31)); }
  constexpr Fixed& operator<<=(int n) { return *this = FromRaw(Wrap(U(raw_) << (n & 31))); }
  // FixedMul and FixedDiv in place; /= carries FixedDiv's precondition.
  constexpr Fixed& operator*=(Fixed b);
  constexpr Fixed& operator/=(Fixed b);

  constexpr Fixed operator-() const { return FromRaw(Wrap(0u - U(raw_))); }
  constexpr Fixed operator>>(int n) const { return Fixed(*this) >>= n; }
  constexpr Fixed operator<<(int n) const { return Fixed(*this) <<= n; }

  friend constexpr Fixed operator+(Fixed a, Fixed b) { return a += b; }
  friend constexpr Fixed operator-(Fixed a, Fixed b) { return a -= b; }
  friend constexpr bool operator==(Fixed a, Fixed b) { return a.raw_ == b.raw_; }
  friend constexpr bool operator!=(Fixed a, Fixed b) { return a.raw_ != b.raw_; }
  friend constexpr bool operator<(Fixed a, Fixed b) { return a.raw_ < b.raw_; }
  friend constexpr bool operator>(Fixed a, Fixed b) { return a.raw_ > b.raw_; }
  friend constexpr bool operator<=(Fixed a, Fixed b) { return a.raw_ <= b.raw_; }
  friend constexpr bool operator>=(Fixed a, Fixed b) { return a.raw_ >= b.raw_; }

  // Significant bits of a non-negative raw value (0 for zero, 17 for 1.0); 32 for a negative one.
  constexpr std::int16_t BitLength() const {
    return static_cast<std::int16_t>(std::bit_width(U(raw_)));
  }

  // Other spellings (see norv/server.h): the real functions of fixed/real.h as members, acting on
  // this value.
  void SinCos(Fixed* sine, Fixed* cosine) const;
  void SinCosDegrees(Fixed* sine, Fixed* cosine) const;
  Fixed Sqrt() const;
  // Sets this value to the angle of the point (x, y): radians 0 to 2π, or degrees 0 to 360.
  void SetAtan2(Fixed y, Fixed x);
  void SetAtan2Degrees(Fixed y, Fixed x);

 private:
  // Never defined: reached only while compiling FromInt with a constant out of range, which then
  // fails to compile.
  static void WholeNumberOutOfRange();

  static constexpr std::uint32_t U(std::int32_t v) { return static_cast<std::uint32_t>(v); }
  static constexpr std::int32_t Wrap(std::uint32_t v) { return static_cast<std::int32_t>(v); }

  std::int32_t raw_;
};

static_assert(sizeof(Fixed) == 4 && alignof(Fixed) == 4);

// The clamping limits, symmetric and one whole unit inside the raw extremes, and zero.
inline constexpr Fixed kFixedZero = Fixed::FromInt(0);
inline constexpr Fixed kFixedMax = Fixed::FromInt(32767);
inline constexpr Fixed kFixedMin = Fixed::FromInt(-32767);

// Bits 16 to 47 of the exact product: divided by 65536, rounded toward minus infinity, wrapped.
constexpr Fixed FixedMul(Fixed a, Fixed b) {
  return Fixed::FromRaw(static_cast<std::int32_t>((std::int64_t{a.Raw()} * b.Raw()) >> 16));
}

// The product clamped to +-32767.0 when bits 47 to 63 of the exact product are not all equal.
// Stores into `a`; true exactly when the stored value is neither limit.
constexpr bool FixedMulClamped(Fixed& a, Fixed b) {
  const std::int64_t product = std::int64_t{a.Raw()} * b.Raw();
  const std::int32_t high = static_cast<std::int32_t>(product >> 32);
  const std::uint32_t top = static_cast<std::uint32_t>(high) & 0xFFFF8000u;
  if (top == 0 || top == 0xFFFF8000u) {
    a = Fixed::FromRaw(static_cast<std::int32_t>(product >> 16));
  } else {
    a = high > 0 ? kFixedMax : kFixedMin;
  }
  return a != kFixedMax && a != kFixedMin;
}

// f × n for a whole number n: exactly raw f × n, wrapped.
constexpr Fixed FixedMulInt(Fixed f, std::int16_t n) {
  return Fixed::FromRaw(static_cast<std::int32_t>(static_cast<std::uint32_t>(f.Raw()) *
                                                  static_cast<std::uint32_t>(n)));
}

// (a × 65536) / b truncated toward zero. The caller guarantees b != 0 and a quotient that fits in
// 32 bits; FixedDivClamped serves callers that cannot. Builds with assertions stop on a call that
// breaks either; other builds divide all the same.
constexpr Fixed FixedDiv(Fixed a, Fixed b) {
  assert(b.Raw() != 0 && "FixedDiv: zero divisor");
  const std::int64_t quotient = (std::int64_t{a.Raw()} * 65536) / b.Raw();
  assert(quotient >= INT32_MIN && quotient <= INT32_MAX && "FixedDiv: quotient beyond 32 bits");
  return Fixed::FromRaw(static_cast<std::int32_t>(quotient));
}

// The quotient, or +-32767.0 by the signs when it does not fit (a zero divisor counts as not
// positive; 0 / 0 is 0). Results between 32767.0 and 32768.0 that fit are kept as computed.
constexpr Fixed FixedDivClamped(Fixed a, Fixed b) {
  const std::int32_t ra = a.Raw(), rb = b.Raw();
  const std::uint32_t magA =
      ra < 0 ? 0u - static_cast<std::uint32_t>(ra) : static_cast<std::uint32_t>(ra);
  const std::uint32_t magB =
      rb < 0 ? 0u - static_cast<std::uint32_t>(rb) : static_cast<std::uint32_t>(rb);
  if ((magA >> 15) < magB) return FixedDiv(a, b);
  if (ra > 0) return rb > 0 ? kFixedMax : kFixedMin;
  if (ra < 0) return rb > 0 ? kFixedMin : kFixedMax;
  return kFixedZero;
}

constexpr Fixed FixedDivIntClamped(Fixed f, std::int16_t n) {
  return FixedDivClamped(f, Fixed::FromInt(n));
}

constexpr Fixed& Fixed::operator*=(Fixed b) { return *this = FixedMul(*this, b); }
constexpr Fixed& Fixed::operator/=(Fixed b) { return *this = FixedDiv(*this, b); }

// The whole number at or below a (the fraction cleared), and at or above it.
constexpr Fixed FixedFloor(Fixed a) {
  return Fixed::FromRaw(
      static_cast<std::int32_t>(static_cast<std::uint32_t>(a.Raw()) & 0xFFFF0000u));
}
constexpr Fixed FixedCeil(Fixed a) {
  const std::uint32_t t = static_cast<std::uint32_t>(a.Raw()) & 0xFFFF0000u;
  const bool hasFraction = a.Raw() > static_cast<std::int32_t>(t);
  return Fixed::FromRaw(static_cast<std::int32_t>(hasFraction ? t + 0x10000u : t));
}

// ---- Other spellings (see norv/server.h) ----

// FixedMulInt with the whole number first.
constexpr Fixed FixedMulInt(std::int16_t n, Fixed f) { return FixedMulInt(f, n); }
// FixedDivClamped in place: *a becomes FixedDivClamped(*a, b).
constexpr void FixedDivClamped(Fixed* a, Fixed b) { *a = FixedDivClamped(*a, b); }

}  // namespace norv
