// A signed 128-bit integer for the exact references of the tests, written with two 64-bit words so
// that it exists on every target (32-bit compilers have no __int128). Arithmetic wraps modulo
// 2^128 like the built-in type; division truncates toward zero and the remainder takes the sign of
// the dividend; >> is arithmetic. Conversions to the built-in integers keep the low bits, as the
// built-in conversions do.
#pragma once

#include <compare>
#include <concepts>
#include <cstdint>
#include <cstdio>
#include <ostream>

namespace norv::test {

class Int128 {
 public:
  constexpr Int128() = default;
  // Any built-in integer, sign-extended when it is signed.
  template <std::integral T>
  constexpr Int128(T v)  // NOLINT(google-explicit-constructor): stands in for a built-in integer
      : high_(v < 0 ? ~std::uint64_t{0} : 0), low_(static_cast<std::uint64_t>(v)) {}

  static constexpr Int128 FromWords(std::int64_t high, std::uint64_t low) {
    Int128 v;
    v.high_ = static_cast<std::uint64_t>(high);
    v.low_ = low;
    return v;
  }
  constexpr std::int64_t High() const { return static_cast<std::int64_t>(high_); }
  constexpr std::uint64_t Low() const { return low_; }

  // The low bits, read as T.
  template <std::integral T>
  explicit constexpr operator T() const {
    return static_cast<T>(low_);
  }

  constexpr Int128 operator-() const { return Int128() - *this; }

  friend constexpr Int128 operator+(Int128 a, Int128 b) {
    const std::uint64_t low = a.low_ + b.low_;
    return Words(a.high_ + b.high_ + (low < a.low_ ? 1u : 0u), low);
  }
  friend constexpr Int128 operator-(Int128 a, Int128 b) {
    return Words(a.high_ - b.high_ - (a.low_ < b.low_ ? 1u : 0u), a.low_ - b.low_);
  }
  friend constexpr Int128 operator*(Int128 a, Int128 b) {
    Int128 p = MulWords(a.low_, b.low_);
    p.high_ += a.high_ * b.low_ + a.low_ * b.high_;
    return p;
  }
  // Truncating quotient; the divisor is not zero, and -2^127 / -1 wraps to -2^127.
  friend constexpr Int128 operator/(Int128 a, Int128 b) {
    const Int128 q = DivideMagnitudes(a.Magnitude(), b.Magnitude(), nullptr);
    return a.Negative() != b.Negative() ? -q : q;
  }
  friend constexpr Int128 operator%(Int128 a, Int128 b) {
    Int128 r;
    DivideMagnitudes(a.Magnitude(), b.Magnitude(), &r);
    return a.Negative() ? -r : r;
  }
  // Shift counts 0 to 127.
  friend constexpr Int128 operator<<(Int128 a, int n) {
    if (n == 0) return a;
    if (n >= 64) return Words(a.low_ << (n - 64), 0);
    return Words((a.high_ << n) | (a.low_ >> (64 - n)), a.low_ << n);
  }
  friend constexpr Int128 operator>>(Int128 a, int n) {
    if (n == 0) return a;
    const std::uint64_t fill = a.Negative() ? ~std::uint64_t{0} : 0;
    if (n >= 64)
      return Words(fill, n == 64 ? a.high_ : (a.high_ >> (n - 64)) | (fill << (128 - n)));
    return Words((a.high_ >> n) | (fill << (64 - n)), (a.low_ >> n) | (a.high_ << (64 - n)));
  }

  constexpr Int128& operator+=(Int128 b) { return *this = *this + b; }
  constexpr Int128& operator-=(Int128 b) { return *this = *this - b; }
  constexpr Int128& operator*=(Int128 b) { return *this = *this * b; }
  constexpr Int128& operator/=(Int128 b) { return *this = *this / b; }
  constexpr Int128& operator%=(Int128 b) { return *this = *this % b; }

  friend constexpr bool operator==(Int128 a, Int128 b) = default;
  friend constexpr std::strong_ordering operator<=>(Int128 a, Int128 b) {
    if (a.high_ != b.high_) return a.High() <=> b.High();
    return a.low_ <=> b.low_;
  }

  // Hexadecimal, both words, for failure messages.
  friend std::ostream& operator<<(std::ostream& out, Int128 v) {
    char text[48];
    std::snprintf(text, sizeof text, "0x%016llX_%016llX", static_cast<unsigned long long>(v.high_),
                  static_cast<unsigned long long>(v.low_));
    return out << text;
  }

 private:
  static constexpr Int128 Words(std::uint64_t high, std::uint64_t low) {
    Int128 v;
    v.high_ = high;
    v.low_ = low;
    return v;
  }
  constexpr bool Negative() const { return High() < 0; }
  // |v| as an unsigned pattern (2^127 for -2^127).
  constexpr Int128 Magnitude() const { return Negative() ? -*this : *this; }

  // The whole 128-bit product of two 64-bit words, from 32-bit halves.
  static constexpr Int128 MulWords(std::uint64_t a, std::uint64_t b) {
    const std::uint64_t a0 = a & 0xFFFFFFFFu, a1 = a >> 32, b0 = b & 0xFFFFFFFFu, b1 = b >> 32;
    const std::uint64_t p00 = a0 * b0, p01 = a0 * b1, p10 = a1 * b0, p11 = a1 * b1;
    const std::uint64_t middle = (p00 >> 32) + (p01 & 0xFFFFFFFFu) + (p10 & 0xFFFFFFFFu);
    return Words(p11 + (p01 >> 32) + (p10 >> 32) + (middle >> 32),
                 (middle << 32) | (p00 & 0xFFFFFFFFu));
  }

  // Unsigned division of the patterns n by d (d not zero): the quotient, and the remainder
  // through `remainder` when it is given.
  static constexpr Int128 DivideMagnitudes(Int128 n, Int128 d, Int128* remainder) {
    if (n.high_ == 0 && d.high_ == 0) {
      if (remainder != nullptr) *remainder = Words(0, n.low_ % d.low_);
      return Words(0, n.low_ / d.low_);
    }
    Int128 q, r;
    for (int bit = 127; bit >= 0; --bit) {
      r = Words((r.high_ << 1) | (r.low_ >> 63), (r.low_ << 1) | (BitOf(n, bit) ? 1u : 0u));
      if (!UnsignedLess(r, d)) {
        r = r - d;
        if (bit >= 64) {
          q.high_ |= std::uint64_t{1} << (bit - 64);
        } else {
          q.low_ |= std::uint64_t{1} << bit;
        }
      }
    }
    if (remainder != nullptr) *remainder = r;
    return q;
  }
  static constexpr bool BitOf(Int128 v, int bit) {
    return ((bit >= 64 ? v.high_ >> (bit - 64) : v.low_ >> bit) & 1u) != 0;
  }
  static constexpr bool UnsignedLess(Int128 a, Int128 b) {
    return a.high_ != b.high_ ? a.high_ < b.high_ : a.low_ < b.low_;
  }

  std::uint64_t high_ = 0;
  std::uint64_t low_ = 0;
};

}  // namespace norv::test
