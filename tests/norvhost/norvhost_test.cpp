// norvhost as a user runs it: each test starts the built tool as a separate process and looks at
// its exit code, its output and the files it writes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/norvhost/check/check_report.h"
#include "host/norvhost/draw/image.h"
#include "host/norvhost/draw/parallel.h"
#include "server_files.h"
#include "tests/frame/probe/probe.h"
#include "tests/support/read_png.h"

extern char** environ;

namespace norv {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

struct ToolRun {
  int exitCode = -1;
  std::string out, err;
};

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// A scratch folder for the files one test program writes.
const fs::path& Scratch() {
  static const fs::path folder = [] {
    fs::path path = fs::temp_directory_path() / ("norvhost_test_" + std::to_string(getpid()));
    fs::create_directories(path);
    return path;
  }();
  return folder;
}

// Removes the scratch folder when the program ends.
class ScratchCleanup : public ::testing::Environment {
 public:
  void TearDown() override { fs::remove_all(Scratch()); }
};
::testing::Environment* const kScratchCleanup =
    ::testing::AddGlobalTestEnvironment(new ScratchCleanup);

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
pid_t StartProgram(std::vector<std::string> all, const Launch& launch = {}) {
  std::vector<char*> argv;
  for (std::string& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> variables;
  for (char** v = environ; *v != nullptr; ++v) {
    if (!std::string_view(*v).starts_with("NORV_SERVER_PATH=")) variables.push_back(*v);
  }
  if (launch.serverPath) variables.push_back("NORV_SERVER_PATH=" + *launch.serverPath);
  std::vector<char*> envp;
  for (std::string& v : variables) envp.push_back(v.data());
  envp.push_back(nullptr);
  const std::string outPath = (Scratch() / "stdout").string();
  const std::string errPath = (Scratch() / "stderr").string();
  const pid_t pid = fork();
  if (pid != 0) return pid;
  // The child: only calls that are safe between fork and exec.
  const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (out < 0 || err < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) _exit(126);
  if (launch.extraDescriptor && dup2(out, 9) < 0) _exit(126);
  for (int number = 1; number < NSIG; ++number) signal(number, SIG_DFL);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  signal(SIGXFSZ, launch.ignoreFileSizeSignal ? SIG_IGN : SIG_DFL);
  const rlimit limit = {launch.fileSizeLimit, launch.fileSizeLimit};
  const rlimit noCore = {0, 0};  // a signal that dumps core leaves no file behind
  if (setrlimit(RLIMIT_FSIZE, &limit) != 0 || setrlimit(RLIMIT_CORE, &noCore) != 0) _exit(126);
  execve(argv[0], argv.data(), envp.data());
  _exit(127);
}

// Waits for a started program; a signal that ended it reads as 128 + its number.
ToolRun FinishProgram(pid_t pid) {
  ToolRun run;
  int status = 0;
  if (waitpid(pid, &status, 0) == pid) {
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  run.out = ReadFile(Scratch() / "stdout");
  run.err = ReadFile(Scratch() / "stderr");
  return run;
}

ToolRun RunProgram(const std::vector<std::string>& all, const Launch& launch = {}) {
  return FinishProgram(StartProgram(all, launch));
}

// The tool's path, then `arguments`.
std::vector<std::string> Prefixed(const std::vector<std::string>& arguments) {
  std::vector<std::string> all = {NORVHOST_PATH};
  all.insert(all.end(), arguments.begin(), arguments.end());
  return all;
}

ToolRun RunTool(const std::vector<std::string>& arguments) {
  return RunProgram(Prefixed(arguments));
}

std::string Faulty(const std::string& name) {
  return std::string(FAULTY_DIR) + "/faulty_" + name + ".so";
}

// What the validator must be told about the test server's class, which it cannot recognise.
const std::vector<std::string> kFaultyClass = {
    "--class",      "{6E6F7276-00FA-4000-8000-6661756C7401}",
    "--interface",  "{6E6F7276-00FA-4000-8000-6661756C7402}",
    "--class-code", "55"};

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The names in a folder, sorted: what a command leaves behind.
std::vector<std::string> Names(const fs::path& folder) {
  std::vector<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

bool HasLine(const std::string& text, const std::string& line) {
  const std::vector<std::string> lines = Lines(text);
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// Under the sanitizers their own handlers end a library's child that faults or exits (exit code 1,
// their report as its output), and no address-space limit is set: there only the stage a run ended
// in is compared, and not the output of a library that ended early.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

// ---- check ----

TEST(Check, PassesOnTheThreeServers) {
  const ToolRun run =
      RunTool({"check", "--verbose", norv::build::ServerPath("skyfill"),
               norv::build::ServerPath("hinge"), norv::build::ServerPath("kettle")});
  EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out.find("FAIL"), std::string::npos) << run.out;
  for (const char* name : {"GradientBackground", "JointLink", "TeapotModel"}) {
    EXPECT_NE(run.out.find(std::string(" (") + name + ")\n"), std::string::npos) << name;
  }
  const std::vector<std::string> lines = Lines(run.out);
  ASSERT_FALSE(lines.empty());
  EXPECT_TRUE(lines.back().starts_with("total: ")) << lines.back();
  EXPECT_TRUE(lines.back().ends_with(" passed, 0 failed")) << lines.back();
  // Every recognised class gets its own reference checks, and every allocation is refused once.
  for (const char* line :
       {"PASS EvaluateColour: towards the sun is the sun colour", "PASS transform at 0.25 about z",
        "PASS derivative at 0.25", "PASS the first patch holds vertices 1 to 16",
        "PASS allocation 1 of 5 refused", "PASS every block returned to the host",
        "PASS DllGetClassObject with a null class identifier",
        "PASS DllGetClassObject with a null interface identifier",
        "PASS factory QueryInterface with a null identifier",
        "PASS CreateInstance with a null identifier", "PASS QueryInterface with a null identifier",
        // Under the descriptions the build writes beside them, their own slots are checked too.
        "PASS own slots: IGradientBackground::EvaluateColour with a null argument 1 (in)",
        "PASS own slots: IJointLink::GetTransform with a null argument 1 (out)",
        "PASS own slots: IPatchModel::Slot19 (slot 19) is in the table",
        "PASS the parameter block lies inside the object"}) {
    EXPECT_TRUE(HasLine(run.out, line)) << line;
  }
  EXPECT_EQ(run.out.find("SKIP "), std::string::npos) << run.out;
}

TEST(Check, JsonNamesEveryCheck) {
  const ToolRun run =
      RunTool({"check", "--json", norv::build::ServerPath("hinge"), Faulty("class_code")});
  EXPECT_EQ(run.exitCode, 1);
  const nlohmann::json document = nlohmann::json::parse(run.out);
  ASSERT_EQ(document["libraries"].size(), 2u);
  const nlohmann::json& hinge = document["libraries"][0];
  EXPECT_EQ(hinge["library"], norv::build::ServerPath("hinge"));
  EXPECT_EQ(hinge["class"], "JointLink");
  EXPECT_EQ(hinge["failed"], 0);
  EXPECT_EQ(hinge["passed"], hinge["checks"].size());
  // Without --class the test server's class is unknown: one failed check, no conversation.
  const nlohmann::json& unknown = document["libraries"][1];
  EXPECT_EQ(unknown["class"], "");
  const nlohmann::json onlyCheck = {
      {{"name", "class identifier"},
       {"passed", false},
       {"expected", "one of GradientBackground, JointLink, TeapotModel (or --class)"},
       {"got", "E_FAIL for each"}}};
  EXPECT_EQ(unknown["checks"], onlyCheck);
  EXPECT_EQ(document["passed"], hinge["passed"]);
  EXPECT_EQ(document["failed"], 1);

  std::vector<std::string> args = {"check", "--json", Faulty("class_code")};
  args.insert(args.end(), kFaultyClass.begin(), kFaultyClass.end());
  const nlohmann::json failing = nlohmann::json::parse(RunTool(args).out);
  ASSERT_EQ(failing["libraries"].size(), 1u);
  EXPECT_EQ(failing["failed"], 1);
  bool found = false;
  for (const nlohmann::json& check : failing["libraries"][0]["checks"]) {
    if (check["passed"] == false && !check.contains("skipped")) {
      EXPECT_EQ(check["name"], "GetClassCode");
      EXPECT_EQ(check["expected"], "55");
      EXPECT_EQ(check["got"], "56");
      found = true;
    }
  }
  EXPECT_TRUE(found);
}

// Servers the validator does not recognise get the whole generic conversation when the user names
// their class: a correct one passes, each broken one fails with the lines that name its fault.
TEST(Check, NamesTheFaultOfEachBrokenServer) {
  struct Case {
    const char* server;
    std::vector<std::string> failLines;  // exactly these FAIL lines, in this order
  };
  const Case cases[] = {
      {"none", {}},
      {"class_code", {"FAIL GetClassCode: expected 55, got 56"}},
      {"counted_factory",
       {"FAIL factories alone let the library unload: expected S_OK, got S_FALSE",
        "FAIL LockServer keeps the library loaded: expected S_OK S_FALSE S_OK S_OK, got S_OK "
        "S_FALSE S_OK S_FALSE",
        "FAIL refused CreateInstance allocates nothing: expected 0 allocations, DllCanUnloadNow "
        "S_OK, got 0 allocations, DllCanUnloadNow S_FALSE",
        "FAIL allocation 2 of 5 refused: expected the documented failure and nothing kept, got "
        "refused CreateInstance left DllCanUnloadNow at S_FALSE"}},
      {"query_out",
       {"FAIL QueryInterface refuses IClassFactory: expected E_NOINTERFACE with null, got "
        "E_NOINTERFACE with an object",
        "FAIL QueryInterface refuses an unknown interface: expected E_NOINTERFACE with null, got "
        "E_NOINTERFACE with an object",
        "FAIL QueryInterface refuses GradientBackground's interface: expected E_NOINTERFACE with "
        "null, got E_NOINTERFACE with an object",
        "FAIL QueryInterface refuses JointLink's interface: expected E_NOINTERFACE with null, got "
        "E_NOINTERFACE with an object",
        "FAIL QueryInterface refuses TeapotModel's interface: expected E_NOINTERFACE with null, "
        "got "
        "E_NOINTERFACE with an object"}},
      {"null_id",
       {"FAIL DllGetClassObject with a null class identifier: expected E_POINTER with null, got "
        "E_FAIL with null",
        "FAIL DllGetClassObject with a null interface identifier: expected E_POINTER with null, "
        "got E_NOINTERFACE with null",
        "FAIL factory QueryInterface with a null identifier: expected E_POINTER with null, got "
        "E_NOINTERFACE with null",
        "FAIL CreateInstance with a null identifier: expected E_POINTER with null, got "
        "E_NOINTERFACE with null",
        "FAIL QueryInterface with a null identifier: expected E_POINTER with null, got "
        "E_NOINTERFACE with null"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.server);
    // The random conversations find some of these faults too, in words of their own.
    std::vector<std::string> args = {"check", "--stress", "0", Faulty(c.server)};
    args.insert(args.end(), kFaultyClass.begin(), kFaultyClass.end());
    const ToolRun run = RunTool(args);
    EXPECT_EQ(run.exitCode, c.failLines.empty() ? 0 : 1) << run.out;
    std::vector<std::string> failLines;
    for (const std::string& line : Lines(run.out)) {
      if (line.starts_with("FAIL ")) failLines.push_back(line);
    }
    EXPECT_EQ(failLines, c.failLines);
    EXPECT_TRUE(HasLine(
        run.out, "== " + Faulty(c.server) + " (class {6E6F7276-00FA-4000-8000-6661756C7401})"));
  }
}

TEST(Check, FindsLeaksAndCountersLeftOver) {
  struct Case {
    const char* server;
    std::vector<std::string> lines;  // among the FAIL lines
  };
  const Case cases[] = {
      {"leak",
       {"FAIL Init rebinds the whole library: expected S_OK, GetHostValue 1, new objects in the "
        "new host, 0 blocks left there, got S_OK, GetHostValue 1, new objects in the new host, 2 "
        "blocks left there",
        "FAIL every block returned to the host: expected 0 live blocks, got 6 live blocks",
        "FAIL allocation 1 of 5 refused: expected the documented failure and nothing kept, got 5 "
        "blocks not returned"}},
      {"clone_count",
       {"FAIL allocation 4 of 5 refused: expected the documented failure and nothing kept, got "
        "DllCanUnloadNow answered S_FALSE at the end",
        "FAIL allocation 5 of 5 refused: expected the documented failure and nothing kept, got "
        "DllCanUnloadNow answered S_FALSE at the end"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.server);
    // The random conversations find some of these faults too, in words of their own.
    std::vector<std::string> args = {"check", "--stress", "0", Faulty(c.server)};
    args.insert(args.end(), kFaultyClass.begin(), kFaultyClass.end());
    const ToolRun run = RunTool(args);
    EXPECT_EQ(run.exitCode, 1);
    for (const std::string& line : c.lines)
      EXPECT_TRUE(HasLine(run.out, line)) << line << "\n" << run.out;
    EXPECT_FALSE(HasLine(run.out, "0 failed")) << run.out;
  }
}

// ---- server descriptions ----

// The test server whose description the build writes beside it, and that description.
std::string DescriptionFile() {
  return fs::path(DESCRIBED_PATH).replace_extension(".norv.json").string();
}

std::vector<std::string> FailLines(const std::string& out) {
  std::vector<std::string> lines;
  for (const std::string& line : Lines(out)) {
    if (line.starts_with("FAIL ")) lines.push_back(line);
  }
  return lines;
}

// A crash as the child's end reports it; under the sanitizers, only the stage it ended in.
bool EndedDuring(const std::string& line, const std::string& stage) {
  const std::string prefix = "FAIL complete run: expected every check played to the end, got ";
  return line.starts_with(prefix) && line.ends_with(" during " + stage) &&
         (kSanitized || line.starts_with(prefix + "crashed: SIGSEGV during "));
}

// A fault in the class's own slot, or in Clone's copy of the block, is found with the class's
// description and only with it: the identifiers alone let the validator call nothing of its own,
// and the report says which checks it skipped and why.
TEST(Describe, OwnSlotFaultsAreFoundOnlyWithTheDescription) {
  struct Case {
    const char* server;
    std::string stage;     // the child's end during this stage, or
    std::string failLine;  // exactly this failed check
  };
  const Case cases[] = {
      {"evaluate_crash", "random stress", ""},
      {"evaluate_null_out", "own slots: IFaulty::Evaluate with a null argument 3 (out)", ""},
      {"clone_block", "",
       "FAIL a clone copies the parameter block: expected the same bytes, got other bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.server);
    std::vector<std::string> without = {"check", "--seed", "3", Faulty(c.server)};
    without.insert(without.end(), kFaultyClass.begin(), kFaultyClass.end());
    const ToolRun blind = RunTool(without);
    EXPECT_EQ(blind.exitCode, 0) << blind.out;
    EXPECT_TRUE(HasLine(blind.out,
                        "SKIP own slots: no server description (NAME.norv.json beside "
                        "the library, or --describe FILE)"))
        << blind.out;
    EXPECT_TRUE(HasLine(blind.out, "73 passed, 0 failed, 3 skipped")) << blind.out;

    const ToolRun run =
        RunTool({"check", "--seed", "3", "--describe", DescriptionFile(), Faulty(c.server)});
    const std::vector<std::string> failed = FailLines(run.out);
    ASSERT_EQ(failed.size(), 1u) << run.out;
    if (c.stage.empty()) {
      EXPECT_EQ(failed[0], c.failLine);
      EXPECT_EQ(run.exitCode, 1);
    } else {
      EXPECT_TRUE(EndedDuring(failed[0], c.stage)) << failed[0];
      EXPECT_EQ(run.exitCode, 3);
    }
  }
}

// NAME.norv.json beside NAME.so is read without being named: the class, its interface, code and
// block come from it, and its own slots are checked, on one thread and on several. A class named
// on the command line wins over the file beside the library.
TEST(Describe, TheDescriptionBesideTheLibraryIsFoundByItself) {
  const ToolRun run = RunTool({"check", "--verbose", DESCRIBED_PATH});
  EXPECT_EQ(run.exitCode, 0) << run.out;
  EXPECT_TRUE(HasLine(run.out, "== " + std::string(DESCRIBED_PATH) + " (Faulty)")) << run.out;
  EXPECT_EQ(run.out.find("SKIP "), std::string::npos) << run.out;
  for (const char* line : {"PASS GetClassCode", "PASS a clone copies the parameter block",
                           "PASS the parameter block lies inside the object",
                           "PASS own slots: IFaulty::Evaluate (slot 11) is in the table",
                           "PASS own slots: IFaulty::Evaluate writes only within its buffers",
                           "PASS own slots: IFaulty::Evaluate with a null argument 2 (in)",
                           "PASS own slots: IFaulty::Evaluate with a null argument 3 (out)",
                           "PASS threads: reading operations on a shared object from 4 threads"}) {
    EXPECT_TRUE(HasLine(run.out, line)) << line;
  }
  const ToolRun named =
      RunTool({"check", DESCRIBED_PATH, "--class", "{6E6F7276-00FA-4000-8000-6661756C7401}"});
  EXPECT_TRUE(HasLine(named.out,
                      "SKIP own slots: no server description (NAME.norv.json beside "
                      "the library, or --describe FILE)"))
      << named.out;
}

// A description that does not match the library, or cannot be read, is a failed check of that
// library; the tool goes on and ends as after any failed check.
TEST(Describe, ADescriptionThatLiesIsAFailedCheck) {
  const nlohmann::json good = nlohmann::json::parse(ReadFile(DescriptionFile()));
  struct Case {
    const char* name;
    nlohmann::json description;
    std::string failLine;
  };
  std::vector<Case> cases;
  nlohmann::json slot = good;
  slot["slots"].push_back({{"slot", 1000}, {"name", "Missing"}, {"arguments", {"value"}}});
  cases.push_back({"a slot the table does not have", slot,
                   "FAIL own slots: IFaulty::Missing (slot 1000) is in the table: expected an "
                   "entry of the library's own code, got no such slot"});
  nlohmann::json block = good;
  block["parameterBlock"]["size"] = 4096;
  cases.push_back({"a block larger than the object", block,
                   "FAIL the parameter block lies inside the object: expected 4096 bytes inside "
                   "the object's memory, got past the end of the object"});
  nlohmann::json key = good;
  key["slots"][1]["colour"] = "red";
  const std::string path = (Scratch() / "lying.norv.json").string();
  cases.push_back({"an unknown key", key,
                   "FAIL server description: expected a description norvhost can read, got " +
                       path + ": slots[1].colour: unknown key"});
  nlohmann::json kind = good;
  kind["slots"][1]["arguments"][1] = "inout";
  cases.push_back({"an unknown argument kind", kind,
                   "FAIL server description: expected a description norvhost can read, got " +
                       path +
                       ": slots[1].arguments[1]: expected \"value\", \"in\", \"out\", "
                       "\"callback\" or \"user\", not \"inout\""});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::ofstream(path) << c.description.dump(2);
    const ToolRun run = RunTool({"check", "--describe", path, DESCRIBED_PATH, "--stress", "20"});
    EXPECT_EQ(run.exitCode, 1) << run.out;
    EXPECT_EQ(FailLines(run.out), std::vector<std::string>{c.failLine}) << run.out;
  }
}

// --class and --describe for one library (LIB=VALUE, LIB as given, by file name or by name) leave
// the others to find their own class; a library that does not serve the class named for it says
// so.
TEST(Describe, AClassForEachLibrary) {
  const std::string sky = "{ACD41BE0-8243-101C-8BFC-F629D50D262B}";
  const ToolRun run = RunTool({"check", "--class", "hinge=" + sky, "--describe",
                               "faulty_none=" + DescriptionFile(), norv::build::ServerPath("hinge"),
                               norv::build::ServerPath("skyfill"), Faulty("none")});
  EXPECT_EQ(run.exitCode, 1) << run.out;
  EXPECT_EQ(FailLines(run.out),
            std::vector<std::string>{"FAIL class identifier: expected a factory for " + sky +
                                     ", got hinge.so does not serve " + sky})
      << run.out;
  EXPECT_TRUE(HasLine(
      run.out, "== " + std::string(norv::build::ServerPath("skyfill")) + " (GradientBackground)"));
  EXPECT_TRUE(HasLine(run.out, "== " + Faulty("none") + " (Faulty)")) << run.out;

  const ToolRun missing =
      RunTool({"check", "--describe", "/nonexistent.norv.json", Faulty("none")});
  EXPECT_EQ(missing.exitCode, 2);
  EXPECT_EQ(missing.err, "norvhost: --describe: /nonexistent.norv.json: no such file\n");
}

// ---- units of checks ----

// --list names every unit with what it verifies; --only and --skip choose units by name, and the
// units left out are skipped in the text, in JSON and in JUnit, read back by an XML parser.
TEST(Units, ListedChosenAndSkipped) {
  const ToolRun list = RunTool({"check", "--list"});
  EXPECT_EQ(list.exitCode, 0);
  std::vector<std::string> names;
  for (const std::string& line : Lines(list.out)) names.push_back(line.substr(0, line.find(": ")));
  EXPECT_EQ(names, (std::vector<std::string>{"stack balance", "conversation", "class behaviour",
                                             "own slots", "refusals", "threads", "random stress"}))
      << list.out;

  // The fault in Clone's copy of the block is a check of the conversation.
  const std::vector<std::string> clone = {"--describe", DescriptionFile(), Faulty("clone_block")};
  std::vector<std::string> only = {"check", "--only", "conv*"};
  only.insert(only.end(), clone.begin(), clone.end());
  EXPECT_EQ(RunTool(only).exitCode, 1);
  std::vector<std::string> skip = {"check", "--skip", "conversation"};
  skip.insert(skip.end(), clone.begin(), clone.end());
  const ToolRun skipped = RunTool(skip);
  EXPECT_EQ(skipped.exitCode, 0) << skipped.out;
  EXPECT_TRUE(HasLine(skipped.out, "SKIP conversation: left out by --skip conversation"))
      << skipped.out;

  if (std::string(PYTHON_PATH).empty()) GTEST_SKIP() << "no python3 to parse the JUnit file";
  const fs::path junit = Scratch() / "units.xml";
  const ToolRun run = RunTool(
      {"check", "--only", "own*", "--only", "threads", "--junit", junit.string(), DESCRIBED_PATH});
  EXPECT_EQ(run.exitCode, 0) << run.out;
  const fs::path script = Scratch() / "units.py";
  std::ofstream(script) << R"(import sys, xml.etree.ElementTree as ET
suite = ET.parse(sys.argv[1]).getroot().find("testsuite")
cases = suite.findall("testcase")
skipped = [c for c in cases if c.find("skipped") is not None]
assert int(suite.get("skipped")) == len(skipped) and int(suite.get("tests")) == len(cases)
for c in skipped:
    print("skipped", c.get("name"), c.find("skipped").get("message"), sep="|")
for c in cases:
    if c.find("skipped") is None and c.find("failure") is None:
        print("passed", c.get("name").split(":")[0], sep="|")
)";
  const ToolRun parsed = RunProgram({PYTHON_PATH, script.string(), junit.string()});
  ASSERT_EQ(parsed.exitCode, 0) << parsed.err;
  std::set<std::string> seen;
  for (const std::string& line : Lines(parsed.out)) seen.insert(line);
  EXPECT_EQ(seen, (std::set<std::string>{"skipped|conversation|not chosen by --only",
                                         "skipped|refusals|not chosen by --only",
                                         "skipped|random stress|not chosen by --only",
                                         "passed|DllGetClassObject before binding",
                                         "passed|own slots", "passed|threads"}))
      << parsed.out;
}

TEST(Check, ServersBuiltOnTheFrameNeedOnlyTheirClassNamed) {
  const ToolRun run =
      RunTool({"check", "--verbose", PROBE_PATH, "--class", tool::GuidText(probe::CLSID_Probe),
               "--interface", tool::GuidText(probe::IID_IProbe), "--class-code", "77"});
  EXPECT_EQ(run.exitCode, 0) << run.out;
  EXPECT_TRUE(HasLine(run.out, "PASS GetClassCode"));

  const ToolRun unnamed = RunTool({"check", PROBE_PATH});
  EXPECT_EQ(unnamed.exitCode, 1);
  EXPECT_TRUE(HasLine(unnamed.out,
                      "FAIL class identifier: expected one of GradientBackground, JointLink, "
                      "TeapotModel (or --class), got E_FAIL for each"))
      << unnamed.out;
  EXPECT_TRUE(HasLine(unnamed.out, "0 passed, 1 failed"));
}

TEST(Check, GoesOnAfterALibraryItCannotLoad) {
  const ToolRun run = RunTool({"check", "/nonexistent/server.so", NOT_A_SERVER_PATH, PROBE_PATH,
                               "--class", tool::GuidText(probe::CLSID_Probe)});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.err, "norvhost: /nonexistent/server.so: no such file\nnorvhost: " +
                         std::string(NOT_A_SERVER_PATH) +
                         ": not a norv server (no export DllCanUnloadNow)\n");
  EXPECT_TRUE(HasLine(run.out, "== " + std::string(PROBE_PATH) + " (class " +
                                   tool::GuidText(probe::CLSID_Probe) + ")"));
}

// The text form says the seed of the random conversations, then for each library its name and
// class, each failed check (each check with --verbose) and its own summary, then the total; it is
// the JSON form's content line by line.
TEST(Check, TextIsTheJsonReportLineByLine) {
  std::vector<std::vector<std::string>> cases = {
      {Faulty("class_code"), Faulty("none")},
      {"/nonexistent/server.so", NOT_A_SERVER_PATH, PROBE_PATH, "--class",
       tool::GuidText(probe::CLSID_Probe)},
      {norv::build::ServerPath("skyfill"), norv::build::ServerPath("hinge"),
       norv::build::ServerPath("kettle")},
  };
  cases[0].insert(cases[0].end(), kFaultyClass.begin(), kFaultyClass.end());
  // ", K skipped" after the counts where checks were skipped.
  const auto skipped = [](const nlohmann::json& counts) {
    const int n = counts.value("skipped", 0);
    return n == 0 ? std::string() : ", " + std::to_string(n) + " skipped";
  };
  for (const std::vector<std::string>& libraries : cases) {
    SCOPED_TRACE(libraries[0]);
    std::vector<std::string> args = {"check", "--json"};
    args.insert(args.end(), libraries.begin(), libraries.end());
    const ToolRun json = RunTool(args);
    const nlohmann::json document = nlohmann::json::parse(json.out);
    const std::string seed = std::to_string(document["seed"].get<std::uint64_t>());
    for (const bool verbose : {false, true}) {
      SCOPED_TRACE(verbose ? "--verbose" : "default");
      std::vector<std::string> expected = {"seed: " + seed + " (--seed " + seed +
                                           " plays the same random conversations)"};
      for (const nlohmann::json& library : document["libraries"]) {
        const std::string className = library["class"];
        expected.push_back("== " + library["library"].get<std::string>() +
                           (className.empty() ? "" : " (" + className + ")"));
        for (const nlohmann::json& check : library["checks"]) {
          if (check["passed"] == true) {
            if (verbose) expected.push_back("PASS " + check["name"].get<std::string>());
          } else if (check.value("skipped", false)) {
            expected.push_back("SKIP " + check["name"].get<std::string>() + ": " +
                               check["why"].get<std::string>());
          } else {
            expected.push_back("FAIL " + check["name"].get<std::string>() + ": expected " +
                               check["expected"].get<std::string>() + ", got " +
                               check["got"].get<std::string>());
          }
        }
        expected.push_back(std::to_string(library["passed"].get<int>()) + " passed, " +
                           std::to_string(library["failed"].get<int>()) + " failed" +
                           skipped(library));
      }
      expected.push_back("total: " + std::to_string(document["passed"].get<int>()) + " passed, " +
                         std::to_string(document["failed"].get<int>()) + " failed" +
                         skipped(document));
      std::vector<std::string> text = {"check", "--seed", seed};
      if (verbose) text.push_back("--verbose");
      text.insert(text.end(), libraries.begin(), libraries.end());
      const ToolRun run = RunTool(text);
      EXPECT_EQ(Lines(run.out), expected);
      EXPECT_EQ(run.exitCode, json.exitCode);
      EXPECT_EQ(run.exitCode, document["failed"] == 0 ? 0 : 1);
    }
  }
}

// A library that cannot be loaded is in the JSON document with its error, as one failed check, so
// that a script reading only the document sees it; the exit code says so too.
// A library name that is not UTF-8 keeps the JSON valid: its bytes become U+FFFD, and the
// library's "lossy" names the fields that were changed.
TEST(Check, JsonMarksTextThatIsNotUtf8) {
  const fs::path copy = Scratch() / "hinge_\xff\xfe.so";
  fs::copy_file(norv::build::ServerPath("hinge"), copy);
  const ToolRun run = RunTool(
      {"check", "--json", "--stress", "0", copy.string(), norv::build::ServerPath("skyfill")});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  const nlohmann::json document = nlohmann::json::parse(run.out);
  const nlohmann::json& libraries = document["libraries"];
  EXPECT_EQ(libraries[0]["library"], (Scratch() / "hinge_\xEF\xBF\xBD\xEF\xBF\xBD.so").string());
  EXPECT_EQ(libraries[0]["lossy"], nlohmann::json::array({"library"}));
  EXPECT_FALSE(libraries[1].contains("lossy"));
}

TEST(Check, JsonReportsALibraryItCannotLoad) {
  const std::string notAServer = NOT_A_SERVER_PATH;
  const ToolRun run = RunTool({"check", "--json", "/nonexistent/server.so", NOT_A_SERVER_PATH,
                               PROBE_PATH, "--class", tool::GuidText(probe::CLSID_Probe)});
  EXPECT_EQ(run.exitCode, 1);
  nlohmann::json document = nlohmann::json::parse(run.out);
  EXPECT_EQ(document["version"], NORV_VERSION);
  ASSERT_EQ(document["libraries"].size(), 3u);
  // The peak memory of each library's child, measured, varies from run to run.
  for (nlohmann::json& library : document["libraries"]) {
    EXPECT_GT(library["peakMemory"], 0);
    library.erase("peakMemory");
  }
  const auto unloadable = [](const std::string& library, const std::string& error) {
    return nlohmann::json{{"library", library},
                          {"class", ""},
                          {"error", error},
                          {"output", ""},
                          {"passed", 0},
                          {"failed", 1},
                          {"checks",
                           {{{"name", "load the library"},
                             {"passed", false},
                             {"expected", "a norv server library"},
                             {"got", error}}}}};
  };
  EXPECT_EQ(document["libraries"][0],
            unloadable("/nonexistent/server.so", "/nonexistent/server.so: no such file"));
  EXPECT_EQ(document["libraries"][1],
            unloadable(notAServer, notAServer + ": not a norv server (no export DllCanUnloadNow)"));
  const nlohmann::json& probe = document["libraries"][2];
  EXPECT_EQ(probe["library"], PROBE_PATH);
  EXPECT_FALSE(probe.contains("error"));
  EXPECT_EQ(probe["failed"], 0);
  EXPECT_EQ(document["passed"], probe["passed"]);
  EXPECT_EQ(document["failed"], 2);

  const ToolRun alone = RunTool({"check", "--json", "/nonexistent/server.so"});
  EXPECT_EQ(alone.exitCode, 1);
  EXPECT_EQ(nlohmann::json::parse(alone.out)["failed"], 1);
}

std::string Hostile(const std::string& name) {
  return std::string(FAULTY_DIR) + "/hostile_" + name + ".so";
}

// What each hostile copy of the test server must come to: the check that fails first and what it
// got, how its run ended early (empty when it did not) and its output.
struct HostileCase {
  const char* library;
  const char* check;
  std::string got;
  std::string interrupted = {};
  std::string output = {};
};
const std::string kCrashed = "crashed: SIGSEGV";
const std::string kCreate = "CreateInstance(primary interface)";
const std::string kAtExit = " at exit, after the end of the checks (last stage begun: ";

std::string HowItEnded(const std::string& got) {
  if (!kSanitized) return got;
  for (const char* stage : {" during ", " at exit"}) {
    if (got.find(stage) != std::string::npos) return got.substr(got.find(stage));
  }
  return got;
}
// A copy that binds: its answers are the test server's, not the class it poses as.
const char* const kBinds = "default sunColour";
const std::string kBindsGot = "kind 1 rgb (2, 0, 0)";
const HostileCase kHostileCases[] = {
    {"crash_entry", "complete run", kCrashed + " during DllGetClassObject"},
    {"crash_slot", "complete run", kCrashed + " during " + kCreate},
    {"endless_loop", "complete run", "timed out after 2 s during " + kCreate},
    {"exit_in_call", "complete run", "exited with status 0 during " + kCreate},
    {"refuses_primary", "CreateInstance primary interface", "E_NOINTERFACE with null"},
    {"prints", kBinds, kBindsGot},
    // The deadline holds in the tool's own process group.
    {"joins_group", "complete run", "timed out after 2 s during " + kCreate},
    // The end of a run is checked: a crash after the last message, or after a stray end.
    {"crashes_at_exit", kBinds, kBindsGot, kCrashed + kAtExit + "unload the library)"},
    {"ends_early", "complete run", kCrashed + kAtExit + kCreate + ")"},
    {"floods", "complete run",
     "sent more than 10000 messages or 8 MiB on its channel, and was ended during " + kCreate},
    {"touches", kBinds, kBindsGot, "", "hostile: filled 128 MiB"},
    {"leaves_helper", kBinds, kBindsGot},
    {"address_space", kBinds, kBindsGot, "",
     "hostile: address-space limit kept\nhostile: mapping refused"},
    {"inherited", kBinds, kBindsGot, "", "hostile: \x1B[1A\x1B[2Kerased\a"},
    {"closes_channel", "complete run",
     "closed its message channel during " + kCreate + ", then exited with status 0"},
    {"stops", "complete run", "still stopped at the time limit of 2 s during " + kCreate},
};

// The hostile libraries among the three real servers, as a user would list them.
std::vector<std::string> HostileCommand(const std::vector<std::string>& options) {
  std::vector<std::string> command = {"check", "--timeout", "2"};
  command.insert(command.end(), options.begin(), options.end());
  command.push_back(norv::build::ServerPath("skyfill"));
  for (const HostileCase& c : kHostileCases) command.push_back(Hostile(c.library));
  command.push_back(norv::build::ServerPath("hinge"));
  command.push_back(norv::build::ServerPath("kettle"));
  return command;
}

constexpr const char* kHostileOutput =
    "{\"hostile\": \"a server's own output\"\nhostile: on standard error";

// The helpers the hostile libraries leave write their process ids here.
const fs::path& HelperPids() {
  static const fs::path file = [] {
    const fs::path path = Scratch() / "helpers";
    setenv("NORV_HOSTILE_PID_FILE", path.c_str(), 1);
    return path;
  }();
  return file;
}

// True while `pid` runs (a zombie has ended).
bool Running(const std::string& pid) {
  const std::string stat = ReadFile("/proc/" + pid + "/stat");
  const std::size_t name = stat.rfind(')');
  return name != std::string::npos && stat.size() > name + 2 && stat[name + 2] != 'Z';
}

TEST(Isolation, EveryLibraryIsCheckedWhateverTheOthersDo) {
  const fs::path junit = Scratch() / "hostile.xml";
  fs::remove(HelperPids());
  // One of the user's descriptors is open in the tool (a copy of its standard output): what a
  // library writes into it would land in the JSON.
  Launch launch;
  launch.extraDescriptor = true;
  const ToolRun run =
      RunProgram(Prefixed(HostileCommand({"--json", "--junit", junit.string()})), launch);
  EXPECT_EQ(run.exitCode, 3) << run.err;
  // Nothing a library started outlives its check: the helper wrote nothing after it.
  EXPECT_EQ(run.out.find("INJECTED"), std::string::npos);
  const std::vector<std::string> helpers = Lines(ReadFile(HelperPids()));
  EXPECT_EQ(helpers.size(), 1u);
  for (const std::string& pid : helpers) EXPECT_FALSE(Running(pid)) << pid;
  const nlohmann::json document = nlohmann::json::parse(run.out);
  const nlohmann::json& libraries = document["libraries"];
  ASSERT_EQ(libraries.size(), std::size(kHostileCases) + 3);
  for (const std::size_t real : {std::size_t{0}, libraries.size() - 2, libraries.size() - 1}) {
    EXPECT_EQ(libraries[real]["failed"], 0) << libraries[real]["library"];
    EXPECT_EQ(libraries[real]["output"], "");
    EXPECT_FALSE(libraries[real].contains("interrupted"));
    // Far below what a library may take beyond the host's caps.
    EXPECT_GT(libraries[real]["peakMemory"], 0);
    EXPECT_LT(libraries[real]["peakMemory"], 64 << 20);
  }
  for (std::size_t i = 0; i < std::size(kHostileCases); ++i) {
    const HostileCase& c = kHostileCases[i];
    const nlohmann::json& library = libraries[i + 1];
    EXPECT_EQ(library["library"], Hostile(c.library));
    EXPECT_EQ(library["class"], "GradientBackground") << c.library;
    nlohmann::json failed;
    for (const nlohmann::json& check : library["checks"]) {
      EXPECT_NE(check["name"], "injected by a helper") << c.library;
      if (!check["passed"].get<bool>() && failed.is_null()) failed = check;
    }
    EXPECT_EQ(failed["name"], c.check) << c.library;
    EXPECT_EQ(HowItEnded(failed["got"]), HowItEnded(c.got)) << c.library;
    const std::string interrupted = std::string(c.check) == "complete run" ? c.got : c.interrupted;
    EXPECT_EQ(library.contains("interrupted"), !interrupted.empty()) << c.library;
    if (!interrupted.empty()) {
      EXPECT_EQ(HowItEnded(library.value("interrupted", "")), HowItEnded(interrupted));
      EXPECT_EQ(library["checks"].back()["name"], "complete run") << c.library;
    }
    // A check the library sent itself is one more than the child made.
    if (std::string(c.library) == "inherited") {
      EXPECT_EQ(library["checks"].back()["name"], "every check as made");
      EXPECT_EQ(library["checks"].back()["got"],
                std::to_string(library["checks"].size() - 1) + " on its channel");
    }
    // Every binding prints the same two lines, each a line of the library's output.
    const std::string output = library["output"];
    if (std::string(c.library) == "prints") {
      EXPECT_TRUE(output.starts_with(kHostileOutput)) << output;
      EXPECT_TRUE(output.ends_with(kHostileOutput)) << output;
    } else if (!kSanitized || (interrupted.empty() && std::string(c.library) != "address_space")) {
      EXPECT_EQ(output, c.output) << c.library;
    }
  }

  // The JUnit file holds the same results, read by a real XML parser.
  if (std::string(PYTHON_PATH).empty()) GTEST_SKIP() << "no python3 to parse the JUnit file";
  const fs::path script = Scratch() / "junit.py";
  std::ofstream(script) << R"(import sys, xml.etree.ElementTree as ET
root = ET.parse(sys.argv[1]).getroot()
assert root.tag == "testsuites"
for suite in root:
    cases = suite.findall("testcase")
    failures = [c for c in cases if c.find("failure") is not None]
    assert int(suite.get("tests")) == len(cases) and int(suite.get("failures")) == len(failures)
    first = failures[0].find("failure").get("message") if failures else ""
    out = suite.find("system-out")
    output = len(out.text) if out is not None else 0
    print(suite.get("name"), len(cases), len(failures), first, output, sep="|")
)";
  const ToolRun parsed = RunProgram({PYTHON_PATH, script.string(), junit.string()});
  ASSERT_EQ(parsed.exitCode, 0) << parsed.err;
  const std::vector<std::string> suites = Lines(parsed.out);
  ASSERT_EQ(suites.size(), libraries.size());
  for (std::size_t i = 0; i < suites.size(); ++i) {
    const nlohmann::json& library = libraries[i];
    std::string first;
    for (const nlohmann::json& check : library["checks"]) {
      if (!check["passed"].get<bool>()) {
        first = "expected " + check["expected"].get<std::string>() + ", got " +
                check["got"].get<std::string>();
        break;
      }
    }
    EXPECT_EQ(suites[i], library["library"].get<std::string>() + "|" +
                             std::to_string(library["checks"].size()) + "|" +
                             std::to_string(library["failed"].get<int>()) + "|" + first + "|" +
                             std::to_string(library["output"].get<std::string>().size()));
  }
}

// Ended by a signal while a library runs, the tool ends the library's whole tree first (here a
// helper in a session of its own), then ends as that signal would have ended it.
TEST(Isolation, AnEndedToolEndsTheLibrarysTreeFirst) {
  for (const int number : {SIGINT, SIGTERM, SIGHUP}) {
    fs::remove(HelperPids());
    const pid_t tool = StartProgram(Prefixed(
        {"check", "--timeout", "60", norv::build::ServerPath("skyfill"), Hostile("helper_hangs")}));
    std::vector<std::string> helpers;
    for (int wait = 0; wait < 500 && helpers.empty(); ++wait) {
      usleep(10000);
      helpers = Lines(ReadFile(HelperPids()));
    }
    ASSERT_EQ(helpers.size(), 1u) << number;
    kill(tool, number);
    const ToolRun run = FinishProgram(tool);
    EXPECT_EQ(run.exitCode, 128 + number);
    EXPECT_FALSE(Running(helpers.front())) << number;
  }
}

// Memory a library takes behind the host's back shows in its child's peak, against the caps.
TEST(Isolation, MemoryBehindTheHostsBackFails) {
  const ToolRun run = RunTool({"check", "--json", "--max-total", "1MiB", Hostile("touches")});
  EXPECT_EQ(run.exitCode, 1) << run.err;
  const nlohmann::json library = nlohmann::json::parse(run.out)["libraries"][0];
  EXPECT_GT(library["peakMemory"], 128 << 20);
  const nlohmann::json& last = library["checks"].back();
  EXPECT_EQ(last["name"], "memory behind the host's back");
  EXPECT_EQ(last["expected"], "a peak of at most 65 MiB (--max-total and 64 MiB for the tool)");
  EXPECT_TRUE(last["got"].get<std::string>().starts_with("a peak of 1")) << last["got"];
}

// A library file cut short faults the loader; the report says the file is at fault.
TEST(Isolation, TruncatedLibraryIsNamedSo) {
  const fs::path cut = Scratch() / "cut.so";
  std::string image = ReadFile(norv::build::ServerPath("skyfill"));
  image.resize(4096);
  std::ofstream(cut, std::ios::binary) << image;
  const ToolRun run = RunTool({"check", cut.string()});
  EXPECT_EQ(run.exitCode, 3);
  // Under the sanitizers their handler ends the faulting child, so only the stage is compared.
  EXPECT_NE(run.out.find(kSanitized ? "during load the library"
                                    : "during load the library: the library file is damaged or "
                                      "truncated: its headers reach byte "),
            std::string::npos)
      << run.out;
}

TEST(Isolation, TextNamesEachLibraryAndShowsItsOutputApart) {
  const ToolRun run = RunTool(HostileCommand({}));
  EXPECT_EQ(run.exitCode, 3);
  for (const HostileCase& c : kHostileCases) {
    EXPECT_TRUE(HasLine(run.out, "== " + Hostile(c.library) + " (GradientBackground)"));
    const std::string complete = "FAIL complete run: expected every check played to the end, got ";
    if (std::string(c.check) == "complete run" && !kSanitized) {
      EXPECT_TRUE(HasLine(run.out, complete + c.got));
    }
  }
  // Escape sequences cannot move the terminal's cursor.
  EXPECT_TRUE(HasLine(run.out, "  | hostile: \\x1B[1A\\x1B[2Kerased\\x07"));
  EXPECT_TRUE(HasLine(run.out, "  | hostile: on standard error"));
  EXPECT_FALSE(HasLine(run.out, "hostile: on standard error"));
  EXPECT_EQ(run.err, "");
  EXPECT_TRUE(Lines(run.out).back().starts_with("total: "));
}

// A library may print any bytes: the JSON and the XML hold them as text those formats allow.
TEST(Isolation, ReportsHoldAnyBytesALibraryPrints) {
  tool::CheckReport report("odd \"<&>\" path");
  report.SetClassName("GradientBackground");
  report.Fail("a check with <&\"'>", "x\ty", "bell \a, byte \xFF, \xC3\xA9");
  report.SetOutput("nul \0 esc \x1B latin \xE9 done"s);
  const nlohmann::json json = nlohmann::json::parse(tool::ReportsToJson({report}));
  EXPECT_EQ(json["libraries"][0]["output"], "nul \0 esc \x1B latin \xEF\xBF\xBD done"s);
  EXPECT_EQ(json["libraries"][0]["checks"][0]["got"], "bell \a, byte \xEF\xBF\xBD, \xC3\xA9");

  if (std::string(PYTHON_PATH).empty()) GTEST_SKIP() << "no python3 to parse the JUnit file";
  const fs::path junit = Scratch() / "odd.xml";
  std::ofstream(junit, std::ios::binary) << tool::ReportsToJunit({report});
  const ToolRun parsed =
      RunProgram({PYTHON_PATH, "-c",
                  "import sys, xml.etree.ElementTree as ET\n"
                  "s = ET.parse(sys.argv[1]).getroot()[0]\n"
                  "c = s.find('testcase')\n"
                  "sys.stdout.buffer.write('|'.join([s.get('name'), c.get('name'),\n"
                  "    c.find('failure').get('message'), s.find('system-out').text]).encode())\n",
                  junit.string()});
  ASSERT_EQ(parsed.exitCode, 0) << parsed.err;
  EXPECT_EQ(parsed.out,
            "odd \"<&>\" path|a check with <&\"'>|expected x\ty, got bell ?, byte ?, \xC3\xA9|"
            "nul ? esc ? latin ? done");
}

TEST(Isolation, ExitCodesBelongToTheTool) {
  const struct {
    std::vector<std::string> arguments;
    int exitCode;
  } cases[] = {
      {{"check", norv::build::ServerPath("skyfill")}, 0},
      {{"check", norv::build::ServerPath("skyfill"), Faulty("none")}, 1},
      {{"check", Hostile("exit_in_call"), norv::build::ServerPath("skyfill")}, 3},
      {{"check", "--timeout", "1", Hostile("endless_loop"), Faulty("none")}, 3},
      {{"check", "--timeout", "0", norv::build::ServerPath("skyfill")}, 2},
      {{"check", "--class", "nonsense", norv::build::ServerPath("skyfill")}, 2},
      {{"check", "--no-such-option", norv::build::ServerPath("skyfill")}, 2},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RunTool(c.arguments).exitCode, c.exitCode) << c.arguments[1];
  }
}

TEST(Isolation, InProcessGivesTheSameReportAndSurvivesARefusal) {
  const std::vector<std::string> servers = {norv::build::ServerPath("skyfill"),
                                            norv::build::ServerPath("hinge"),
                                            norv::build::ServerPath("kettle")};
  // One seed for both, so that both play the same random conversations.
  std::vector<std::string> isolated = {"check", "--verbose", "--seed", "7"};
  isolated.insert(isolated.end(), servers.begin(), servers.end());
  std::vector<std::string> inProcess = isolated;
  inProcess.insert(inProcess.begin() + 1, "--in-process");
  const ToolRun alone = RunTool(isolated);
  const ToolRun together = RunTool(inProcess);
  EXPECT_EQ(together.exitCode, 0) << together.err;
  EXPECT_EQ(together.out, alone.out);

  const ToolRun refused = RunTool({"check", "--in-process", Hostile("refuses_primary")});
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_TRUE(HasLine(refused.out,
                      "FAIL CreateInstance primary interface: expected S_OK with an "
                      "object, got E_NOINTERFACE with null"));
}

TEST(Isolation, OnlyRegularFilesAreLoaded) {
  const fs::path fifo = Scratch() / "fifo.so";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const fs::path folder = Scratch() / "folder.so";
  fs::create_directories(folder);
  for (const char* mode : {"--in-process", "--verbose"}) {
    const ToolRun run = RunTool({"check", mode, fifo.string(), folder.string(), "/dev/null"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "norvhost: " + fifo.string() + ": a FIFO, not a library file\n" +
                           "norvhost: " + folder.string() + ": a directory, not a library file\n" +
                           "norvhost: /dev/null: a device, not a library file\n");
  }
}

TEST(Version, PrintsTheVersionOfTheBuild) {
  for (const char* flag : {"--version", "-V"}) {
    SCOPED_TRACE(flag);
    const ToolRun run = RunTool({flag});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out, std::string("norvhost ") + NORV_VERSION + "\n");
    EXPECT_EQ(run.err, "");
  }
}

// ---- errors and help ----

TEST(Errors, OneLineOnStandardErrorAndAFailingExit) {
  const std::string out = (Scratch() / "error.png").string();
  const std::string notAPicture = (Scratch() / "missing" / "x.png").string();
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"paint"},
      {"check"},
      {"check", "/nonexistent/server.so"},
      {"check", NOT_A_SERVER_PATH},
      {"check", PROBE_PATH, "--class", "not-a-guid"},
      {"check", PROBE_PATH, "--class-code", "40000"},
      {"render", "--size", "0x10", "-o", out},
      {"render", "--size", "12", "-o", out},
      {"render", "--size", "10x", "-o", out},
      {"render", "--size", "20000x10", "-o", out},
      {"render", "--tess", "0", "-o", out},
      {"render", "--tess", "abc", "-o", out},
      {"render", "--axis", "w", "-o", out},
      {"render", "--turns", "1e9", "-o", out},
      {"render", "--turns", "nan", "-o", out},
      {"render", "--zenith", "1,2", "-o", out},
      {"render", "--ground", "1,2,x", "-o", out},
      {"render", "--fov", "0", "-o", out},
      {"render", "--elevation", "90", "-o", out},
      {"render", "--kettle", "/nonexistent/kettle.so", "-o", out},
      {"render", "--kettle", NOT_A_SERVER_PATH, "-o", out},
      {"render", "--kettle", PROBE_PATH, "-o", out},
      {"render", "--size", "8x8", "-o", notAPicture},
      {"render", "--size", "8x8", "-o", out, "--obj", (Scratch() / "missing" / "x.obj").string()},
      {"render", "--threads", "-1", "-o", out},
      {"render", "--png-level", "10", "-o", out},
      {"sky", "--png-level", "-1", "-o", out},
      {"sky", "-o", Scratch().string()},
      {"check", "--json", "/nonexistent/server.so"},
      {"sky", "--size", "x", "-o", out},
      {"sky", "--azimuth", "40000", "-o", out},
      {"joint", "--steps", "0"},
      {"joint", "--axis", "4"},
      {"joint", "--to", "inf"},
      {"joint", "--csv", (Scratch() / "missing" / "x.csv").string()},
  };
  for (const std::vector<std::string>& args : cases) {
    std::string command;
    for (const std::string& a : args) command += a + " ";
    SCOPED_TRACE(command);
    const ToolRun run = RunTool(args);
    EXPECT_NE(run.exitCode, 0);
    EXPECT_LT(run.exitCode, 128) << "the tool crashed";
    EXPECT_EQ(Lines(run.err).size(), 1u) << run.err;
    EXPECT_TRUE(run.err.starts_with("norvhost: ")) << run.err;
    EXPECT_TRUE(run.err.ends_with("\n")) << run.err;
  }
  EXPECT_FALSE(fs::exists(notAPicture));
}

// Every file a command writes is claimed before any work: one that cannot be written is the error,
// whatever else would fail later, and a command that fails leaves no file it created and changes
// none that was there.
TEST(Errors, OutputFilesAreClaimedBeforeAnyWork) {
  const fs::path missing = Scratch() / "missing";
  const std::string existing = (Scratch() / "existing.png").string();
  const std::string fresh = (Scratch() / "fresh.png").string();
  const std::string freshObj = (Scratch() / "fresh.obj").string();
  const std::string freshCsv = (Scratch() / "fresh.csv").string();
  std::ofstream(existing) << "kept as it was";
  const std::string noKettle = "/nonexistent/kettle.so";
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const Case cases[] = {
      {{"render", "--kettle", noKettle, "-o", (missing / "x.png").string()},
       "cannot write " + (missing / "x.png").string() + ": No such file or directory"},
      {{"render", "--kettle", noKettle, "-o", fresh, "--obj", (missing / "x.obj").string()},
       "cannot write " + (missing / "x.obj").string() + ": No such file or directory"},
      {{"sky", "--skyfill", "/nonexistent/skyfill.so", "-o", Scratch().string()},
       "cannot write " + Scratch().string() + ": Is a directory"},
      {{"joint", "--hinge", "/nonexistent/hinge.so", "--csv", (missing / "x.csv").string()},
       "cannot write " + (missing / "x.csv").string() + ": No such file or directory"},
      {{"render", "--kettle", noKettle, "-o", fresh, "--obj", freshObj},
       noKettle + ": no such file"},
      {{"render", "--kettle", noKettle, "-o", existing}, noKettle + ": no such file"},
      {{"sky", "--skyfill", "/nonexistent/skyfill.so", "-o", existing},
       "/nonexistent/skyfill.so: no such file"},
      {{"joint", "--hinge", "/nonexistent/hinge.so", "--csv", freshCsv},
       "/nonexistent/hinge.so: no such file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.err);
    const ToolRun run = RunTool(c.args);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "norvhost: " + c.err + "\n");
    EXPECT_EQ(run.out, "");
    for (const std::string& file : {fresh, freshObj, freshCsv}) EXPECT_FALSE(fs::exists(file));
    EXPECT_FALSE(fs::exists(missing));
    EXPECT_EQ(ReadFile(existing), "kept as it was");
    for (const std::string& name : Names(Scratch())) EXPECT_NE(name[0], '.') << name;
  }
}

TEST(Errors, HelpForEverySubcommand) {
  for (const char* command : {"check", "render", "sky", "joint"}) {
    SCOPED_TRACE(command);
    const ToolRun run = RunTool({command, "--help"});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_NE(run.out.find("Usage:"), std::string::npos) << run.out;
    EXPECT_EQ(run.err, "");
  }
}

// ---- output files ----

// A folder of its own, empty, for one test of output files.
fs::path OutputFolder(const std::string& name) {
  const fs::path folder = Scratch() / name;
  fs::remove_all(folder);
  fs::create_directories(folder);
  return folder;
}

// A user's file, binary, that a failed or interrupted command must leave byte for byte.
const std::string kUsersFile = std::string("the user's own file\0\xff\x89PNG\r\n", 28);

void WriteFile(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// A write that fails part way (here at a file-size limit, as on a full disk) is an error naming
// the file; every output the command was writing is as it was, and no temporary file is left,
// whether the limit's signal is ignored or not.
TEST(OutputFiles, FailedWriteLeavesEveryTargetAsItWas) {
  const fs::path folder = OutputFolder("failed");
  const std::string png = (folder / "out.png").string();
  const std::string obj = (folder / "out.obj").string();
  const std::string csv = (folder / "out.csv").string();
  struct Case {
    std::vector<std::string> args;
    std::string failing;
  };
  // Each output is larger than the limit; in the second, only the model is.
  const Case cases[] = {
      {{"render", "--size", "64x64", "--png-level", "0", "--tess", "2", "-o", png}, png},
      {{"render", "--size", "8x8", "--tess", "16", "-o", png, "--obj", obj}, obj},
      {{"sky", "--size", "64x64", "--png-level", "0", "-o", png}, png},
      {{"joint", "--steps", "200", "--csv", csv}, csv},
  };
  for (const bool ignored : {true, false}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.args[0] + " " + c.failing + (ignored ? ", SIGXFSZ ignored" : ""));
      for (const std::string& file : {png, obj, csv}) WriteFile(file, kUsersFile);
      std::vector<std::string> all = {NORVHOST_PATH};
      all.insert(all.end(), c.args.begin(), c.args.end());
      const ToolRun run = RunProgram(
          all, {.serverPath = {}, .fileSizeLimit = 4096, .ignoreFileSizeSignal = ignored});
      EXPECT_EQ(run.exitCode, 1);
      EXPECT_EQ(run.err,
                "norvhost: cannot write " + c.failing + ": " + std::strerror(EFBIG) + "\n");
      for (const std::string& file : {png, obj, csv}) EXPECT_TRUE(ReadFile(file) == kUsersFile);
      EXPECT_EQ(Names(folder), (std::vector<std::string>{"out.csv", "out.obj", "out.png"}));
    }
  }
}

// The files a running program has open in `folder`: a temporary file, named or anonymous.
int FilesOpenIn(pid_t pid, const fs::path& folder) {
  int count = 0;
  std::error_code error;
  for (const fs::directory_entry& entry :
       fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
    const fs::path target = fs::read_symlink(entry.path(), error);
    if (!error && target.string().starts_with(folder.string() + "/")) ++count;
  }
  return count;
}

// A signal that ends the tool while a large picture is drawn (an interruption, a broken pipe, a
// timer, a limit; SIGSEGV and SIGBUS stand for a server crashing inside the render) ends it as the
// signal would, removes the picture and the model it was writing, and leaves the user's files as
// they were. The temporary files have no name while they are written.
TEST(OutputFiles, InterruptedRenderLeavesEveryTargetAsItWas) {
  for (const int number : {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGPIPE, SIGUSR1, SIGUSR2, SIGALRM,
                           SIGXCPU, SIGVTALRM, SIGPROF, SIGSEGV, SIGBUS, SIGABRT}) {
    SCOPED_TRACE(strsignal(number));
    const fs::path folder = OutputFolder("interrupted");
    const std::string png = (folder / "out.png").string();
    const std::string obj = (folder / "out.obj").string();
    WriteFile(png, kUsersFile);
    WriteFile(obj, kUsersFile);
    const pid_t pid = StartProgram({NORVHOST_PATH, "render", "--size", "4096x4096", "--tess", "64",
                                    "--threads", "1", "--png-level", "9", "-o", png, "--obj", obj});
    // Both temporary files are open once the render has claimed its outputs, before any of the
    // work, which takes seconds at this size.
    bool claimed = false;
    for (int wait = 0; wait < 60000 && !claimed; ++wait) {
      claimed = FilesOpenIn(pid, folder) == 2;
      if (!claimed) usleep(1000);
    }
    EXPECT_EQ(Names(folder), (std::vector<std::string>{"out.obj", "out.png"}));
    kill(pid, number);
    const ToolRun run = FinishProgram(pid);
    ASSERT_TRUE(claimed);
    // Under the sanitizers their own handler ends the process on a fault, with exit code 1.
    const bool fault = number == SIGSEGV || number == SIGBUS || number == SIGABRT;
    if (!kSanitized || !fault) {
      EXPECT_EQ(run.exitCode, 128 + number) << run.err;
    }
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(ReadFile(png) == kUsersFile);
    EXPECT_TRUE(ReadFile(obj) == kUsersFile);
    EXPECT_EQ(Names(folder), (std::vector<std::string>{"out.obj", "out.png"}));
  }
}

// A server that crashes inside render (a stand-in for skyfill, at CreateInstance) ends the tool
// with its signal, and leaves the user's files as they were and no temporary file.
TEST(OutputFiles, ServerCrashInsideRenderLeavesEveryTargetAsItWas) {
  const fs::path folder = OutputFolder("crash");
  const std::string png = (folder / "out.png").string();
  const std::string obj = (folder / "out.obj").string();
  WriteFile(png, kUsersFile);
  WriteFile(obj, kUsersFile);
  const ToolRun run = RunTool(
      {"render", "--size", "8x8", "--skyfill", Hostile("crash_slot"), "-o", png, "--obj", obj});
  // Under the sanitizers their own handler reports the fault and ends the tool with exit code 1.
  EXPECT_EQ(run.exitCode, kSanitized ? 1 : 128 + SIGSEGV) << run.err;
  EXPECT_EQ(run.out, "");
  EXPECT_TRUE(ReadFile(png) == kUsersFile);
  EXPECT_TRUE(ReadFile(obj) == kUsersFile);
  EXPECT_EQ(Names(folder), (std::vector<std::string>{"out.obj", "out.png"}));
}

// -o and --obj naming one file, by any spelling or link, is a usage error before any work:
// nothing is created and nothing changed.
TEST(OutputFiles, OutputAndObjNamingOneFileIsAUsageError) {
  const fs::path folder = OutputFolder("same");
  const fs::path existing = folder / "same.png";
  const fs::path fresh = folder / "fresh.png";
  WriteFile(existing, kUsersFile);
  fs::create_hard_link(existing, folder / "hard.png");
  fs::create_symlink(existing, folder / "symbolic.png");
  const std::vector<std::string> before = Names(folder);
  const std::pair<fs::path, fs::path> cases[] = {
      {existing, existing},
      {existing, folder / "." / "same.png"},
      {existing, folder / "hard.png"},
      {existing, folder / "symbolic.png"},
      {fresh, fs::relative(fresh)},
  };
  for (const auto& [output, obj] : cases) {
    SCOPED_TRACE(obj.string());
    const ToolRun run = RunTool({"render", "--kettle", "/nonexistent/kettle.so", "-o",
                                 output.string(), "--obj", obj.string()});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.err,
              "norvhost: --obj: '" + obj.string() + "' is the file -o writes (see --help)\n");
    EXPECT_EQ(Names(folder), before);
    EXPECT_TRUE(ReadFile(existing) == kUsersFile);
  }
}

// A character device or a pipe is written in place and stays what it was; a pipe that no process
// reads is refused at once rather than waited on.
TEST(OutputFiles, DevicesAndPipesAreWrittenInPlace) {
  const ToolRun null = RunTool({"sky", "--size", "8x8", "-o", "/dev/null"});
  EXPECT_EQ(null.exitCode, 0) << null.err;
  EXPECT_EQ(null.out, "wrote /dev/null (8x8)\n");
  EXPECT_TRUE(fs::is_character_file("/dev/null"));

  const fs::path folder = OutputFolder("pipes");
  const std::string pipe = (folder / "pipe").string();
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  const ToolRun unread = RunTool({"sky", "--size", "8x8", "-o", pipe});
  EXPECT_EQ(unread.exitCode, 1);
  EXPECT_EQ(unread.err, "norvhost: cannot write " + pipe + ": no process reads from the pipe\n");

  // A small picture fits in the pipe's buffer: the tool need not wait for the reader.
  const int reader = open(pipe.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  const ToolRun read = RunTool({"sky", "--size", "8x8", "-o", pipe});
  EXPECT_EQ(read.exitCode, 0) << read.err;
  char bytes[8] = {};
  EXPECT_EQ(::read(reader, bytes, sizeof bytes), 8);
  close(reader);
  EXPECT_EQ(std::string(bytes, 8), std::string("\x89PNG\r\n\x1a\n", 8));
  EXPECT_TRUE(fs::is_fifo(pipe));
  EXPECT_EQ(Names(folder), std::vector<std::string>{"pipe"});
}

// A finished output replaces the target's content and keeps its permission bits (and, for root,
// its owner and group), also through a symbolic link, which stays a link; a new output gets the
// mode any new file gets, also under the longest name a file may have, where the temporary file's
// own name must be shorter.
TEST(OutputFiles, ReplacedFileKeepsItsPermissions) {
  const fs::path folder = OutputFolder("replaced");
  const fs::path existing = folder / "existing.csv";
  const fs::path link = folder / "link.csv";
  const fs::path fresh = folder / "fresh.csv";
  const std::string longest = std::string(251, 'n') + ".csv";
  WriteFile(existing, kUsersFile);
  fs::permissions(existing, fs::perms::owner_read | fs::perms::owner_write);
  fs::create_symlink(existing, link);
  const mode_t mask = umask(0);
  umask(mask);
  for (const fs::path& target : {existing, link, fresh, folder / longest}) {
    SCOPED_TRACE(target.string());
    const ToolRun run = RunTool({"joint", "--steps", "1", "--csv", target.string()});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(ReadFile(target).starts_with("value,value_raw,m00,")) << ReadFile(target);
  }
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(static_cast<unsigned>(fs::status(existing).permissions()), 0600u);
  EXPECT_EQ(static_cast<unsigned>(fs::status(fresh).permissions()), 0666u & ~mask);
  EXPECT_EQ(Names(folder),
            (std::vector<std::string>{"existing.csv", "fresh.csv", "link.csv", longest}));

  // Root replacing another user's file gives the new file that user and group.
  if (geteuid() != 0) GTEST_SKIP() << "only root may give a file to another user";
  const fs::path owned = folder / "owned.csv";
  WriteFile(owned, kUsersFile);
  ASSERT_EQ(chown(owned.c_str(), 4321, 4322), 0);
  ASSERT_EQ(chmod(owned.c_str(), 0640), 0);
  ASSERT_EQ(RunTool({"joint", "--steps", "1", "--csv", owned.string()}).exitCode, 0);
  struct stat status {};
  ASSERT_EQ(stat(owned.c_str(), &status), 0);
  EXPECT_EQ(status.st_uid, 4321u);
  EXPECT_EQ(status.st_gid, 4322u);
  EXPECT_EQ(status.st_mode & 07777, 0640u);
  EXPECT_TRUE(ReadFile(owned).starts_with("value,value_raw,m00,"));
}

// A shell command line, with NORVHOST standing for the tool: what a user types.
ToolRun RunShell(const std::string& script) {
  const std::string tool = "'" + std::string(NORVHOST_PATH) + "'";
  std::string command;
  std::size_t from = 0;
  for (std::size_t at; (at = script.find("NORVHOST", from)) != std::string::npos; from = at + 8) {
    command += script.substr(from, at - from) + tool;
  }
  return RunProgram({"/bin/sh", "-c", command + script.substr(from)});
}

std::string Quoted(const fs::path& path) {
  return std::string("'").append(path.string()).append("'");
}

// Standard output named as `-` or by one of its paths is written through the descriptor the shell
// opened: a log opened with >> is appended to, a pipe is read from, and neither is replaced. What
// the command would print there goes to standard error instead.
TEST(OutputFiles, StandardOutputIsWrittenInPlace) {
  const fs::path folder = OutputFolder("standard_output");
  const fs::path reference = folder / "reference.csv";
  ASSERT_EQ(RunTool({"joint", "--steps", "2", "--csv", reference.string()}).exitCode, 0);
  const std::string csv = ReadFile(reference);
  const fs::path log = folder / "log";
  const fs::path piped = folder / "piped";
  for (const std::string name : {"-", "/dev/stdout", "/dev/fd/1", "/proc/self/fd/1"}) {
    SCOPED_TRACE(name);
    WriteFile(log, "earlier lines\n");
    const ToolRun appended =
        RunShell("{ echo HEADER; NORVHOST joint --steps 2 --csv " + name + "; } >> " + Quoted(log));
    EXPECT_EQ(appended.exitCode, 0) << appended.err;
    EXPECT_EQ(ReadFile(log), "earlier lines\nHEADER\n" + csv);
    EXPECT_TRUE(appended.err.starts_with("axis z, pitch")) << appended.err;
    const ToolRun pipe =
        RunShell("NORVHOST joint --steps 2 --csv " + name + " | cat > " + Quoted(piped));
    EXPECT_EQ(pipe.exitCode, 0) << pipe.err;
    EXPECT_EQ(ReadFile(piped), csv);
  }
  const ToolRun picture = RunShell("NORVHOST sky --size 8x8 -o - | cat > " + Quoted(piped));
  EXPECT_EQ(picture.err, "wrote - (8x8)\n");
  EXPECT_TRUE(ReadFile(piped).starts_with("\x89PNG\r\n\x1a\n"));

  // With standard output closed there is nothing to write to, and nothing is put in its place.
  const ToolRun closed = RunShell("NORVHOST joint --steps 2 --csv /dev/stdout >&-");
  EXPECT_EQ(closed.exitCode, 1);
  EXPECT_EQ(closed.err,
            "norvhost: cannot write /dev/stdout: " + std::string(std::strerror(EBADF)) + "\n");
  EXPECT_TRUE(fs::is_symlink("/dev/stdout"));
  EXPECT_EQ(Names(folder), (std::vector<std::string>{"log", "piped", "reference.csv"}));
}

// A symbolic link to a file not yet there is written through: the file is created where the link
// points, and the link stays a link. A link into a missing folder, or a loop of links, is refused.
TEST(OutputFiles, DanglingLinksAreWrittenThrough) {
  const fs::path folder = OutputFolder("dangling");
  fs::create_directories(folder / "elsewhere");
  fs::create_symlink("elsewhere/new.csv", folder / "relative.csv");
  fs::create_symlink(folder / "elsewhere" / "chained.csv", folder / "chain.csv");
  fs::create_symlink(folder / "chain.csv", folder / "twice.csv");
  for (const char* link : {"relative.csv", "twice.csv"}) {
    SCOPED_TRACE(link);
    const ToolRun run = RunTool({"joint", "--steps", "1", "--csv", (folder / link).string()});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(fs::is_symlink(folder / link));
    EXPECT_TRUE(ReadFile(folder / link).starts_with("value,value_raw,m00,"));
  }
  EXPECT_EQ(Names(folder / "elsewhere"), (std::vector<std::string>{"chained.csv", "new.csv"}));

  fs::create_symlink("missing/x.csv", folder / "nowhere.csv");
  fs::create_symlink("loop-b.csv", folder / "loop-a.csv");
  fs::create_symlink("loop-a.csv", folder / "loop-b.csv");
  const std::vector<std::string> before = Names(folder);
  for (const auto& [link, error] : {std::pair{"nowhere.csv", ENOENT}, {"loop-a.csv", ELOOP}}) {
    const std::string path = (folder / link).string();
    const ToolRun run = RunTool({"joint", "--steps", "1", "--csv", path});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "norvhost: cannot write " + path + ": " + std::strerror(error) + "\n");
  }
  EXPECT_EQ(Names(folder), before);
}

// Two outputs that are one stream or one file, or an output that is a library the command loads
// (given, or found beside the tool), are a usage error before any work: nothing is written and no
// library changed.
TEST(OutputFiles, OutputsStayApartFromEachOtherAndFromTheLibraries) {
  const fs::path folder = OutputFolder("apart");
  const std::string fifo = (folder / "fifo").string();
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::map<std::string, std::string> libraries;
  for (const char* name : {"skyfill", "hinge", "kettle"}) {
    const fs::path copy = folder / (std::string(name) + ".so");
    fs::copy_file(norv::build::ServerPath(name), copy);
    libraries[name] = copy.string();
  }
  const std::string& kettle = libraries["kettle"];
  const std::string link = (folder / "link.so").string();
  fs::create_symlink(kettle, link);
  const std::string besideTool = (fs::path(NORVHOST_PATH).parent_path() / "kettle.so").string();
  const std::string besideToolBytes = ReadFile(besideTool);
  const std::vector<std::string> before = Names(folder);
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const Case cases[] = {
      {{"render", "-o", fifo, "--obj", fifo}, "--obj: '" + fifo + "' is the file -o writes"},
      {{"render", "-o", "-", "--obj", "/dev/stdout"}, "--obj: '/dev/stdout' is the file -o writes"},
      {{"render", "--kettle", kettle, "-o", link},
       "-o: '" + link + "' is the library --kettle loads"},
      {{"render", "--kettle", kettle, "--obj", kettle},
       "--obj: '" + kettle + "' is the library --kettle loads"},
      {{"render", "-o", besideTool}, "-o: '" + besideTool + "' is the library --kettle loads"},
      {{"sky", "--skyfill", libraries["skyfill"], "-o", libraries["skyfill"]},
       "-o: '" + libraries["skyfill"] + "' is the library --skyfill loads"},
      {{"joint", "--hinge", libraries["hinge"], "--csv", libraries["hinge"]},
       "--csv: '" + libraries["hinge"] + "' is the library --hinge loads"},
      {{"check", "--junit", link, libraries["skyfill"], kettle},
       "--junit: '" + link + "' is a library to check"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.err);
    const ToolRun run = RunTool(c.args);
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.err, "norvhost: " + c.err + " (see --help)\n");
    EXPECT_EQ(run.out, "");
  }
  EXPECT_EQ(Names(folder), before);
  for (const auto& [name, path] : libraries) {
    EXPECT_TRUE(ReadFile(path) == ReadFile(norv::build::ServerPath(name))) << name;
  }
  EXPECT_TRUE(ReadFile(besideTool) == besideToolBytes);
}

// A pipe closed by its reader (`| head -1`) ends the tool with SIGPIPE, and the CSV file it was
// writing is gone: not even a temporary file is left.
TEST(OutputFiles, BrokenPipeLeavesNoTemporaryFile) {
  const fs::path folder = OutputFolder("broken_pipe");
  const fs::path status = Scratch() / "broken_pipe_status";
  const ToolRun run = RunShell("{ NORVHOST joint --steps 100000 --csv " + Quoted(folder / "t.csv") +
                               "; echo $? > " + Quoted(status) + "; } | head -1");
  EXPECT_EQ(run.out, "axis z, pitch    1.000000 (0x00010000)\n");
  EXPECT_EQ(ReadFile(status), std::to_string(128 + SIGPIPE) + "\n");
  EXPECT_EQ(Names(folder), std::vector<std::string>{});
}

// The JUnit file is claimed before the first library runs: one that cannot be written is a usage
// error, with no library checked. One that fails only at the end (here past a file-size limit) is
// reported and left as it was, and the exit code stays the libraries': 3 after a crash, else 1.
TEST(Isolation, JunitFileIsClaimedFirstAndNeverHidesACrash) {
  const fs::path folder = OutputFolder("junit");
  const std::string missing = (folder / "missing" / "x.xml").string();
  const ToolRun early = RunTool({"check", "--junit", missing, Hostile("prints")});
  EXPECT_EQ(early.exitCode, 2);
  EXPECT_EQ(early.out, "");
  EXPECT_EQ(early.err, "norvhost: cannot write " + missing + ": " + std::strerror(ENOENT) + "\n");

  const std::string xml = (folder / "results.xml").string();
  const std::string skyfill = norv::build::ServerPath("skyfill");
  const std::pair<std::vector<std::string>, int> cases[] = {{{skyfill, Hostile("crash_slot")}, 3},
                                                            {{skyfill}, 1}};
  for (const auto& [libraries, exitCode] : cases) {
    SCOPED_TRACE(exitCode);
    WriteFile(xml, kUsersFile);
    std::vector<std::string> all = {NORVHOST_PATH, "check", "--stress", "0", "--junit", xml};
    all.insert(all.end(), libraries.begin(), libraries.end());
    const ToolRun late = RunProgram(all, {.serverPath = {}, .fileSizeLimit = 4096});
    EXPECT_EQ(late.exitCode, exitCode) << late.err;
    EXPECT_TRUE(
        late.err.ends_with("norvhost: cannot write " + xml + ": " + std::strerror(EFBIG) + "\n"))
        << late.err;
    EXPECT_TRUE(ReadFile(xml) == kUsersFile);
    EXPECT_EQ(Names(folder), std::vector<std::string>{"results.xml"});
  }
}

// A library whose name begins with '-' is named after '--' or as ./NAME; given bare, the message
// says so. A loop of symbolic links reads as one.
TEST(Isolation, LibraryNamesThatLookLikeOptions) {
  const fs::path folder = OutputFolder("dash");
  fs::copy_file(norv::build::ServerPath("hinge"), folder / "-lib.so");
  fs::create_symlink("loop-b.so", folder / "loop-a.so");
  fs::create_symlink("loop-a.so", folder / "loop-b.so");
  const std::string check = "cd " + Quoted(folder) + " && NORVHOST check --stress 0 ";
  for (const char* named : {"-- -lib.so", "./-lib.so"}) {
    const ToolRun run = RunShell(check + named);
    EXPECT_EQ(run.exitCode, 0) << named << ": " << run.err;
  }
  const ToolRun bare = RunShell(check + "-lib.so");
  EXPECT_EQ(bare.exitCode, 2);
  EXPECT_EQ(bare.err,
            "norvhost: The following argument was not expected: -lib.so (a file whose name "
            "begins with '-' goes after '--' or as ./NAME; see --help)\n");
  const ToolRun loop = RunShell(check + "loop-a.so");
  EXPECT_EQ(loop.exitCode, 1);
  EXPECT_EQ(loop.err, "norvhost: loop-a.so: too many levels of symbolic links\n");
}

// ---- finding the servers ----

// A copy of the tool finds servers beside itself first, then in an installation's lib/norv/, then
// in the folders of NORV_SERVER_PATH in order; an explicit path always wins. A hinge library
// posing as skyfill shows which file was taken. A copy with no server in any of those places finds
// none: it never falls back to the build it came from.
TEST(Locate, BesideTheToolThenInstalledThenServerPathThenExplicit) {
  const fs::path root = Scratch() / "locate";
  const std::string realDir = (root / "real").string();  // holds the true skyfill.so
  struct Case {
    const char* toolDir;
    const char* impostorDir;                // where hinge.so is copied as skyfill.so; "" none
    std::optional<std::string> serverPath;  // NORV_SERVER_PATH, relative folders under root
    bool explicitPath;
  };
  const Case cases[] = {
      {"tool", "tool", "real", false},
      {"bin", "lib/norv", "real", false},
      {"tool", "elsewhere/b", "elsewhere/a:elsewhere/b:real", false},
      {"tool", "elsewhere/b", ":elsewhere/b", false},
      {"tool", "tool", std::nullopt, true},
      {"tool", "", "", false},
      {"tool", "", std::nullopt, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.impostorDir) + " " + c.serverPath.value_or("(unset)"));
    fs::remove_all(root);
    fs::create_directories(root / c.toolDir);
    fs::create_directories(realDir);
    fs::copy_file(NORVHOST_PATH, root / c.toolDir / "norvhost");
    fs::copy_file(norv::build::ServerPath("skyfill"), fs::path(realDir) / "skyfill.so");
    if (*c.impostorDir != '\0') {
      fs::create_directories(root / c.impostorDir);
      fs::copy_file(norv::build::ServerPath("hinge"), root / c.impostorDir / "skyfill.so");
    }
    std::optional<std::string> serverPath;
    if (c.serverPath) {
      std::vector<std::string> folders;
      std::istringstream in(*c.serverPath);
      for (std::string folder; std::getline(in, folder, ':');)
        folders.push_back(folder.empty() ? folder : (root / folder).string());
      serverPath.emplace();
      for (std::size_t i = 0; i < folders.size(); ++i) {
        if (i > 0) serverPath->push_back(':');
        serverPath->append(folders[i]);
      }
    }
    std::vector<std::string> all = {(root / c.toolDir / "norvhost").string(),
                                    "sky",
                                    "--size",
                                    "4x4",
                                    "-o",
                                    (root / "sky.png").string()};
    if (c.explicitPath) all.insert(all.end(), {"--skyfill", norv::build::ServerPath("skyfill")});
    const ToolRun run = RunProgram(all, {serverPath});
    if (c.explicitPath) {
      EXPECT_EQ(run.exitCode, 0) << run.err;
    } else if (*c.impostorDir == '\0') {
      EXPECT_EQ(run.exitCode, 1);
      EXPECT_EQ(run.err,
                "norvhost: cannot find skyfill.so beside the tool, in ../lib/norv or on "
                "NORV_SERVER_PATH (give --skyfill PATH)\n");
    } else {
      EXPECT_EQ(run.exitCode, 1);
      EXPECT_EQ(run.err, "norvhost: " + (root / c.impostorDir / "skyfill.so").string() +
                             ": does not serve class {ACD41BE0-8243-101C-8BFC-F629D50D262B} "
                             "(DllGetClassObject answered E_FAIL)\n");
    }
  }
  fs::remove_all(root);
}

// ---- threads ----

// Every item is drawn once and finished once, in order, each only after it was drawn; a failure
// on any thread, in drawing or in finishing, comes back to the caller.
TEST(Parallel, DrawsEveryItemOnceAndFinishesThemInOrder) {
  constexpr int kItems = 301;
  for (const int threads : {1, 2, 4}) {
    SCOPED_TRACE(threads);
    std::vector<std::atomic<int>> drawn(kItems);
    std::vector<int> finished;
    std::vector<int> expected(kItems);
    for (int i = 0; i < kItems; ++i) expected[static_cast<std::size_t>(i)] = i;
    tool::DrawThenFinishInOrder(
        threads, kItems, [&](int i) { drawn[static_cast<std::size_t>(i)].fetch_add(1); },
        [&](int i) {
          finished.push_back(drawn[static_cast<std::size_t>(i)].load() == 1 ? i : -1 - i);
        });
    EXPECT_EQ(finished, expected);
    for (int i = 0; i < kItems; ++i) EXPECT_EQ(drawn[static_cast<std::size_t>(i)].load(), 1) << i;

    const auto failAt = [](int at) {
      return [at](int i) {
        if (i == at) throw std::runtime_error("item " + std::to_string(i));
      };
    };
    const auto nothing = [](int) {};
    struct Failure {
      std::function<void(int)> draw, finish;
      const char* what;
    };
    for (const Failure& f :
         {Failure{failAt(57), nothing, "item 57"}, Failure{nothing, failAt(30), "item 30"},
          Failure{nothing, failAt(kItems - 1), "item 300"}}) {
      try {
        tool::DrawThenFinishInOrder(threads, kItems, f.draw, f.finish);
        ADD_FAILURE() << "no failure came back";
      } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), f.what);
      }
    }
  }
}

// ---- render ----

struct Rgb {
  int r, g, b;
};

Rgb Pixel(const tool::Image& image, int x, int y) {
  const std::uint8_t* p = image.At(x, y);
  return {p[0], p[1], p[2]};
}

bool Near(Rgb a, Rgb b, int tolerance = 1) {
  return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance &&
         std::abs(a.b - b.b) <= tolerance;
}

std::string Text(Rgb c) {
  char text[48];
  std::snprintf(text, sizeof text, "(%d, %d, %d)", c.r, c.g, c.b);
  return text;
}

TEST(Render, SkyAboveTheHorizonGroundBelowTeapotInTheMiddle) {
  const std::string png = (Scratch() / "scene.png").string();
  const std::string obj = (Scratch() / "scene.obj").string();
  // One sky colour everywhere (zenith, sunward and far side alike) and no sun disc, so every sky
  // pixel has one known colour. Camera 6 degrees above the horizon with a 40 degree view: the
  // horizon crosses the picture at row 45 * (1 - tan 6° / tan 20°) = 32.
  const ToolRun run = RunTool({"render",
                               "--size",
                               "160x90",
                               "-o",
                               png,
                               "--obj",
                               obj,
                               "--tess",
                               "3",
                               "--zenith",
                               "0.25,0.5,0.75",
                               "--sunward",
                               "0.25,0.5,0.75",
                               "--away",
                               "0.25,0.5,0.75",
                               "--ground",
                               "0.6,0.4,0.2",
                               "--sun-diameter",
                               "0",
                               "--elevation",
                               "6",
                               "--fov",
                               "40",
                               "--yaw",
                               "150",
                               "--camera-distance",
                               "12",
                               "--teapot-colour",
                               "1,0,0"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out, "wrote " + png + " (160x90, 576 triangles)\nwrote " + obj +
                         " (512 vertices, 576 faces)\n");
  const tool::Image image = tool::ReadPng(png);
  ASSERT_EQ(image.width, 160);
  ASSERT_EQ(image.height, 90);
  const Rgb sky = {64, 128, 191};     // 0.25, 0.5, 0.75 of 255
  const Rgb ground = {153, 102, 51};  // 0.6, 0.4, 0.2 of 255
  for (int x : {0, 5, 154, 159}) {
    SCOPED_TRACE(x);
    for (int y : {0, 15, 29})
      EXPECT_TRUE(Near(Pixel(image, x, y), sky)) << y << Text(Pixel(image, x, y));
    for (int y : {35, 60, 89}) {
      EXPECT_TRUE(Near(Pixel(image, x, y), ground)) << y << Text(Pixel(image, x, y));
    }
  }
  // The teapot, red and lit, covers the middle of the picture.
  for (const auto& [x, y] : std::vector<std::pair<int, int>>{{80, 45}, {70, 50}, {90, 40}}) {
    const Rgb p = Pixel(image, x, y);
    EXPECT_GT(p.r, 40) << Text(p);
    EXPECT_EQ(p.g, p.b) << Text(p);  // red albedo: green and blue only from the white highlight
    EXPECT_FALSE(Near(p, sky, 10) || Near(p, ground, 10)) << Text(p);
  }
}

TEST(Render, ObjFileHoldsTheTessellatedTeapot) {
  struct Case {
    int tess;
    std::size_t vertices, faces;
  };
  for (const Case c : {Case{1, 32 * 4, 32 * 2}, Case{4, 32 * 25, 32 * 32}}) {
    SCOPED_TRACE(c.tess);
    const std::string obj = (Scratch() / "teapot.obj").string();
    const ToolRun run =
        RunTool({"render", "--size", "16x16", "-o", (Scratch() / "small.png").string(), "--obj",
                 obj, "--tess", std::to_string(c.tess), "--turns", "0.25", "--pitch", "2"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    std::map<std::string, std::size_t> counts;
    std::size_t badIndices = 0;
    float lowestZ = 1e9f;
    std::istringstream in(ReadFile(obj));
    for (std::string line; std::getline(in, line);) {
      std::istringstream fields(line);
      std::string kind;
      fields >> kind;
      ++counts[kind];
      if (kind == "v") {
        float x, y, z;
        fields >> x >> y >> z;
        lowestZ = std::min(lowestZ, z);
      }
      if (kind == "f") {
        for (int corner = 0; corner < 3; ++corner) {
          std::string ref;
          fields >> ref;
          const std::size_t v = std::stoul(ref.substr(0, ref.find("//")));
          const std::size_t n = std::stoul(ref.substr(ref.find("//") + 2));
          badIndices += (v < 1 || v > c.vertices || n != v) ? 1 : 0;
        }
      }
    }
    EXPECT_EQ(counts["v"], c.vertices);
    EXPECT_EQ(counts["vn"], c.vertices);
    EXPECT_EQ(counts["f"], c.faces);
    EXPECT_EQ(badIndices, 0u);
    // A quarter turn with pitch 2 lifts the teapot, whose base stands at z = 0, by exactly 0.5.
    EXPECT_EQ(lowestZ, 0.5f);
  }
}

// The picture does not depend on how many threads draw it: the same file, byte for byte, from one
// thread and from several, for the scene and for the panorama (sizes that split unevenly).
TEST(Render, SamePictureOnAnyNumberOfThreads) {
  const std::vector<std::vector<std::string>> commands = {
      {"render", "--size", "203x97", "--tess", "6", "--turns", "0.15", "--sun-diameter", "3",
       "--yaw", "170"},
      {"sky", "--size", "131x67", "--sun-diameter", "9"}};
  for (const std::vector<std::string>& command : commands) {
    SCOPED_TRACE(command[0]);
    std::string first;
    for (const char* threads : {"1", "4", "3"}) {
      SCOPED_TRACE(threads);
      const std::string png = (Scratch() / ("threads" + std::string(threads) + ".png")).string();
      std::vector<std::string> args = command;
      args.insert(args.end(), {"--threads", threads, "-o", png});
      const ToolRun run = RunTool(args);
      ASSERT_EQ(run.exitCode, 0) << run.err;
      const std::string bytes = ReadFile(png);
      ASSERT_FALSE(bytes.empty());
      if (first.empty()) first = bytes;
      EXPECT_TRUE(bytes == first);
    }
  }
}

// Every compression level writes a standard file that reads back as the same pixels; the higher
// levels make smaller files.
TEST(Render, EveryPngLevelHoldsTheSamePixels) {
  std::optional<tool::Image> reference;
  std::uintmax_t previousSize = 0;
  for (const char* level : {"0", "2", "6", "9"}) {
    SCOPED_TRACE(level);
    const std::string png = (Scratch() / ("level" + std::string(level) + ".png")).string();
    const ToolRun run =
        RunTool({"render", "--size", "120x68", "--tess", "4", "--png-level", level, "-o", png});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const tool::Image image = tool::ReadPng(png);
    if (!reference) reference = image;
    EXPECT_EQ(image.width, 120);
    EXPECT_EQ(image.height, 68);
    EXPECT_TRUE(image.rgb == reference->rgb);
    if (previousSize != 0) {
      EXPECT_LT(fs::file_size(png), previousSize);
    }
    previousSize = fs::file_size(png);
  }
}

// --timings gives the processor time of every part, and the wall-clock time of each part that
// runs alone; the sky, the rasterisation and the encoding run band by band at the same time, so
// only their sum has a wall-clock time. The sky is compared with the plain float sky.
TEST(Render, TimingsGiveProcessorAndWallClockTime) {
  const ToolRun run = RunTool({"render", "--size", "40x30", "--tess", "2", "--threads", "2",
                               "--timings", "-o", (Scratch() / "timed.png").string()});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const std::vector<std::string> lines = Lines(run.out);
  ASSERT_EQ(lines.size(), 11u) << run.out;
  EXPECT_EQ(lines[1],
            "timings at 40x30 on 2 threads (processor time of every thread, then wall-clock "
            "time):");
  struct Part {
    const char* name;
    bool wall;
    const char* note;
  };
  const Part parts[] = {
      {"tessellation", true, "  (32 patches, 256 triangles)"},
      {"picture buffer", true, ""},
      {"triangle set-up", true, "  (240 on the screen)"},
      {"sky (skyfill)", false, "     (1200 directions)"},
      {"rasterisation", false, ""},
      {"png encoding", false, "     (level 2)"},
      {"bands", true, "  (the three above, band by band)"},
      {"render", true, ""},
      {"sky (plain float)", true, "  (one thread; skyfill / float = "},
  };
  for (std::size_t i = 0; i < std::size(parts); ++i) {
    const Part& part = parts[i];
    SCOPED_TRACE(part.name);
    const std::string& line = lines[i + 2];
    char name[20] = "";
    std::snprintf(name, sizeof name, "%-18s", part.name);
    ASSERT_TRUE(line.starts_with(std::string("  ") + name)) << line;
    double cpu = -1, wall = -1;
    char unit[3] = "", dash[2] = "";
    if (part.wall) {
      ASSERT_EQ(std::sscanf(line.c_str() + 20, "%lf ms %lf %2s", &cpu, &wall, unit), 3) << line;
      EXPECT_GE(wall, 0);
    } else {
      ASSERT_EQ(std::sscanf(line.c_str() + 20, "%lf ms %1s", &cpu, dash), 2) << line;
      EXPECT_STREQ(dash, "-");
    }
    EXPECT_GE(cpu, 0);
    // The note follows the columns: 2 + 18 + 1 + 11 characters, then " " and 11 more or 8.
    const std::string note = line.substr(part.wall ? 44 : 41);
    if (i + 1 < std::size(parts)) {
      EXPECT_EQ(note, part.note) << line;
    } else {
      EXPECT_TRUE(note.starts_with(part.note)) << line;
    }
  }
}

// ---- sky ----

TEST(Sky, PanoramaRunsAzimuthAcrossAndElevationDown) {
  const std::string png = (Scratch() / "sky.png").string();
  const ToolRun run = RunTool({"sky", "--size", "72x36", "-o", png});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const tool::Image image = tool::ReadPng(png);
  ASSERT_EQ(image.width, 72);
  ASSERT_EQ(image.height, 36);
  // Default sky: the sun at azimuth 180, sunward colour (1, 0.5, 0) near it, far side black,
  // ground (153, 102, 51) below the horizon, half-blue zenith overhead.
  EXPECT_TRUE(Near(Pixel(image, 36, 17), {255, 128, 0}, 2)) << Text(Pixel(image, 36, 17));
  EXPECT_TRUE(Near(Pixel(image, 0, 17), {0, 0, 0}, 2)) << Text(Pixel(image, 0, 17));
  for (int x : {0, 18, 36, 71}) {
    EXPECT_TRUE(Near(Pixel(image, x, 18), {153, 102, 51}, 0)) << Text(Pixel(image, x, 18));
    // The top row lies 2.5 degrees below the zenith: blue (0.5 × 255) less at most 5 percent,
    // and a touch of the sunward colour only towards the sun.
    const Rgb top = Pixel(image, x, 0);
    EXPECT_TRUE(top.b >= 121 && top.b <= 128 && top.r <= 12 && top.g <= 6) << Text(top);
  }
}

// ---- joint ----

TEST(Joint, TableAndCsvInDecimalsAndRawHex) {
  const std::string csv = (Scratch() / "joint.csv").string();
  const ToolRun run =
      RunTool({"joint", "--from", "0", "--to", "0.25", "--steps", "1", "--csv", csv});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  for (const char* line :
       {"value    0.000000 (0x00000000)", "value    0.250000 (0x00004000)",
        "  M  row 0     0.000015 (0x00000001)    1.000000 (0x00010000)    0.000000 (0x00000000)",
        "  dM row 1    -0.000107 (0xFFFFFFF9)   -6.283188 (0xFFF9B781)    0.000000 (0x00000000)"}) {
    EXPECT_TRUE(HasLine(run.out, line)) << line << "\n" << run.out;
  }
  const std::vector<std::string> rows = Lines(ReadFile(csv));
  ASSERT_EQ(rows.size(), 3u);
  const auto cells = [](const std::string& row) {
    std::vector<std::string> out;
    std::istringstream in(row);
    for (std::string cell; std::getline(in, cell, ',');) out.push_back(cell);
    return out;
  };
  const std::vector<std::string> header = cells(rows[0]);
  const std::vector<std::string> quarter = cells(rows[2]);
  ASSERT_EQ(header.size(), 50u);
  ASSERT_EQ(quarter.size(), header.size());
  const auto raw = [&](const std::string& name) {
    const auto at = std::find(header.begin(), header.end(), name + "_raw");
    return at == header.end() ? std::string("missing") : quarter[at - header.begin()];
  };
  const std::map<std::string, std::string> expected = {
      {"value", "0x00004000"}, {"m00", "0x00000001"},  {"m01", "0x00010000"},
      {"m10", "0xFFFF0000"},   {"m22", "0x00010000"},  {"tz", "0x00004000"},
      {"dm00", "0xFFF9B781"},  {"dm01", "0x00000006"}, {"dtz", "0x00010000"}};
  for (const auto& [name, value] : expected) EXPECT_EQ(raw(name), value) << name;
}

}  // namespace
}  // namespace norv
