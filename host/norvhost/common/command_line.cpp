/*
 * Turns the limits of option values into CLI11 validators, and checks that the files a command
 * names do not collide. Each validator answers an empty string to accept a text and the error
 * message to refuse it; the text itself is left unchanged, so a validator only checks and converts
 * nothing for the caller. The path check needs all paths together, so it runs apart from the
 * validators and reports by throwing.
 */
#include "host/norvhost/common/command_line.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <system_error>
#include <utility>

#include "host/norvhost/common/option_values.h"
#include "host/norvhost/common/raw_fixed.h"
#include "host/norvhost/common/tool_error.h"

namespace norv::tool {

namespace {

// %g keeps six significant digits, so 1048576 reads as 1.04858e+06; the comparisons use the exact
// bounds.
std::string RangeText(double low, double high) {
  char text[64];
  std::snprintf(text, sizeof text, "from %g to %g", low, high);
  return text;
}

}  // namespace

CLI::Validator Number(double low, double high) {
  const std::string range = RangeText(low, high);
  return CLI::Validator(
      [low, high, range](std::string& text) -> std::string {
        char* end = nullptr;
        const double value = std::strtod(text.c_str(), &end);
        // Empty text leaves end at the start, and "5x" leaves it at the x. strtod also reads "inf"
        // and "nan", and turns 1e999 into infinity; isfinite refuses these whatever the bounds.
        if (end != text.c_str() && *end == '\0' && std::isfinite(value) && value >= low &&
            value <= high) {
          return {};
        }
        return "must be a number " + range + ", not '" + text + "'";
      },
      range);
}

CLI::Validator FixedNumber() { return Number(-kLargestFixed, kLargestFixed); }

CLI::Validator WholeNumber(int low, int high) {
  const std::string range = RangeText(low, high);
  return CLI::Validator(
      [low, high, range](std::string& text) -> std::string {
        int value = 0;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
        // "12.5" stops at the point, and a number too large for int sets error while value stays
        // 0, which could lie within the range. A leading space or plus sign is refused too.
        if (error == std::errc() && end == text.data() + text.size() && value >= low &&
            value <= high) {
          return {};
        }
        return "must be a whole number " + range + ", not '" + text + "'";
      },
      range);
}

// Runs parse only for what it throws: a ToolError becomes the refusal, while other exceptions pass
// through.
CLI::Validator Parsed(std::function<void(const std::string&)> parse, std::string description) {
  return CLI::Validator(
      [parse = std::move(parse)](std::string& text) -> std::string {
        try {
          parse(text);
        } catch (const ToolError& error) {
          return error.what();
        }
        return {};
      },
      std::move(description));
}

CLI::Validator SizeText() { return Parsed(ParseSize, "WIDTHxHEIGHT"); }

CLI::Validator AxisText() { return Parsed(ParseAxis, "x|y|z"); }

CLI::Validator ColourText(double low, double high) {
  return Parsed([low, high](const std::string& text) { ParseTriple(text, low, high); }, "R,G,B");
}

const char* const kOutputFilesFooter =
    "Output files: each is written beside its target as a temporary file and put in the target's "
    "place only when complete; after a failure, an interruption or a crash the target is as it "
    "was. A replaced file keeps its mode (and, for root, its owner). '-' is standard output; a "
    "stream is written in place, never replaced: /dev/stdout, /dev/fd/N, a character device, a "
    "FIFO, a socket. A symbolic link is written through, also to a file not yet there. A directory "
    "or a block device is refused, and so are two outputs that are one file or stream, or an "
    "output that is a library the command loads. When an output is standard output, what the "
    "command prints goes to standard error.\n";

void RequireApart(const std::vector<NamedPath>& outputs, const std::vector<NamedPath>& libraries) {
  std::vector<NamedPath> given;
  for (const NamedPath& output : outputs) {
    // An empty path takes no part, so two outputs left empty do not conflict.
    if (!output.path.empty()) given.push_back(output);
  }
  if (const std::optional<PathConflict> conflict = FindConflict(given, libraries)) {
    throw CLI::ValidationError(conflict->option, conflict->message);
  }
}

}  // namespace norv::tool
