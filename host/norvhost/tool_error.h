// The one kind of error the tool reports: a one-line message for standard error.
#pragma once

#include <stdexcept>
#include <string>

namespace norv::tool {

class ToolError : public std::runtime_error {
 public:
  explicit ToolError(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace norv::tool
