// The values of the commands' options read from their text. The command line's validators
// (command_line.h) call these to refuse malformed text before any work, and the commands call them
// again to take the values. Each throws ToolError on malformed text, with a message that follows
// the option's name ("--size: expected ...").
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace norv::tool {

struct Size {
  int width, height;
};
Size ParseSize(const std::string& text);          // "1280x720", each 1 to 16384
std::int32_t ParseAxis(const std::string& text);  // x, y, z or 1, 2, 3
// "R,G,B", each number from `low` to `high`.
std::array<double, 3> ParseTriple(const std::string& text, double low, double high);

}  // namespace norv::tool
