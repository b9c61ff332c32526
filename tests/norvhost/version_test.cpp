// `norvhost --version`.
#include <gtest/gtest.h>

#include <string>

#include "tests/norvhost/tool_run.h"

namespace norv::test {
namespace {

TEST(Version, PrintsTheVersionOfTheBuild) {
  // Both spellings must give identical output, compared whole, so an extra line or a missing final
  // newline fails; the trace names the flag.
  for (const char* flag : {"--version", "-V"}) {
    SCOPED_TRACE(flag);
    const ToolRun run = RunTool({flag});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out, std::string("norvhost ") + NORV_VERSION + "\n");
    EXPECT_EQ(run.err, "");
  }
}

}  // namespace
}  // namespace norv::test
