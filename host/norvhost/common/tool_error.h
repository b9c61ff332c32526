// The errors the tool reports: a one-line message for standard error. A UsageError (a bad option
// value) ends the tool with exit code 2, any other with 1.
#pragma once

#include <stdexcept>
#include <string>

namespace norv::tool {

class ToolError : public std::runtime_error {
 public:
  explicit ToolError(const std::string& message) : std::runtime_error(message) {}
};

class UsageError : public ToolError {
 public:
  explicit UsageError(const std::string& message) : ToolError(message) {}
};

}  // namespace norv::tool
