// `norvhost check`: its options in one place, declared on the command line, resolved for each
// library and turned back into the arguments of the child process that checks one library; and the
// run over every library, in a child process each or in this process, with its reports. The
// child's arguments are made beside the declarations, so that an option declared here is passed on
// here (tests/norvhost/check_options_test.cpp fails for an option on one side only).
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "host/norvhost/check/validator.h"

namespace CLI {
class App;
}

namespace norv::tool {

// Long enough that no sound server on a slow emulator meets it (the three servers take well under
// a second each), short enough that a hanging library does not stall a CI job for long.
inline constexpr int kDefaultCheckTimeout = 30;

// The command line of `check` as given: AddCheckCommand's validators check the numbers in range
// and the JUnit file apart from the libraries; ResolveCheckOptions checks the rest.
struct CheckOptions {
  std::vector<std::string> libraries;
  bool json = false;
  bool verbose = false;  // every check in the text form, not only the failed ones
  // The class and the server description of each library, each "VALUE" for every library or
  // "LIB=VALUE" for the one named LIB (as given, by file name, or by file name without extension).
  std::vector<std::string> classIds, descriptions;
  std::string primaryIid;               // empty: not stated
  std::vector<std::string> only, skip;  // patterns choosing the units of checks played
  bool list = false;                    // print the units of checks and what each verifies
  std::optional<int> classCode;
  std::string junit;       // a JUnit XML file to write as well; empty: none
  bool inProcess = false;  // every library in this process, as a debugger wants it
  int timeoutSeconds = kDefaultCheckTimeout;  // per library, in a child process
  std::string childChannel;                   // set in a child: the one library's message channel

  int threads = kDefaultCheckThreads;  // 0: no thread checks
  int stress = kDefaultStress;         // random conversations per library
  std::optional<std::uint64_t> seed;   // not stated: a new one for each run, printed
  MemoryLimits memory;
};

// Adds the `check` subcommand, filling `check`.
CLI::App* AddCheckCommand(CLI::App& app, CheckOptions& check);

// Checks every library and prints the reports on `out`, or on `err` when the JUnit file is
// standard output; in a child (`childChannel` set), checks its one library and sends the results
// on the channel instead. Answers the exit code: kExitEndedEarly when a library's run ended early,
// else kExitFailure when a check failed or the JUnit file could not be written at the end, else
// kExitSuccess. Throws UsageError, before any library runs, for an option ResolveCheckOptions
// refuses or a JUnit file that cannot be written.
int RunCheck(const CheckOptions& options, std::ostream& out, std::ostream& err);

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
