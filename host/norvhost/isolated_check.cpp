/*
 * Runs one library's validation in a child process and rebuilds its report in the parent from the
 * JSON lines the child sends. CheckInChild starts the child with a command line, waits for it to
 * end, then replays the collected messages in order into a CheckReport. In the child,
 * RunCheckChild validates with a ChannelListener that turns each callback into a line. The keys
 * "stage", "class", "check", "error" and "end" are the whole protocol, so both halves must change
 * together.
 */
#include "host/norvhost/isolated_check.h"

#include <cstdio>

#include <nlohmann/json.hpp>

#include "host/norvhost/child_process.h"
#include "host/norvhost/tool_error.h"
#include "host/norvhost/validator.h"

namespace norv::tool {

namespace {

using Json = nlohmann::json;

std::string Line(const Json& message) {
  // Compact output escapes newlines inside strings, so one message stays one line. Invalid UTF-8
  // from a library is replaced rather than making dump throw.
  return message.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
}

class ChannelListener final : public ReportListener {
 public:
  explicit ChannelListener(const MessageChannel& channel) : channel_(channel) {}
  void StageBegins(const std::string& stage) override { channel_.Send(Line({{"stage", stage}})); }
  void ClassNamed(const std::string& name) override { channel_.Send(Line({{"class", name}})); }
  void Recorded(const CheckResult& r) override {
    channel_.Send(Line({{"check", r.name},
                        {"passed", r.passed},
                        {"expected", r.expected},
                        {"got", r.got},
                        {"skipped", r.skipped}}));
  }

 private:
  // Borrowed: the channel must outlive the listener.
  const MessageChannel& channel_;
};

// The timeout is tested first, whatever `how` says. Otherwise "exit status 3" becomes "exited with
// status 3", and any other text follows "crashed: ".
std::string HowItEnded(const ChildEnd& end, int timeoutSeconds) {
  if (end.timedOut) return "timed out after " + std::to_string(timeoutSeconds) + " s";
  const std::string exit = "exit status ";
  if (end.how.compare(0, exit.size(), exit) == 0) {
    return "exited with status " + end.how.substr(exit.size());
  }
  return "crashed: " + end.how;
}

}  // namespace

CheckReport CheckInChild(const std::string& path, const std::vector<std::string>& arguments,
                         int timeoutSeconds) {
  const ChildEnd end = RunChild(
      [&](const std::string& channel) {
        std::vector<std::string> all = {"check", "--child-channel", channel};
        all.insert(all.end(), arguments.begin(), arguments.end());
        // Ends the options, so a path beginning with '-' is still read as a path.
        all.push_back("--");
        all.push_back(path);
        return all;
      },
      timeoutSeconds);
  CheckReport report(path);
  std::string stage = "start-up";
  bool complete = false;
  std::size_t from = 0;
  // A last line without its newline was cut off by the child's end, and is left out.
  for (std::size_t to; (to = end.messages.find('\n', from)) != std::string::npos; from = to + 1) {
    // With exceptions off, a malformed line parses to a discarded value, which is no object and is
    // skipped.
    const Json message = Json::parse(end.messages.substr(from, to - from), nullptr, false);
    if (!message.is_object()) continue;
    const auto text = [&](const char* key) { return message.value(key, std::string()); };
    if (message.contains("stage")) {
      stage = text("stage");
    } else if (message.contains("class")) {
      report.SetClassName(text("class"));
    } else if (message.contains("check")) {
      // A result without "passed" counts as failed.
      report.Add({text("check"), message.value("passed", false), text("expected"), text("got"),
                  message.value("skipped", false)});
    } else if (message.contains("error")) {
      report.FailToLoad(text("error"));
    } else if (message.contains("end")) {
      complete = true;
    }
  }
  std::string output = end.output;
  if (end.outputDropped > 0) {
    // Keeps the note on its own line: "abc" with 10 bytes dropped gives "abc", then "(10 more
    // bytes left out)".
    if (!output.empty() && output.back() != '\n') output += '\n';
    output.append("(").append(std::to_string(end.outputDropped)).append(" more bytes left out)");
  }
  while (!output.empty() && output.back() == '\n') output.pop_back();
  report.SetOutput(output);
  // `stage` still reads "start-up" if the child ended before naming one.
  if (!complete) report.EndEarly(HowItEnded(end, timeoutSeconds) + " during " + stage);
  return report;
}

int RunCheckChild(const std::string& channelName, const std::string& path,
                  const ValidatorOptions& options) {
  const MessageChannel channel(channelName);
  PrepareChild();
  // Memory a server takes behind the host's back fails in this child rather than exhausting the
  // machine; where no such limit can be set, the host's own caps remain.
  std::string why;
  LimitAddressSpace(kCheckAddressSpace + options.memory.maxTotal, &why);
  // What a library prints reaches the parent even when the library then crashes.
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  ChannelListener listener(channel);
  try {
    ValidateLibrary(path, options, &listener);
  } catch (const ToolError& error) {
    channel.Send(Line({{"error", error.what()}}));
  }
  // Also sent after a ToolError, which is a finished check; any other exception skips it, and the
  // parent reports an early end.
  channel.Send(Line({{"end", true}}));
  // Zero even when checks failed: the verdict travels on the channel.
  return 0;
}

}  // namespace norv::tool
