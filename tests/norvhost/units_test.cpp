// The units of checks: listed, chosen with --only and --skip, and skipped in every report.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "tests/norvhost/tool_run.h"

namespace norv::test {
namespace {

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

}  // namespace
}  // namespace norv::test
