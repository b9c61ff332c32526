// This tool run again in a child process of its own, for work that may crash, hang or exit (a
// stranger's library). The child gets a message channel besides its standard output: only what it
// sends there counts as its answer, so nothing a library prints can pass for one. Its standard
// output and standard error are captured as one stream.
//
// Nothing the child starts outlives it. On Linux the child leads a session of its own (no
// controlling terminal) and this process is the reaper of every descendant, so that a process the
// child leaves behind, whatever group or session it moves to, is still found by its ancestry and
// killed: when the child ends, at the time limit, and when this process is ended by SIGINT,
// SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2 or SIGALRM (the tree goes first, then the signal ends
// this process as it would have). On Windows the child and all it starts share a job object that
// is killed when the child ends and closed (killing it) when this process ends in any way.
//
// The child starts clean: standard input from the null device, standard output and error into the
// parent, the channel, and no other descriptor or handle of the parent's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace norv::tool {

// How a child ended.
enum class ChildEndKind {
  kExited,     // ended by itself; `code` is its exit status
  kSignalled,  // killed by the signal `code` (POSIX)
  kException,  // ended by the exception `code`, e.g. 0xC0000005 (Windows)
  kTimedOut,   // still running at the time limit, and killed
  kStopped,    // stopped (SIGSTOP, SIGTSTP...) at the time limit, and killed; `code` the signal
  kFlooded,    // sent more than ChildLimits allow on its channel, and killed at once
};

// How a child ended, and what it left.
struct ChildEnd {
  ChildEndKind kind = ChildEndKind::kExited;
  std::uint32_t code = 0;
  // It closed its end of the message channel while it was still running (Linux, where the end of
  // a process can be told apart from a close).
  bool channelClosedEarly = false;
  std::string messages;           // everything accepted from the message channel, in order
  std::string output;             // standard output and standard error, the first kOutputKept bytes
  std::size_t outputDropped = 0;  // bytes of output beyond those
  // The child's peak memory in bytes as the platform reports it: its peak resident set on Linux,
  // its peak committed memory on Windows; 0 where it is not known.
  std::uint64_t peakMemory = 0;
};

inline constexpr std::size_t kOutputKept = 64 * 1024;

// What the parent takes from one child on its channel, and the child's memory.
struct ChildLimits {
  std::size_t maxMessageBytes = 0;  // bytes of messages accepted
  std::size_t maxMessages = 0;      // lines accepted
  // Address space of the child on Windows (a job limit the child cannot lift); 0 for none. On
  // Linux the child sets its own hard limit before it loads anything.
  std::uint64_t maxMemory = 0;
};

// Runs this tool's own executable with the arguments `arguments(channel)` answers, `channel` being
// the name the child passes to MessageChannel. Waits at most `timeoutSeconds`, and kills the child
// once its messages pass `limits`. Throws ToolError when the child cannot be started.
ChildEnd RunChild(
    const std::function<std::vector<std::string>(const std::string& channel)>& arguments,
    int timeoutSeconds, const ChildLimits& limits);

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

// In the child: ends this process when its parent ends (Linux; on Windows the parent's job object
// does the same). On Windows a crash then ends the process at once with its exception code as its
// exit code, with no error box and no debugger started.
void PrepareChild();

}  // namespace norv::tool
