/*
 * Turns the parsed options of a library check into settings for each library, runs the libraries
 * one after another in this process or in children, and gathers the reports into text or JSON, an
 * optional JUnit file and an exit code. ResolveCheckOptions reduces the options to one
 * ValidatorOptions for one library; ChildArguments spells that back as arguments, which the child
 * parses and resolves again. RunCheck keeps the order: resolve every library, claim the JUnit
 * file, check, print the total, write the JUnit file. A run given a child channel branches off
 * right after resolving.
 */
#include "host/norvhost/check/check_command.h"

#include <CLI/CLI.hpp>

#include <filesystem>
#include <optional>
#include <random>
#include <vector>

#include "host/norvhost/check/check_report.h"
#include "host/norvhost/check/check_units.h"
#include "host/norvhost/check/isolated_check.h"
#include "host/norvhost/common/command_line.h"
#include "host/norvhost/common/output_file.h"
#include "host/norvhost/common/tool_error.h"

namespace norv::tool {

namespace {

namespace fs = std::filesystem;

// Whether `name`, the LIB of a LIB=VALUE, names `library`: as given, by its file name, or by its
// file name without the extension.
bool Names(const std::string& name, const std::string& library) {
  // For the library out/foo.so the names out/foo.so, foo.so and foo all match. The comparison is
  // textual, so ./out/foo.so does not.
  const fs::path path(library);
  return name == library || name == path.filename().string() || name == path.stem().string();
}

// The value of a per-library option for `library`: its LIB=VALUE, else a VALUE given for every
// library, else empty. A value whose text before '=' names no library given is a VALUE for every
// library (a GUID has no '=', a path may).
std::string ForLibrary(const std::vector<std::string>& values, const std::vector<std::string>& all,
                       const std::string& library) {
  // A later value replaces an earlier one of the same sort. With the values G and a=H, the library
  // lib/a.so gets H and lib/b.so gets G.
  std::string shared, own;
  for (const std::string& value : values) {
    const std::size_t equals = value.find('=');
    bool named = false;
    if (equals != std::string::npos) {
      const std::string name = value.substr(0, equals);
      // Looks through every library, not just the one asked about: a value meant for another
      // library must not fall through to `shared`.
      for (const std::string& given : all) named = named || Names(name, given);
      if (named && Names(name, library)) own = value.substr(equals + 1);
    }
    if (!named) shared = value;
  }
  // An empty LIB= counts as not given, so the shared value still applies to that library.
  return own.empty() ? shared : own;
}

// A ToolError becomes a report with a load failure, so one library that cannot be checked does not
// stop those after it.
CheckReport CheckInProcess(const std::string& path, const ValidatorOptions& validator) {
  try {
    return ValidateLibrary(path, validator);
  } catch (const ToolError& error) {
    CheckReport report(path);
    report.FailToLoad(error.what());
    return report;
  }
}

// Claims the JUnit file before the first library runs: one that cannot be written is a usage
// error, found before any work.
void ClaimJunit(const std::string& path, std::optional<OutputFile>& file) {
  // Without a path `file` stays empty, which RunCheck takes to mean that no JUnit output was asked
  // for.
  if (path.empty()) return;
  try {
    file.emplace(path);
  } catch (const ToolError& error) {
    throw UsageError(error.what());
  }
}

// Writes the JUnit file; answers false, after saying why, when it could not be written.
bool WriteJunit(OutputFile& file, const std::vector<CheckReport>& reports, std::ostream& err) {
  try {
    // The XML is built from the finished reports, so this belongs after the last library. A
    // ToolError from either step becomes the false that ExitCode turns into a failure.
    file.Write(ReportsToJunit(reports));
    file.Commit();
    return true;
  } catch (const ToolError& error) {
    err << "norvhost: " << error.what() << "\n";
    return false;
  }
}

// Prints the line after the last library, "total: N passed, M failed[, K skipped]", or the JSON
// document of every report.
void PrintTotal(std::ostream& report, const std::vector<CheckReport>& reports, bool json,
                std::optional<std::uint64_t> seed) {
  if (json) {
    // In JSON mode RunCheck prints nothing else on this stream, which keeps the output one
    // parseable document.
    report << ReportsToJson(reports, seed);
  } else {
    int passed = 0, failed = 0, skipped = 0;
    for (const CheckReport& r : reports) {
      passed += r.passed();
      failed += r.failed();
      skipped += r.skipped();
    }
    report << "total: " << passed << " passed, " << failed << " failed";
    if (skipped > 0) report << ", " << skipped << " skipped";
    report << "\n";
  }
  report.flush();
}

// A run that ended early decides the exit code, whatever else failed.
int ExitCode(const std::vector<CheckReport>& reports, bool junitWritten) {
  bool endedEarly = false, failed = false;
  for (const CheckReport& r : reports) {
    endedEarly = endedEarly || !r.endedEarly().empty();
    failed = failed || r.failed() > 0;
  }
  // With one library that ended early and another with failed checks the answer is
  // kExitEndedEarly. If all checks passed but the JUnit file was not written, it is kExitFailure.
  if (endedEarly) return kExitEndedEarly;
  return !failed && junitWritten ? kExitSuccess : kExitFailure;
}

// The class a library is checked as, when the tool does not recognise it.
void AddClassOptions(CLI::App& command, CheckOptions& check) {
  // A vector option would otherwise take every argument that follows it. With extra arguments off
  // each --class takes one value, so in "--class GUID foo.so" the last word is still a LIBRARY.
  command
      .add_option("--class", check.classIds,
                  "Class identifier of a server the tool does not recognise, "
                  "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}, for every library, or LIB=GUID "
                  "for the library LIB (its path, file name or name); may be repeated")
      ->allow_extra_args(false);
  command
      .add_option("--describe", check.descriptions,
                  "Server description (JSON) of the library's class, for every library, or "
                  "LIB=FILE for one; default: NAME.norv.json beside NAME.so / NAME.dll "
                  "unless --class names the library's class")
      ->allow_extra_args(false);
  command.add_option("--interface", check.primaryIid, "Primary interface identifier of that class");
  // Parsed as an int, wider than the 16-bit code it becomes, so that ResolveCheckOptions can see
  // and refuse a value out of range.
  command.add_option("--class-code", check.classCode, "Class code that class must answer");
}

// How the conversations with each library are played: threads, random conversations, memory caps.
void AddConversationOptions(CLI::App& command, CheckOptions& check) {
  AddChecked(command, "--threads", check.threads,
             "Threads that share one factory and object in the thread checks (0: none)",
             CLI::Range(0, 64));
  AddChecked(command, "--stress", check.stress, "Random host conversations per library (0: none)",
             CLI::Range(0, 1000000));
  command.add_option("--seed", check.seed,
                     "Seed of the random conversations (default: a new one, printed)");
  // The size transform with false reads KB as 1024 bytes, the same as KiB. A plain number is taken
  // as bytes, which is the form ChildArguments passes on.
  command
      .add_option("--max-block", check.memory.maxBlock,
                  "Largest block a server may ask for, bytes (KiB, MiB, GiB accepted); a larger "
                  "request is refused and fails the check")
      ->transform(CLI::AsSizeValue(false))
      ->capture_default_str();
  command
      .add_option("--max-total", check.memory.maxTotal,
                  "Most bytes a server may hold at once (KiB, MiB, GiB accepted)")
      ->transform(CLI::AsSizeValue(false))
      ->capture_default_str();
}

}  // namespace

// The options are bound to the fields of `check` by reference and the callback below captures it
// too, so `check` must outlive the parsing of `app`. Defaults shown in the help are the values the
// fields hold at this point.
CLI::App* AddCheckCommand(CLI::App& app, CheckOptions& check) {
  CLI::App* command = app.add_subcommand(
      "check",
      "Validate server libraries: a whole host conversation, then the class's own answers");
  // Not marked as required, because --list works without a library; RunCheck makes that demand
  // itself.
  command->add_option("LIBRARY", check.libraries, "Server libraries to check");
  command->add_flag("--list", check.list,
                    "Print the units of checks, each with what it verifies, and exit");
  command
      ->add_option("--only", check.only,
                   "Play only the units of checks matching PATTERN (a name from --list, * for any "
                   "characters); may be repeated")
      ->allow_extra_args(false);
  command
      ->add_option("--skip", check.skip,
                   "Leave out the units of checks matching PATTERN; may be repeated")
      ->allow_extra_args(false);
  command->add_flag("--json", check.json, "Print the results as JSON");
  command->add_flag("--verbose", check.verbose,
                    "Print every check, not only the failed ones and the summaries");
  AddClassOptions(*command, check);
  AddConversationOptions(*command, check);
  command->add_option("--junit", check.junit,
                      "Also write the results as a JUnit XML file (a suite per library, a "
                      "test case per check); claimed before the first library runs, and "
                      "written as the other commands' output files are");
  // No range is declared here; ResolveCheckOptions checks it. The limit is kept by the parent, so
  // ChildArguments leaves it out and the child resolves with its own default.
  command
      ->add_option("--timeout", check.timeoutSeconds,
                   "Seconds a library may take before it and everything it started are killed")
      ->capture_default_str();
  command->add_flag("--in-process", check.inProcess,
                    "Check every library in this process rather than each in a child process "
                    "of its own (for a debugger; a crash or hang then ends the tool)");
  // The parent's message channel, given to each child it starts; not for users.
  command->add_option("--child-channel", check.childChannel)->group("");
  // The JUnit file may not be one of the libraries it reports on.
  command->parse_complete_callback([&check] {
    // Runs once the subcommand's arguments are parsed, when both the libraries and the JUnit path
    // are filled in.
    std::vector<NamedPath> libraries;
    for (const std::string& library : check.libraries) libraries.push_back({{}, library});
    RequireApart({{"--junit", check.junit}}, libraries);
  });
  command->footer(
      "Each library is checked in a child process of its own: a library that crashes, exits or "
      "runs out of time is one failed check naming the stage it was in, and the libraries after "
      "it are still checked. What a library prints is shown as its output, never taken as "
      "results.\n\nExit codes: " +
      std::to_string(kExitSuccess) + " every check passed, " + std::to_string(kExitFailure) +
      " a check failed (or the JUnit file could not be written at the end), " +
      std::to_string(kExitUsage) +
      " a usage error (also a --junit file that cannot be written or that is a library to "
      "check), " +
      std::to_string(kExitEndedEarly) +
      " a library crashed, exited early or timed out, whatever else failed.");
  return command;
}

// Picks this library's values out of the shared options and checks them, without loading the
// library. A library that does not exist is not refused here.
ValidatorOptions ResolveCheckOptions(const CheckOptions& options, const std::string& library) {
  ValidatorOptions validator;
  const std::string classId = ForLibrary(options.classIds, options.libraries, library);
  if (!classId.empty()) {
    validator.stated.classId = ParseGuid(classId);
    // An empty result means the text was no GUID. This also catches LIB=GUID whose LIB names no
    // library: ForLibrary hands back the whole text, which does not parse.
    if (!validator.stated.classId)
      throw UsageError("bad --class '" + classId + "': expected a GUID");
  }
  if (!options.primaryIid.empty()) {
    validator.stated.primaryIid = ParseGuid(options.primaryIid);
    if (!validator.stated.primaryIid) {
      throw UsageError("bad --interface '" + options.primaryIid + "': expected a GUID");
    }
  }
  if (options.classCode) {
    // Checked before the cast, which would wrap: 40000 would turn into -25536.
    if (*options.classCode < -32768 || *options.classCode > 32767) {
      throw UsageError("--class-code must be from -32768 to 32767");
    }
    validator.stated.classCode = static_cast<std::int16_t>(*options.classCode);
  }
  validator.description = ForLibrary(options.descriptions, options.libraries, library);
  std::error_code error;
  // The overload with an error code keeps a path that cannot be examined from throwing a
  // filesystem error; it ends in the same UsageError as a missing file.
  if (!validator.description.empty() && !fs::is_regular_file(validator.description, error)) {
    throw UsageError("--describe: " + validator.description + ": no such file");
  }
  // A stated class turns the search off, so a description lying beside the library cannot come in
  // unasked. A description named by option was settled above and is not replaced.
  if (validator.description.empty() && classId.empty()) {
    // Beside the library as named, else beside the file a link names.
    std::optional<std::string> beside = DescriptionBeside(library);
    // Resolves links, so for a link foo.so to v2/bar.so the description is looked for beside
    // foo.so first and beside bar.so second. On failure `error` is set and the second search is
    // skipped, which leaves the description empty.
    const fs::path target = fs::canonical(library, error);
    if (!beside && !error) beside = DescriptionBeside(target.string());
    validator.description = beside.value_or("");
  }
  if (options.timeoutSeconds < 1 || options.timeoutSeconds > 86400) {
    throw UsageError("--timeout must be from 1 to 86400 seconds");
  }
  validator.threads = options.threads;
  validator.stress = options.stress;
  // RunCheck has filled in the seed by now; the 0 applies just to a caller that left it unset.
  validator.seed = options.seed.value_or(0);
  validator.memory = options.memory;
  validator.only = options.only;
  validator.skip = options.skip;
  return validator;
}

// Every value is passed in its VALUE form without LIB=, since the child has one library. A setting
// added to ValidatorOptions needs a line here as well, or the child would run with its default
// while an in-process run used the value given.
std::vector<std::string> ChildArguments(const ValidatorOptions& options) {
  std::vector<std::string> arguments;
  const StatedClass& stated = options.stated;
  // Unstated parts of the class are left out, so that they stay unstated in the child and do not
  // turn into empty values it would refuse.
  if (stated.classId) arguments.insert(arguments.end(), {"--class", GuidText(*stated.classId)});
  if (stated.primaryIid) {
    arguments.insert(arguments.end(), {"--interface", GuidText(*stated.primaryIid)});
  }
  if (stated.classCode) {
    arguments.insert(arguments.end(), {"--class-code", std::to_string(*stated.classCode)});
  }
  // A description found beside the library is passed explicitly too, so the child uses the file
  // the parent chose.
  if (!options.description.empty()) {
    arguments.insert(arguments.end(), {"--describe", options.description});
  }
  // The seed goes along as a number, otherwise the child would draw its own and the printed seed
  // would not replay its conversations.
  arguments.insert(arguments.end(),
                   {"--threads", std::to_string(options.threads), "--stress",
                    std::to_string(options.stress), "--seed", std::to_string(options.seed),
                    "--max-block", std::to_string(options.memory.maxBlock), "--max-total",
                    std::to_string(options.memory.maxTotal)});
  // One flag for each pattern, because --only and --skip take a single value each time: a* and b
  // become --only a* --only b.
  for (const std::string& pattern : options.only)
    arguments.insert(arguments.end(), {"--only", pattern});
  for (const std::string& pattern : options.skip)
    arguments.insert(arguments.end(), {"--skip", pattern});
  return arguments;
}

int RunCheck(const CheckOptions& given, std::ostream& out, std::ostream& err) {
  // Comes before the check for libraries, so that the list can be printed without naming one.
  if (given.list) {
    for (const CheckUnit& unit : kCheckUnits) out << unit.name << ": " << unit.verifies << "\n";
    return kExitSuccess;
  }
  if (given.libraries.empty()) throw UsageError("check: LIBRARY is required (or --list)");
  // One seed for every library, so that each plays the same random conversations.
  CheckOptions options = given;
  // Set in the copy, as `given` is const. The copy is what gets resolved, so every
  // ValidatorOptions carries this seed.
  if (!options.seed) options.seed = std::random_device()();
  // Every library's options are resolved before any work: a usage error names no library's result.
  std::vector<ValidatorOptions> perLibrary;
  // Filled in the order of options.libraries; the loop below pairs the two by index.
  for (const std::string& path : options.libraries)
    perLibrary.push_back(ResolveCheckOptions(options, path));
  // Ahead of the JUnit claim and all printing: the child's results go over the channel, and a
  // report of its own would mix with what the library prints.
  if (!options.childChannel.empty()) {
    if (options.libraries.size() != 1) throw UsageError("a child checks exactly one library");
    return RunCheckChild(options.childChannel, options.libraries.front(), perLibrary.front());
  }
  std::optional<OutputFile> junit;
  ClaimJunit(options.junit, junit);
  // When the JUnit XML goes to standard output, the readable report moves to `err` so that the two
  // do not mix.
  std::ostream& report = junit && junit->IsStandardOutput() ? err : out;
  std::optional<std::uint64_t> seed;
  // Left empty when no random conversations are played, so neither the text nor the JSON output
  // names a seed that had no effect.
  if (options.stress > 0) seed = *options.seed;
  if (seed && !options.json) {
    report << "seed: " << *seed << " (--seed " << *seed
           << " plays the same random conversations)\n";
  }
  std::vector<CheckReport> reports;
  for (std::size_t i = 0; i < options.libraries.size(); ++i) {
    const std::string& path = options.libraries[i];
    if (!options.json) CheckReport::PrintHeading(report, path);
    // The same library and options, in this process or in a child of its own.
    reports.push_back(options.inProcess
                          ? CheckInProcess(path, perLibrary[i])
                          : CheckInChild(path, ChildArguments(perLibrary[i]),
                                         options.timeoutSeconds, perLibrary[i].memory));
    // Refers into `reports`, so it holds until the next push_back, which may move the elements.
    const CheckReport& last = reports.back();
    if (!options.json) last.PrintRest(report, options.verbose);
    // Goes to `err` in JSON mode as well, where the heading and the rest are not printed.
    if (!last.error().empty()) err << "norvhost: " << Visible(last.error()) << "\n";
  }
  PrintTotal(report, reports, options.json, seed);
  // The total is already out when the JUnit file is written, so a failure there costs the exit
  // code but not the report. Without --junit the write is skipped and counts as done.
  return ExitCode(reports, !junit || WriteJunit(*junit, reports, err));
}

}  // namespace norv::tool
