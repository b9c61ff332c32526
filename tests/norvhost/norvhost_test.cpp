// norvhost as a user runs it: each test starts the built tool as a separate process and looks at
// its exit code, its output and the files it writes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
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
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/norvhost/check_report.h"
#include "host/norvhost/image.h"
#include "host/norvhost/parallel.h"
#include "tests/frame/probe/probe.h"

extern char** environ;

namespace norv {
namespace {

namespace fs = std::filesystem;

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

// Runs a program (its path first) with its output in files of the scratch folder. The program
// gets this process's environment without NORV_SERVER_PATH, with `serverPath` as that variable
// when it is given.
ToolRun RunProgram(std::vector<std::string> all,
                   const std::optional<std::string>& serverPath = {}) {
  std::vector<char*> argv;
  for (std::string& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> variables;
  for (char** v = environ; *v != nullptr; ++v) {
    if (!std::string_view(*v).starts_with("NORV_SERVER_PATH=")) variables.push_back(*v);
  }
  if (serverPath) variables.push_back("NORV_SERVER_PATH=" + *serverPath);
  std::vector<char*> envp;
  for (std::string& v : variables) envp.push_back(v.data());
  envp.push_back(nullptr);
  const std::string outPath = (Scratch() / "stdout").string();
  const std::string errPath = (Scratch() / "stderr").string();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  pid_t pid = 0;
  ToolRun run;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) == 0) {
    int status = 0;
    waitpid(pid, &status, 0);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  posix_spawn_file_actions_destroy(&actions);
  run.out = ReadFile(outPath);
  run.err = ReadFile(errPath);
  return run;
}

ToolRun RunTool(const std::vector<std::string>& arguments) {
  std::vector<std::string> all = {NORVHOST_PATH};
  all.insert(all.end(), arguments.begin(), arguments.end());
  return RunProgram(all);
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

bool HasLine(const std::string& text, const std::string& line) {
  const std::vector<std::string> lines = Lines(text);
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// ---- check ----

TEST(Check, PassesOnTheThreeServers) {
  const ToolRun run = RunTool({"check", "--verbose", SKYFILL_PATH, HINGE_PATH, KETTLE_PATH});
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
        "PASS CreateInstance with a null identifier",
        "PASS QueryInterface with a null identifier"}) {
    EXPECT_TRUE(HasLine(run.out, line)) << line;
  }
}

TEST(Check, JsonNamesEveryCheck) {
  const ToolRun run = RunTool({"check", "--json", HINGE_PATH, Faulty("class_code")});
  EXPECT_EQ(run.exitCode, 1);
  const nlohmann::json document = nlohmann::json::parse(run.out);
  ASSERT_EQ(document["libraries"].size(), 2u);
  const nlohmann::json& hinge = document["libraries"][0];
  EXPECT_EQ(hinge["library"], HINGE_PATH);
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
    if (check["passed"] == false) {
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

TEST(Check, ServersBuiltOnTheFrameNeedOnlyTheirClassNamed) {
  const ToolRun run = RunTool({"check", "--verbose", PROBE_PATH, "--class",
                               tool::GuidText(probe::CLSID_Probe), "--interface",
                               tool::GuidText(probe::IID_IProbe), "--class-code", "77"});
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
      {SKYFILL_PATH, HINGE_PATH, KETTLE_PATH},
  };
  cases[0].insert(cases[0].end(), kFaultyClass.begin(), kFaultyClass.end());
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
          } else {
            expected.push_back("FAIL " + check["name"].get<std::string>() + ": expected " +
                               check["expected"].get<std::string>() + ", got " +
                               check["got"].get<std::string>());
          }
        }
        expected.push_back(std::to_string(library["passed"].get<int>()) + " passed, " +
                           std::to_string(library["failed"].get<int>()) + " failed");
      }
      expected.push_back("total: " + std::to_string(document["passed"].get<int>()) + " passed, " +
                         std::to_string(document["failed"].get<int>()) + " failed");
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
TEST(Check, JsonReportsALibraryItCannotLoad) {
  const std::string notAServer = NOT_A_SERVER_PATH;
  const ToolRun run = RunTool({"check", "--json", "/nonexistent/server.so", NOT_A_SERVER_PATH,
                               PROBE_PATH, "--class", tool::GuidText(probe::CLSID_Probe)});
  EXPECT_EQ(run.exitCode, 1);
  const nlohmann::json document = nlohmann::json::parse(run.out);
  EXPECT_EQ(document["version"], NORV_VERSION);
  ASSERT_EQ(document["libraries"].size(), 3u);
  const auto unloadable = [](const std::string& library, const std::string& error) {
    return nlohmann::json{{"library", library},
                          {"class", ""},
                          {"error", error},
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
    fs::copy_file(SKYFILL_PATH, fs::path(realDir) / "skyfill.so");
    if (*c.impostorDir != '\0') {
      fs::create_directories(root / c.impostorDir);
      fs::copy_file(HINGE_PATH, root / c.impostorDir / "skyfill.so");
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
    std::vector<std::string> all = {(root / c.toolDir / "norvhost").string(), "sky", "--size",
                                    "4x4", "-o", (root / "sky.png").string()};
    if (c.explicitPath) all.insert(all.end(), {"--skyfill", SKYFILL_PATH});
    const ToolRun run = RunProgram(all, serverPath);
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

    std::vector<std::atomic<int>> visits(kItems);
    tool::ParallelFor(threads, kItems, [&](int i) { visits[static_cast<std::size_t>(i)]++; });
    for (int i = 0; i < kItems; ++i) EXPECT_EQ(visits[static_cast<std::size_t>(i)].load(), 1) << i;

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
    for (const Failure& f : {Failure{failAt(57), nothing, "item 57"},
                             Failure{nothing, failAt(30), "item 30"},
                             Failure{nothing, failAt(kItems - 1), "item 300"}}) {
      try {
        tool::DrawThenFinishInOrder(threads, kItems, f.draw, f.finish);
        ADD_FAILURE() << "no failure came back";
      } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), f.what);
      }
    }
    try {
      tool::ParallelFor(threads, kItems, failAt(123));
      ADD_FAILURE() << "no failure came back";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "item 123");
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
    const ToolRun run = RunTool({"render", "--size", "120x68", "--tess", "4", "--png-level",
                                 level, "-o", png});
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
