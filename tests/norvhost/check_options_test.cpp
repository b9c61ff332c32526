// The parent-child contract of `norvhost check`: the options a parent resolves for one library,
// turned into the child's arguments and parsed by the child's own command line, come back the
// same; and every option the check command declares is either passed on to the child or one the
// parent alone acts on. An option added on one side only fails here.
#include <gtest/gtest.h>

#include <CLI/CLI.hpp>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "host/norvhost/check/check_command.h"
#include "host/norvhost/check/check_report.h"
#include "test_server_class.h"

namespace norv::tool {
namespace {

// How the results are shown and written, and how the child is run: the parent's business alone.
const std::set<std::string> kParentOnly = {"--help",    "LIBRARY",      "--list",
                                           "--json",    "--verbose",    "--junit",
                                           "--timeout", "--in-process", "--child-channel"};

// The command line as the child parses it, resolved for `library`.
ValidatorOptions AsTheChildSeesIt(const std::vector<std::string>& arguments,
                                  const std::string& library) {
  CLI::App app;
  CheckOptions options;
  AddCheckCommand(app, options);
  std::vector<std::string> words = {"norvhost", "check"};
  words.insert(words.end(), arguments.begin(), arguments.end());
  words.insert(words.end(), {"--", library});
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  app.parse(static_cast<int>(argv.size()), argv.data());
  return ResolveCheckOptions(options, library);
}

// Every setting away from its default, and a class the tool does not know.
ValidatorOptions EverythingSet() {
  ValidatorOptions options;
  options.stated.classId = ParseGuid(test::kTestServerClass);
  options.stated.primaryIid = ParseGuid(test::kTestServerInterface);
  options.stated.classCode = -12;
  // Any file that exists: the parent checks that it does, and the child reads it.
  static const std::string description = [] {
    const auto path = std::filesystem::temp_directory_path() / "check_options_test.norv.json";
    std::ofstream(path) << "{}";
    return path.string();
  }();
  options.description = description;
  options.memory.maxBlock = 12345;
  options.memory.maxTotal = 678901;
  options.threads = 7;
  options.stress = 3;
  options.seed = 0xFEDCBA9876543210u;
  options.only = {"thr*", "own slots"};
  options.skip = {"*stress"};
  return options;
}

TEST(ChildOptions, RoundTrip) {
  const ValidatorOptions everything = EverythingSet();
  EXPECT_EQ(AsTheChildSeesIt(ChildArguments(everything), "server.so"), everything);

  // The defaults, with no class stated and no description beside the library, stay defaults.
  ValidatorOptions defaults;
  defaults.seed = 1;
  EXPECT_EQ(AsTheChildSeesIt(ChildArguments(defaults), "/nonexistent/server.so"), defaults);
}

TEST(ChildOptions, EveryDeclaredOptionIsPassedOnOrTheParentsAlone) {
  CLI::App app;
  CheckOptions options;
  CLI::App* const check = AddCheckCommand(app, options);
  const std::vector<std::string> arguments = ChildArguments(EverythingSet());
  for (const CLI::Option* option : check->get_options()) {
    const std::vector<std::string>& longNames = option->get_lnames();
    const std::string name = longNames.empty() ? option->get_name() : "--" + longNames.front();
    if (kParentOnly.count(name) != 0) continue;
    EXPECT_NE(std::find(arguments.begin(), arguments.end(), name), arguments.end())
        << name << " is declared but not passed to the child";
  }
}

}  // namespace
}  // namespace norv::tool
