// The errors the tool reports, and its exit codes. An error is a one-line message for standard
// error: a UsageError (an option's value, found before any work) ends the tool with kExitUsage, any
// other ToolError with kExitFailure.
#pragma once

#include <stdexcept>
#include <string>

namespace norv::tool {

// norvhost's exit codes, the same for every command. `check` answers the worst its libraries gave:
// a library whose run ended early decides the code, whatever else failed.
inline constexpr int kExitSuccess = 0;     // the work is done; for check, every check passed
inline constexpr int kExitFailure = 1;     // an error ended the command, or a check failed
inline constexpr int kExitUsage = 2;       // a usage error, found before any work
inline constexpr int kExitEndedEarly = 3;  // check: a library crashed, exited early or timed out

class ToolError : public std::runtime_error {
 public:
  explicit ToolError(const std::string& message) : std::runtime_error(message) {}
};

class UsageError : public ToolError {
 public:
  explicit UsageError(const std::string& message) : ToolError(message) {}
};

}  // namespace norv::tool
