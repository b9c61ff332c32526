// How the tool finds the servers: beside itself, in an installation, on NORV_SERVER_PATH, or named.
#include <gtest/gtest.h>

#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "server_files.h"
#include "tests/norvhost/tool_run.h"

namespace norv::test {
namespace {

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

}  // namespace
}  // namespace norv::test
