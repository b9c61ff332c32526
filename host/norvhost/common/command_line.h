// What the commands' command lines share: validators that check an option's text before any work,
// the check that a command's output files stand apart, and the footer that says how output files
// are written. CLI11 puts the option's name before a validator's message ("--tess: must be ..."),
// and a usage error ends the run with kExitUsage (tool_error.h).
#pragma once

#include <CLI/CLI.hpp>

#include <functional>
#include <string>
#include <vector>

#include "host/norvhost/common/output_file.h"

namespace norv::tool {

// A decimal number from `low` to `high`.
CLI::Validator Number(double low, double high);
// Any value a 16.16 number holds.
CLI::Validator FixedNumber();
// A whole number from `low` to `high`.
CLI::Validator WholeNumber(int low, int high);
// Text that `parse` (one of option_values.h) accepts; the message is the parser's ToolError.
CLI::Validator Parsed(std::function<void(const std::string&)> parse, std::string description);

CLI::Validator SizeText();  // WIDTHxHEIGHT, as ParseSize reads it
CLI::Validator AxisText();  // x|y|z, as ParseAxis reads it
// R,G,B, each channel from `low` to `high`, as ParseTriple reads it.
CLI::Validator ColourText(double low, double high);

// Adds the option `name` to `command`: its --help shows `value`'s default, and it takes only text
// that `validator` accepts.
template <class T>
CLI::Option* AddChecked(CLI::App& command, const std::string& name, T& value,
                        const std::string& help, const CLI::Validator& validator) {
  return command.add_option(name, value, help)->capture_default_str()->check(validator);
}

// How the commands that write files treat them, for their --help.
extern const char* const kOutputFilesFooter;

// Refuses, as a usage error before any work, outputs that are one file or stream, and an output
// that is a library the command loads. Empty paths (an option not given) are left out. Throws
// CLI::ValidationError naming the option to blame; call it from a parse-complete callback.
void RequireApart(const std::vector<NamedPath>& outputs, const std::vector<NamedPath>& libraries);

}  // namespace norv::tool
