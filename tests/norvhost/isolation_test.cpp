// Each library checked in a child process of its own: what a hostile library does there (crash,
// hang, exit, print, flood, leave helpers, take memory) is a failed check of that library alone,
// and the tool, its reports and its exit code stay its own.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/norvhost/check/check_report.h"
#include "server_files.h"
#include "tests/norvhost/tool_run.h"

namespace norv::test {
namespace {

using namespace std::string_literals;

// Under the sanitizers, how a run ended (" during STAGE", " at exit ...") without what ended it.
std::string HowItEnded(const std::string& got) {
  if (!kSanitized) return got;
  for (const char* stage : {" during ", " at exit"}) {
    if (got.find(stage) != std::string::npos) return got.substr(got.find(stage));
  }
  return got;
}

// Whether a hostile library's output is compared: not under the sanitizers where the library ended
// early, or where the address space it lifts the limit of has none.
bool OutputCompared(const HostileCase& c) {
  const bool ended = std::string(c.check) == "complete run" || !c.interrupted.empty();
  return !kSanitized || (!ended && std::string(c.library) != "address_space");
}

// A check as the text report shows it when it fails.
std::string FailLine(const nlohmann::json& check) {
  return "FAIL " + check["name"].get<std::string>() + ": expected " +
         check["expected"].get<std::string>() + ", got " + check["got"].get<std::string>();
}

// The hostile libraries among the three real servers, as a user would list them.
std::vector<std::string> HostileCommand(const std::vector<std::string>& options) {
  std::vector<std::string> command = {"check", "--timeout", kHostileTimeout};
  command.insert(command.end(), options.begin(), options.end());
  command.push_back(norv::build::ServerPath("skyfill"));
  for (const HostileCase& c : kHostileCases) command.push_back(Hostile(c.library));
  command.push_back(norv::build::ServerPath("hinge"));
  command.push_back(norv::build::ServerPath("kettle"));
  return command;
}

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
    EXPECT_EQ(failed["expected"], c.expected) << c.library;
    EXPECT_EQ(HowItEnded(failed["got"]), HowItEnded(c.got)) << c.library;
    const std::string interrupted = std::string(c.check) == "complete run" ? c.got : c.interrupted;
    EXPECT_EQ(library.contains("interrupted"), !interrupted.empty()) << c.library;
    if (!interrupted.empty()) {
      EXPECT_EQ(HowItEnded(library.value("interrupted", "")), HowItEnded(interrupted));
      EXPECT_EQ(library["checks"].back()["name"], "complete run") << c.library;
    }
    if (!c.last.empty()) {
      EXPECT_TRUE(HasListedLine(FailLine(library["checks"].back()), c.last)) << c.library;
    }
    // A check the library sent itself is one more than the child made.
    if (std::string(c.library) == "inherited") {
      EXPECT_EQ(library["checks"].back()["got"],
                std::to_string(library["checks"].size() - 1) + " on its channel");
    }
    // Every binding prints the same two lines, each a line of the library's output.
    const std::string output = library["output"];
    if (std::string(c.library) == "prints") {
      EXPECT_TRUE(output.starts_with(c.output)) << output;
      EXPECT_TRUE(output.ends_with(c.output)) << output;
    } else if (OutputCompared(c)) {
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
    if (!kSanitized) {
      EXPECT_TRUE(HasLine(
          run.out, "FAIL " + std::string(c.check) + ": expected " + c.expected + ", got " + c.got))
          << c.library;
    }
    // Escape sequences cannot move the terminal's cursor.
    if (OutputCompared(c)) {
      for (const std::string& line : c.outputLines) EXPECT_TRUE(HasLine(run.out, "  | " + line));
    }
  }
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

}  // namespace
}  // namespace norv::test
