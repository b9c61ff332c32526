// `norvhost check` on the real servers, on servers it does not recognise and on libraries it
// cannot load: the checks each gets, the faults it names, and the text and JSON reports.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/norvhost/check/check_report.h"
#include "server_files.h"
#include "tests/frame/probe/probe.h"
#include "tests/norvhost/tool_run.h"

namespace norv::test {
namespace {

// `norvhost check` on a faulty copy of the test server, told its class, without the random
// conversations: they find some of these faults too, in words of their own.
ToolRun CheckWithoutStress(const std::string& server) {
  std::vector<std::string> args = {"check", "--stress", "0", Faulty(server)};
  args.insert(args.end(), kFaultyClass.begin(), kFaultyClass.end());
  return RunTool(args);
}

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
    const ToolRun run = CheckWithoutStress(c.server);
    EXPECT_EQ(run.exitCode, c.failLines.empty() ? 0 : 1) << run.out;
    EXPECT_EQ(FailLines(run.out), c.failLines);
    EXPECT_TRUE(HasLine(run.out, "== " + Faulty(c.server) + " (class " + kTestServerClass + ")"));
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
    const ToolRun run = CheckWithoutStress(c.server);
    EXPECT_EQ(run.exitCode, 1);
    for (const std::string& line : c.lines)
      EXPECT_TRUE(HasLine(run.out, line)) << line << "\n" << run.out;
    EXPECT_FALSE(HasLine(run.out, "0 failed")) << run.out;
  }
}

// Copies that misuse the host's memory, break the thread contract or fail only for some argument
// values, each run as test_server/copies.cmake lists it: the failure names what happened, and the
// exit code is 1 (a check failed), never the tool's crash.
TEST(Check, NamesMisusedMemoryRacesAndFaultsOnlyStressFinds) {
  for (const ListedRun& listed : kListedRuns) {
    std::vector<std::string> args = {"check"};
    args.insert(args.end(), listed.arguments.begin(), listed.arguments.end());
    args.insert(args.end(), kFaultyClass.begin(), kFaultyClass.end());
    args.push_back(std::string(FAULTY_DIR) + "/" + listed.server + ".so");
    const ToolRun run = RunTool(args);
    SCOPED_TRACE(args.back() + (listed.arguments.empty() ? "" : " " + listed.arguments.front()));
    EXPECT_EQ(run.exitCode, listed.exitCode) << run.out << run.err;
    for (const std::string& line : listed.lines)
      EXPECT_TRUE(HasListedLine(run.out + run.err, line)) << line << "\n" << run.out;
  }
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

}  // namespace
}  // namespace norv::test
