// `norvhost check` with each library in a child process of its own: the parent's and the child's
// halves. The child sends each stage as it begins and each result as it is recorded on its message
// channel (channel_message.h). A library's run is complete only when the child's last message was
// its end AND the child then exited with status 0 within the time limit; otherwise the parent
// reports one failed check, `complete run`, naming how the child ended and the last stage begun
// (or "at exit, after the end of the checks").
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "host/norvhost/check/check_report.h"
#include "host/norvhost/check/host_memory.h"
#include "host/norvhost/check/validator.h"

namespace norv::tool {

// What the parent accepts from one child's channel. A sound server's check sends a few hundred
// messages and a few tens of KiB; past either cap the child is ended and its run fails.
inline constexpr std::size_t kMaxChildMessages = 10000;
inline constexpr std::size_t kMaxChildMessageBytes = std::size_t{8} << 20;

// The memory a child may use besides what the host's caps let a server hold (`--max-total`): the
// tool, the library's code and stacks, its threads. A sound server's child stays far below (about
// 5 MiB natively, 20 MiB under an emulator); a peak above it is memory the library took behind the
// host's back, a failed check.
inline constexpr std::uint64_t kChildMemoryBeyondCaps = std::uint64_t{64} << 20;

// The parent's half: checks `path` in a child given `arguments` (its options, as on the
// command line), killed after `timeoutSeconds`; `memory` are the caps the child's host applies.
// The report holds the library's output.
CheckReport CheckInChild(const std::string& path, const std::vector<std::string>& arguments,
                         int timeoutSeconds, const MemoryLimits& memory);

// The child's half: checks `path` and sends everything on the channel named `channel`. Answers the
// child's exit code.
int RunCheckChild(const std::string& channel, const std::string& path,
                  const ValidatorOptions& options);

}  // namespace norv::tool
