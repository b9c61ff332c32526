// `norvhost check`'s options in one place: declared on the command line, resolved for each library,
// and turned back into the arguments of the child process that checks one library. The child's
// arguments are made beside the declarations, so that an option declared here is passed on here
// (tests/norvhost/check_options_test.cpp fails for an option on one side only).
#pragma once

#include <string>
#include <vector>

#include "host/norvhost/commands.h"
#include "host/norvhost/check/validator.h"

namespace CLI {
class App;
}

namespace norv::tool {

// Adds the `check` subcommand, filling `check`.
CLI::App* AddCheckCommand(CLI::App& app, CheckOptions& check);

// What the validator is told for `library`: the class stated for it (`--class LIB=GUID`, else a
// `--class GUID` for every library), its server description (`--describe LIB=FILE` or `--describe
// FILE`; without one, and without a class stated for it, `NAME.norv.json` beside the library), and
// the settings every library shares. `options.seed` must be set. Throws UsageError for a malformed
// value, a LIB= that names no library on the command line, or a description file that is missing.
ValidatorOptions ResolveCheckOptions(const CheckOptions& options, const std::string& library);

// The arguments of a child that checks one library with `options` (the library itself not
// included): parsed by the child's `check`, they resolve to the same options.
std::vector<std::string> ChildArguments(const ValidatorOptions& options);

}  // namespace norv::tool
