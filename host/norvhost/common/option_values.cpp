/*
 * Each parser takes the whole text or throws ToolError, quoting the rejected text and the form
 * expected, so a caller never gets a partly read value. Nothing is kept between calls.
 */
#include "host/norvhost/common/option_values.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <system_error>

#include "host/norvhost/common/tool_error.h"

namespace norv::tool {

Size ParseSize(const std::string& text) {
  constexpr int kLargest = 16384;
  const std::size_t cross = text.find('x');
  // from_chars skips no spaces and takes no plus sign, and it must stop at the very end:
  // "1280x720x3" splits at the first x, then fails on "720x3".
  const auto number = [](std::string_view digits, int* value) {
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), *value);
    return !digits.empty() && digits.front() != '-' && error == std::errc() &&
           end == digits.data() + digits.size();
  };
  Size size{};
  if (cross != std::string::npos && number(std::string_view(text).substr(0, cross), &size.width) &&
      number(std::string_view(text).substr(cross + 1), &size.height) && size.width >= 1 &&
      size.height >= 1 && size.width <= kLargest && size.height <= kLargest) {
    return size;
  }
  throw ToolError("expected WIDTHxHEIGHT, each from 1 to 16384, not '" + text + "'");
}

// The match is exact, so "X" or " x" is refused.
std::int32_t ParseAxis(const std::string& text) {
  if (text == "x" || text == "1") return 1;
  if (text == "y" || text == "2") return 2;
  if (text == "z" || text == "3") return 3;
  throw ToolError("expected x, y or z (or 1, 2, 3), not '" + text + "'");
}

std::array<double, 3> ParseTriple(const std::string& text, double low, double high) {
  std::array<double, 3> values{};
  const char* at = text.c_str();
  for (int i = 0; i < 3; ++i) {
    char* end = nullptr;
    values[i] = std::strtod(at, &end);
    // A comma must follow the first two numbers and the terminator the third, so "1,0,0,5" fails
    // at i = 2.
    const char expected = i < 2 ? ',' : '\0';
    // strtod leaves `end` at `at` when it finds no number. NaN would pass both range comparisons,
    // hence isfinite.
    if (end == at || *end != expected || !std::isfinite(values[i]) || values[i] < low ||
        values[i] > high) {
      char range[64];
      std::snprintf(range, sizeof range, "%g to %g", low, high);
      throw ToolError("expected three numbers R,G,B, each from " + std::string(range) + ", not '" +
                      text + "'");
    }
    at = end + (i < 2 ? 1 : 0);
  }
  return values;
}

}  // namespace norv::tool
