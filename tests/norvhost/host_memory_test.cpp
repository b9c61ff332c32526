// The cap on a checking process's address space: memory a server takes behind the host's back
// fails once the cap is reached, instead of taking the machine's, and the cap cannot be lifted.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "host/norvhost/check/host_memory.h"

namespace norv::tool {
namespace {

TEST(AddressSpace, ACappedProcessIsRefusedWhatLiesBeyondTheCap) {
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::string why;
    if (!LimitAddressSpace(std::uint64_t{1} << 30, &why))
      _exit(why == "not under a sanitizer" ? 3 : 1);
    const rlimit lifted = {RLIM_INFINITY, RLIM_INFINITY};
    if (setrlimit(RLIMIT_AS, &lifted) == 0) _exit(4);
    void* volatile small = std::malloc(std::size_t{16} << 20);
    void* volatile large = std::malloc(std::size_t{1536} << 20);
    _exit(small != nullptr && large == nullptr ? 0 : 2);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 3) GTEST_SKIP() << "no cap under a sanitizer";
  EXPECT_EQ(WEXITSTATUS(status), 0)
      << "1: the cap was not set, 2: the large block was granted, 4: the cap was lifted";
}

}  // namespace
}  // namespace norv::tool
