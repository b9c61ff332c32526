#include "host/norvhost/check/isolated_check.h"

#include <norv/abi.h>

#include <cstdio>
#include <cstring>

#if !NORV_WINDOWS
#include <signal.h>
#endif

#include "host/norvhost/check/channel_message.h"
#include "host/norvhost/check/validator.h"
#include "host/norvhost/common/child_process.h"
#include "host/norvhost/common/tool_error.h"

namespace norv::tool {

namespace {

using Kind = ChannelMessage::Kind;

class ChannelListener final : public ReportListener {
 public:
  explicit ChannelListener(const MessageChannel& channel) : channel_(channel) {}
  void StageBegins(const std::string& stage) override { Send({Kind::kStage, stage, {}, 0}); }
  void ClassNamed(const std::string& name) override { Send({Kind::kClass, name, {}, 0}); }
  void Recorded(const CheckResult& result) override {
    Send({Kind::kCheck, {}, result, 0});
    ++sent_;
  }
  std::uint64_t sent() const { return sent_; }
  void Send(const ChannelMessage& message) const { channel_.Send(EncodeMessage(message)); }

 private:
  const MessageChannel& channel_;
  std::uint64_t sent_ = 0;
};

std::string SignalName(std::uint32_t number) {
#if !NORV_WINDOWS
  if (const char* name = sigabbrev_np(static_cast<int>(number))) return "SIG" + std::string(name);
#endif
  return "signal " + std::to_string(number);
}

std::string Mebibytes(std::uint64_t bytes) {
  return std::to_string((bytes + (std::uint64_t{1} << 20) - 1) >> 20) + " MiB";
}

// How the child ended, as the report says it.
std::string HowItEnded(const ChildEnd& end, int timeoutSeconds) {
  const std::string limit = std::to_string(timeoutSeconds) + " s";
  switch (end.kind) {
    case ChildEndKind::kExited:
      return "exited with status " + std::to_string(end.code);
    case ChildEndKind::kSignalled:
      return "crashed: " + SignalName(end.code);
    case ChildEndKind::kException: {
      char text[40];
      std::snprintf(text, sizeof text, "crashed: exception 0x%08lX",
                    static_cast<unsigned long>(end.code));
      return text;
    }
    case ChildEndKind::kTimedOut:
      return "timed out after " + limit;
    case ChildEndKind::kStopped:
      return "still stopped at the time limit of " + limit;
    case ChildEndKind::kFlooded:
      return "sent more than " + std::to_string(kMaxChildMessages) + " messages or " +
             Mebibytes(kMaxChildMessageBytes) + " on its channel, and was ended";
  }
  return "ended";
}

#if !NORV_WINDOWS
// A file whose ELF headers reach past its end: the loader would fault reading it (SIGBUS), so the
// file, not the code, is at fault. Answers why, or nothing.
std::string Truncation(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return {};
  unsigned char header[64] = {};
  const std::size_t got = std::fread(header, 1, sizeof header, file);
  std::fseek(file, 0, SEEK_END);
  const long size = std::ftell(file);
  std::fclose(file);
  if (got < 52 ||
      std::memcmp(header,
                  "\x7F"
                  "ELF",
                  4) != 0 ||
      size < 0)
    return {};
  const bool wide = header[4] == 2;
  const bool little = header[5] == 1;
  const auto number = [&](std::size_t at, std::size_t bytes) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < bytes; ++i) {
      value |= std::uint64_t{header[at + (little ? i : bytes - 1 - i)]} << (8 * i);
    }
    return value;
  };
  // Where the program and section header tables end.
  const std::uint64_t programs = wide ? number(32, 8) + number(54, 2) * number(56, 2)
                                      : number(28, 4) + number(42, 2) * number(44, 2);
  const std::uint64_t sections = wide ? number(40, 8) + number(58, 2) * number(60, 2)
                                      : number(32, 4) + number(46, 2) * number(48, 2);
  const std::uint64_t needed = programs > sections ? programs : sections;
  if (needed <= static_cast<std::uint64_t>(size)) return {};
  return "the library file is damaged or truncated: its headers reach byte " +
         std::to_string(needed) + ", the file has " + std::to_string(size) + " bytes";
}
#endif

// What a child told on its channel, besides the checks it sent (added to the report as read).
struct ChildMessages {
  std::string stage = "start-up";  // the last stage begun
  bool lastWasEnd = false;         // the last message was the end of the checks
  std::uint64_t checks = 0;        // checks read
  std::uint64_t checksSent = 0;    // checks the child's end says it sent
};

ChildMessages ReadMessages(const std::string& messages, CheckReport& report) {
  ChildMessages told;
  std::size_t from = 0;
  // A last line without its newline was cut off by the child's end, and is left out.
  for (std::size_t to; (to = messages.find('\n', from)) != std::string::npos; from = to + 1) {
    const std::optional<ChannelMessage> message =
        DecodeMessage(std::string_view(messages).substr(from, to - from));
    if (!message) continue;
    told.lastWasEnd = message->kind == Kind::kEnd;
    switch (message->kind) {
      case Kind::kStage:
        told.stage = message->text;
        break;
      case Kind::kClass:
        report.SetClassName(message->text);
        break;
      case Kind::kCheck:
        report.Add(message->check);
        ++told.checks;
        break;
      case Kind::kError:
        report.FailToLoad(message->text);
        break;
      case Kind::kEnd:
        told.checksSent = message->count;
        break;
    }
  }
  return told;
}

// What the library printed, with a note of what was left out, without its last newlines.
std::string ChildOutput(const ChildEnd& end) {
  std::string output = end.output;
  if (end.outputDropped > 0) {
    if (!output.empty() && output.back() != '\n') output += '\n';
    output.append("(").append(std::to_string(end.outputDropped)).append(" more bytes left out)");
  }
  while (!output.empty() && output.back() == '\n') output.pop_back();
  return output;
}

}  // namespace

CheckReport CheckInChild(const std::string& path, const std::vector<std::string>& arguments,
                         int timeoutSeconds, const MemoryLimits& memory) {
  const std::uint64_t allowed = kChildMemoryBeyondCaps + memory.maxTotal;
  const ChildLimits limits = {kMaxChildMessageBytes, kMaxChildMessages,
                              kCheckAddressSpace + memory.maxTotal};
  const ChildEnd end = RunChild(
      [&](const std::string& channel) {
        std::vector<std::string> all = {"check", "--child-channel", channel};
        all.insert(all.end(), arguments.begin(), arguments.end());
        all.push_back("--");
        all.push_back(path);
        return all;
      },
      timeoutSeconds, limits);
  CheckReport report(path);
  const ChildMessages told = ReadMessages(end.messages, report);
  const std::string& stage = told.stage;
  report.SetOutput(ChildOutput(end));
  report.SetPeakMemory(end.peakMemory);
  if (end.peakMemory > allowed) {
    report.Fail("memory behind the host's back",
                "a peak of at most " + Mebibytes(allowed) + " (--max-total and " +
                    Mebibytes(kChildMemoryBeyondCaps) + " for the tool)",
                "a peak of " + Mebibytes(end.peakMemory));
  }
  const bool exitedCleanly = end.kind == ChildEndKind::kExited && end.code == 0;
  if (told.lastWasEnd && exitedCleanly && !end.channelClosedEarly) {
    // Lines the library wrote into the channel itself are more than the child sent.
    if (told.checks != told.checksSent) {
      report.Fail("every check as made",
                  std::to_string(told.checksSent) + " checks, as the child made them",
                  std::to_string(told.checks) + " on its channel");
    }
    return report;
  }
  std::string how = HowItEnded(end, timeoutSeconds);
  if (end.channelClosedEarly) {
    how = "closed its message channel during " + stage + ", then " + how;
  } else if (told.lastWasEnd) {
    how += " at exit, after the end of the checks (last stage begun: " + stage + ")";
  } else {
    how += " during " + stage;
#if !NORV_WINDOWS
    if (end.kind == ChildEndKind::kSignalled && end.code == SIGBUS) {
      const std::string truncated = Truncation(path);
      if (!truncated.empty()) how += ": " + truncated;
    }
#endif
  }
  report.EndEarly(how);
  return report;
}

int RunCheckChild(const std::string& channelName, const std::string& path,
                  const ValidatorOptions& options) {
  const MessageChannel channel(channelName);
  PrepareChild();
  // Memory a server takes behind the host's back fails in this child rather than exhausting the
  // machine. Where no such limit can be set the reason is not wanted: the host's own caps remain,
  // and the parent compares this process's peak with them.
  LimitAddressSpace(kCheckAddressSpace + options.memory.maxTotal, nullptr);
  // What a library prints reaches the parent even when the library then crashes.
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  ChannelListener listener(channel);
  try {
    ValidateLibrary(path, options, &listener);
  } catch (const ToolError& error) {
    listener.Send({Kind::kError, error.what(), {}, 0});
  }
  listener.Send({Kind::kEnd, {}, {}, listener.sent()});
  return 0;
}

}  // namespace norv::tool
