// Server descriptions: the class's own slots and whole block checked from the description beside
// the library or named with --describe, and a description that does not match the library.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "server_files.h"
#include "tests/norvhost/tool_run.h"

namespace norv::test {
namespace {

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
  const ToolRun named = RunTool({"check", DESCRIBED_PATH, "--class", kTestServerClass});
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

}  // namespace
}  // namespace norv::test
