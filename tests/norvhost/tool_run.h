// What the tests of norvhost share: running the built tool (or any program) as a user runs it, with
// its exit code and output, in a scratch folder of the test program's own; the test server's copies
// and class; and reading what the tool printed.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "test_server_copies.h"

namespace norv::test {

namespace fs = std::filesystem;

struct ToolRun {
  int exitCode = -1;
  std::string out, err;
};

std::string ReadFile(const fs::path& path);
void WriteFile(const fs::path& path, const std::string& bytes);

// A scratch folder for the files one test program writes, removed when the program ends.
const fs::path& Scratch();

// A folder of its own under the scratch folder, empty, for one test of output files.
fs::path OutputFolder(const std::string& name);

// How a program is started besides its arguments.
struct Launch {
  std::optional<std::string> serverPath;  // NORV_SERVER_PATH; unset when empty
  rlim_t fileSizeLimit = RLIM_INFINITY;   // bytes any one file may grow to
  bool ignoreFileSizeSignal = false;      // SIGXFSZ ignored rather than ending the program
  bool extraDescriptor = false;           // descriptor 9 open too, a copy of standard output
};

// Starts a program (its path first) with its output in files of the scratch folder. The program
// gets this process's environment without NORV_SERVER_PATH, with `launch.serverPath` as that
// variable when it is given, every signal at its default and none blocked whatever this process
// was started with, so that a signal sent to it acts as it would from a terminal, and no core
// dumps.
pid_t StartProgram(std::vector<std::string> all, const Launch& launch = {});

// Waits for a started program; a signal that ended it reads as 128 + its number.
ToolRun FinishProgram(pid_t pid);

ToolRun RunProgram(const std::vector<std::string>& all, const Launch& launch = {});

// The tool's path, then `arguments`.
std::vector<std::string> Prefixed(const std::vector<std::string>& arguments);

ToolRun RunTool(const std::vector<std::string>& arguments);

// A shell command line, with NORVHOST standing for the tool: what a user types.
ToolRun RunShell(const std::string& script);

// `path` in single quotes, for a shell command line.
std::string Quoted(const fs::path& path);

// The copies of the test server, by the name after faulty_ or hostile_.
std::string Faulty(const std::string& name);
std::string Hostile(const std::string& name);

// What the validator must be told about the test server's class, which it cannot recognise.
inline const std::vector<std::string> kFaultyClass = {"--class",      kTestServerClass,
                                                      "--interface",  kTestServerInterface,
                                                      "--class-code", kTestServerClassCode};

// The description the build writes beside the described copy of the test server.
std::string DescriptionFile();

std::vector<std::string> Lines(const std::string& text);

// The lines of a report that begin with FAIL.
std::vector<std::string> FailLines(const std::string& out);

bool HasLine(const std::string& text, const std::string& line);

// True when `text` holds `line` of the list of test server copies, where @n@ stands for any number.
bool HasListedLine(const std::string& text, const std::string& line);

// The names in a folder, sorted: what a command leaves behind.
std::vector<std::string> Names(const fs::path& folder);

// Under the sanitizers their own handlers end a library's child that faults or exits (exit code 1,
// their report as its output), and no address-space limit is set: there only the stage a run ended
// in is compared, and not the output of a library that ended early.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

}  // namespace norv::test
