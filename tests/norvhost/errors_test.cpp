// Errors and help: one line on standard error and a failing exit code for every mistake, found
// before any work, and --help for every subcommand.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "tests/norvhost/tool_run.h"

namespace norv::test {
namespace {

// Each row is one complete argument list run through the same checks. The wording of the error is
// not compared, so a row passes on whichever single-line error comes first. A new row should
// therefore hold one mistake and be usable otherwise, as the 8x8 render rows are, where only the
// output path can fail.
TEST(Errors, OneLineOnStandardErrorAndAFailingExit) {
  const std::string out = (Scratch() / "error.png").string();
  // Nothing here creates the "missing" directory, so opening a file under it must fail.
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
    // The rows have no names, so the joined arguments identify a failing one; the first row is
    // empty and gives an empty trace.
    for (const std::string& a : args) command += a + " ";
    SCOPED_TRACE(command);
    const ToolRun run = RunTool(args);
    EXPECT_NE(run.exitCode, 0);
    // A crash would also satisfy the non-zero check above, so codes from 128 up are ruled out
    // separately.
    EXPECT_LT(run.exitCode, 128) << "the tool crashed";
    EXPECT_EQ(Lines(run.err).size(), 1u) << run.err;
    EXPECT_TRUE(run.err.starts_with("norvhost: ")) << run.err;
    EXPECT_TRUE(run.err.ends_with("\n")) << run.err;
  }
  // Checked once after the loop: no row may have made the missing directory in order to write its
  // picture.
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
  // The temporary stream closes at the end of this statement, so the text is on disk before the
  // tool first runs.
  std::ofstream(existing) << "kept as it was";
  const std::string noKettle = "/nonexistent/kettle.so";
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  // Each row names a library that does not exist, so the reported error reveals the order of work.
  // In the first four rows an output cannot be written either, and that error must win. The second
  // row also names a usable picture path, which must be given up when the model's path fails. In
  // the last four the outputs are usable, so the library is the error.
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
    // A failed command must not announce a file as written.
    EXPECT_EQ(run.out, "");
    // All three paths are checked after each row, even those the row does not name, so a leftover
    // is reported at the row that made it.
    for (const std::string& file : {fresh, freshObj, freshCsv}) EXPECT_FALSE(fs::exists(file));
    EXPECT_FALSE(fs::exists(missing));
    // Claiming an existing file must not truncate it, since the library fails to load only
    // afterwards.
    EXPECT_EQ(ReadFile(existing), "kept as it was");
    // The fixed names above would miss a leftover under another name, so the directory is searched
    // for hidden files too.
    for (const std::string& name : Names(Scratch())) EXPECT_NE(name[0], '.') << name;
  }
}

// A bare "check" is an error in the first test, so --help has to take effect before required
// arguments are demanded. The text belongs on standard output, with standard error left empty.
TEST(Errors, HelpForEverySubcommand) {
  for (const char* command : {"check", "render", "sky", "joint"}) {
    SCOPED_TRACE(command);
    const ToolRun run = RunTool({command, "--help"});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_NE(run.out.find("Usage:"), std::string::npos) << run.out;
    EXPECT_EQ(run.err, "");
  }
}

}  // namespace
}  // namespace norv::test
