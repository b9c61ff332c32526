// How a fuzz target reports a disagreement: the operation, its operands and both answers in raw
// hex on stderr, then abort(), which the fuzzer records as a crash with the input that caused it.
#pragma once

#include <array>
#include <bit>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <type_traits>

namespace norv::fuzz {

inline std::string Hex(std::uint64_t bits, int digits) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%0*" PRIX64, digits, bits);
  return text;
}

template <class T>
std::string Show(const T& value) {
  if constexpr (std::is_same_v<T, bool>) {
    return value ? "true" : "false";
  } else if constexpr (std::is_same_v<T, double>) {
    char text[64];
    std::snprintf(text, sizeof text, "%a (%s)", value,
                  Hex(std::bit_cast<std::uint64_t>(value), 16).c_str());
    return text;
  } else if constexpr (std::is_same_v<T, float>) {
    return Show(static_cast<double>(value)) + "f";
  } else if constexpr (std::is_integral_v<T>) {
    return Hex(static_cast<std::make_unsigned_t<T>>(value), 2 * sizeof(T));
  } else if constexpr (std::is_pointer_v<T>) {
    return Hex(reinterpret_cast<std::uintptr_t>(value), 2 * sizeof(T));
  } else {
    // A record of integers: each field, in order.
    std::string text = "(";
    for (std::size_t i = 0; i < value.size(); ++i) {
      if (i != 0) text += ", ";
      text += Show(value[i]);
    }
    return text + ")";
  }
}

// "a, b, c" of the operands, only built when a check fails.
template <class... T>
std::string Operands(const T&... values) {
  std::string text;
  ((text += (text.empty() ? "" : ", ") + Show(values)), ...);
  return text;
}

[[noreturn]] inline void Fail(const char* operation, const std::string& operands,
                              const std::string& got, const std::string& want) {
  std::fprintf(stderr, "\nMISMATCH %s(%s)\n  got:  %s\n  want: %s\n", operation, operands.c_str(),
               got.c_str(), want.c_str());
  std::fflush(stderr);
  std::abort();
}

// Aborts unless `got` equals `want`; `describe` names the operands.
template <class T, class Describe>
void Same(const char* operation, const T& got, const T& want, const Describe& describe) {
  bool equal;
  if constexpr (std::is_floating_point_v<T>) {
    equal = std::bit_cast<std::conditional_t<sizeof(T) == 8, std::uint64_t, std::uint32_t>>(got) ==
            std::bit_cast<std::conditional_t<sizeof(T) == 8, std::uint64_t, std::uint32_t>>(want);
  } else {
    equal = got == want;
  }
  if (!equal) Fail(operation, describe(), Show(got), Show(want));
}

// Aborts when `condition` is false: for properties without a second value to show.
inline void Require(bool condition, const char* what, const std::string& detail = {}) {
  if (!condition) Fail(what, detail, "false", "true");
}

}  // namespace norv::fuzz
