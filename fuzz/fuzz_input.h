// Turning a fuzzer's bytes into operands. Every read succeeds: past the end of the input it
// yields zeros, so any byte string is a valid input and a shorter one is a prefix of a longer one.
//
// The shaped reads spend one selector byte on the kind of value, so that random input reaches
// boundary values, whole numbers, small and large magnitudes and exact halves often, rather than
// only uniformly random bit patterns.
#pragma once

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>

namespace norv::fuzz {

class ByteReader {
 public:
  ByteReader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  bool empty() const { return used_ >= size_; }

  std::uint8_t U8() { return empty() ? 0 : data_[used_++]; }
  std::uint16_t U16() { return static_cast<std::uint16_t>(U8() | (U8() << 8)); }
  std::uint32_t U32() { return U16() | (static_cast<std::uint32_t>(U16()) << 16); }
  std::uint64_t U64() { return U32() | (static_cast<std::uint64_t>(U32()) << 32); }
  std::int16_t I16() { return static_cast<std::int16_t>(U16()); }
  std::int32_t I32() { return static_cast<std::int32_t>(U32()); }
  std::int64_t I64() { return static_cast<std::int64_t>(U64()); }
  bool Bool() { return (U8() & 1) != 0; }
  // Copies up to `count` bytes (zeros past the end of the input).
  void Bytes(void* out, std::size_t count) {
    auto* bytes = static_cast<std::uint8_t*>(out);
    for (std::size_t i = 0; i < count; ++i) bytes[i] = U8();
  }

  // A raw 32-bit value: any bit pattern, a boundary value, a value of any bit width, or a whole
  // number of 16.16.
  std::int32_t Raw32() {
    static constexpr std::int32_t kEdges[] = {
        0,          1,           -1,          2,           0x7FFF,     0x8000,
        -0x8000,    0xFFFF,      0x10000,     -0x10000,    0x10001,    0x1FFFF,
        0x7FFF0000, -0x7FFF0000, 0x7FFF8000,  -0x7FFF8000, 0x7FFFFFFF, INT32_MIN,
        -INT32_MAX, 0x40000000,  -0x40000000, 0x00B504F3,  0x0006487F, 0x00394BB8};
    const std::uint8_t shape = U8();
    switch (shape & 3) {
      case 0:
        return I32();
      case 1:
        return kEdges[(shape >> 2) % std::size(kEdges)];
      case 2:
        return I32() >> (shape >> 3);  // 0 to 31 significant bits, either sign
      default:
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(I16()) << 16);
    }
  }

  // A raw 64-bit value: any bit pattern, a boundary value, a value of any bit width, or an exact
  // product of two raw 32-bit values.
  std::int64_t Raw64() {
    static constexpr std::int64_t kEdges[] = {0,
                                              1,
                                              -1,
                                              0xFFFFFFFF,
                                              0x100000000,
                                              -0x100000000,
                                              0x80000000,
                                              0x00007FFFFFFFFFFF,
                                              0x0000800000000000,
                                              -0x0000800000000000,
                                              0x3FFFFFFFFFFFFFFF,
                                              0x4000000000000000,
                                              std::numeric_limits<std::int64_t>::max(),
                                              std::numeric_limits<std::int64_t>::min(),
                                              -0x7FFFFFFF00000001};
    const std::uint8_t shape = U8();
    switch (shape & 3) {
      case 0:
        return I64();
      case 1:
        return kEdges[(shape >> 2) % std::size(kEdges)];
      case 2:
        return I64() >> (shape >> 2);  // 0 to 63 significant bits, either sign
      default:
        return std::int64_t{Raw32()} * Raw32();
    }
  }

  // A double: any bit pattern (NaN, infinities, subnormals), a float widened, an exact half of a
  // raw unit (the rounding ties), a raw value plus a tiny offset, or a boundary of the range test.
  double Real() {
    static constexpr double kEdges[] = {0.0,
                                        -0.0,
                                        32767.0,
                                        -32767.0,
                                        32767.5,
                                        -32767.5,
                                        32768.0,
                                        -32768.0,
                                        40000.0,
                                        -40000.0,
                                        0.5 / 65536,
                                        -0.5 / 65536,
                                        9223372036854775808.0,
                                        -9223372036854775808.0,
                                        std::numeric_limits<double>::infinity(),
                                        -std::numeric_limits<double>::infinity(),
                                        std::numeric_limits<double>::quiet_NaN(),
                                        std::numeric_limits<double>::denorm_min(),
                                        std::numeric_limits<double>::max()};
    const std::uint8_t shape = U8();
    switch (shape % 6) {
      case 0:
        return std::bit_cast<double>(U64());
      case 1:
        return static_cast<double>(std::bit_cast<float>(U32()));
      case 2:  // (2k + 1) / 131072: exactly halfway between two raw values
        return static_cast<double>(2 * std::int64_t{Raw32()} + 1) / 131072.0;
      case 3: {  // a raw value nudged by a few units in the last place
        const double base = Raw32() / 65536.0;
        const int steps = static_cast<std::int8_t>(U8());
        return base + steps * std::numeric_limits<double>::epsilon() * (base < 0 ? -base : base);
      }
      case 4:
        return kEdges[(shape / 6) % std::size(kEdges)];
      default:  // any magnitude: a raw 64-bit value scaled by a power of two
        return std::ldexp(static_cast<double>(Raw64()), static_cast<int>(U8() % 160) - 112);
    }
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t used_ = 0;
};

}  // namespace norv::fuzz
