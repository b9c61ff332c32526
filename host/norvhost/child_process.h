// This tool run again in a child process of its own, for work that may crash, hang or exit (a
// stranger's library). The child gets a message channel besides its standard output: only what it
// sends there counts as its answer, so nothing a library prints can pass for one. Its standard
// output and standard error are captured as one stream, and the child and everything it started
// are killed when its time is up (a process group on POSIX, a job object on Windows).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace norv::tool {

// How a child ended, and what it left.
struct ChildEnd {
  std::string messages;           // everything sent on the message channel, in order
  std::string output;             // standard output and standard error, the first kOutputKept bytes
  std::size_t outputDropped = 0;  // bytes of output beyond those
  bool timedOut = false;
  // How the process ended: "exit status N", a signal ("SIGSEGV") or, on Windows, an exception
  // code ("exception 0xC0000005").
  std::string how;
};

inline constexpr std::size_t kOutputKept = 64 * 1024;

// Runs this tool's own executable with the arguments `arguments(channel)` answers, `channel` being
// the name the child passes to MessageChannel. Waits at most `timeoutSeconds`. Throws ToolError
// when the child cannot be started.
ChildEnd RunChild(
    const std::function<std::vector<std::string>(const std::string& channel)>& arguments,
    int timeoutSeconds);

// The child's end of the message channel named on its command line. Each message goes out at once,
// unbuffered, so that a crash right after it loses nothing sent.
class MessageChannel {
 public:
  // Throws ToolError when `name` does not name a channel.
  explicit MessageChannel(const std::string& name);
  void Send(const std::string& message) const;

 private:
  std::uintptr_t handle_;
};

// In the child: ends this process when its parent ends, so that a parent stopped by its user does
// not leave a hanging check behind (Linux; on Windows the parent's job object does the same). On
// Windows a crash then ends the process at once with its exception code as its exit code, with no
// error box and no debugger started.
void PrepareChild();

}  // namespace norv::tool
