/*
 * Starts the running executable again as a child, collects what it writes on two pipes, and puts
 * into words how it ended. RunChild exists once for Windows and once for POSIX and keeps the same
 * order in both: make the pipes, start the child, close the parent's copies of the write ends,
 * read, kill what is left, then report. The write ends must be closed before reading, since a pipe
 * reports its end only when no writer is left. In the child, MessageChannel turns the name from
 * the command line back into a handle or descriptor, and Send writes to it.
 */
#include "host/norvhost/child_process.h"

#include <norv/abi.h>

#include <chrono>
#include <cstdio>
#include <thread>

#if NORV_WINDOWS
#include "host/windows_platform.h"
#else
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#if defined(__linux__)
#include <sys/prctl.h>
#endif
#include <unistd.h>

extern char** environ;
#endif

#include "host/norvhost/tool_error.h"

namespace norv::tool {

namespace {

using Clock = std::chrono::steady_clock;

// Keeps the first kOutputKept bytes of a stream and counts the rest.
void KeepOutput(ChildEnd& end, const char* data, std::size_t size) {
  // The subtraction cannot wrap, because output grows only here and stops at kOutputKept. With
  // 65530 bytes held and 10 arriving, room is 6: six are appended and four are added to
  // outputDropped.
  const std::size_t room = kOutputKept - end.output.size();
  const std::size_t kept = size < room ? size : room;
  end.output.append(data, kept);
  end.outputDropped += size - kept;
}

}  // namespace

#if NORV_WINDOWS

namespace {

// One argument quoted as the C runtime's command-line parser reads it back.
std::string Quoted(const std::string& argument) {
  // An empty argument needs the quotes too, or it would vanish from the command line.
  if (!argument.empty() && argument.find_first_of(" \t\n\v\"") == std::string::npos) {
    return argument;
  }
  std::string quoted = "\"";
  std::size_t backslashes = 0;
  for (const char c : argument) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    // Backslashes mean something to the parser only before a quote, so a run is held back until
    // the next character is known. One backslash before a quote becomes three, two for itself and
    // one to escape the quote; before any other character the run is written unchanged.
    quoted.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
    backslashes = 0;
    quoted += c;
  }
  // A run at the end stands before the closing quote, so it is doubled; otherwise the last
  // backslash would escape that quote and the next argument would be drawn into this one.
  quoted.append(2 * backslashes, '\\');
  return quoted + "\"";
}

// GetModuleFileNameA cuts a path that does not fit and answers the buffer's size, so only a length
// below the size proves the path whole. The buffer doubles until that holds.
std::string SelfPath() {
  std::string self(MAX_PATH, '\0');
  for (;;) {
    const DWORD length = GetModuleFileNameA(nullptr, self.data(), static_cast<DWORD>(self.size()));
    if (length == 0) throw ToolError("cannot find the tool's own executable");
    if (length < self.size()) return self.substr(0, length);
    self.resize(self.size() * 2);
  }
}

// Owns one Win32 handle. Null and INVALID_HANDLE_VALUE both count as empty, because
// CreateJobObjectA reports failure with the first and CreateFileA with the second.
class Handle {
 public:
  explicit Handle(HANDLE handle = nullptr) : handle_(handle) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() { Close(); }
  HANDLE get() const { return handle_; }
  // For a call that fills in a handle. A handle already held would be overwritten without being
  // closed, so use it on an empty object.
  HANDLE* out() { return &handle_; }
  void Close() {
    if (handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
    handle_ = nullptr;
  }

 private:
  HANDLE handle_;
};

// Blocks until ReadFile fails, which is how an anonymous pipe reports that its last write end is
// closed.
void ReadAll(HANDLE pipe, const std::function<void(const char*, std::size_t)>& keep) {
  char buffer[4096];
  DWORD got = 0;
  while (ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) && got > 0) keep(buffer, got);
}

}  // namespace

// Each pipe has a reader thread, so a child filling one pipe is not stuck while the other is being
// read. The threads write different members of `end`, and this thread sets only timedOut until
// both are joined.
ChildEnd RunChild(
    const std::function<std::vector<std::string>(const std::string& channel)>& arguments,
    int timeoutSeconds) {
  SECURITY_ATTRIBUTES inherited = {sizeof inherited, nullptr, TRUE};
  Handle outRead, outWrite, messageRead, messageWrite;
  if (!CreatePipe(outRead.out(), outWrite.out(), &inherited, 0) ||
      !CreatePipe(messageRead.out(), messageWrite.out(), &inherited, 0)) {
    throw ToolError("cannot create a pipe for a child process");
  }
  // Both ends were created inheritable. The read ends belong to this process alone, so they lose
  // the flag before the child starts.
  SetHandleInformation(outRead.get(), HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(messageRead.get(), HANDLE_FLAG_INHERIT, 0);
  Handle nothing(CreateFileA("NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited,
                             OPEN_EXISTING, 0, nullptr));

  const std::string self = SelfPath();
  std::string command = Quoted(self);
  // An inherited handle has the same value in the child, so its number can travel as decimal text
  // for MessageChannel to parse.
  const auto channel = reinterpret_cast<std::uintptr_t>(messageWrite.get());
  for (const std::string& argument : arguments(std::to_string(channel))) {
    command.append(" ").append(Quoted(argument));
  }
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = nothing.get();
  startup.hStdOutput = outWrite.get();
  startup.hStdError = outWrite.get();
  PROCESS_INFORMATION process = {};
  // Suspended, so that the child is put in the job before it runs; a process it started earlier
  // would stay outside.
  if (!CreateProcessA(self.c_str(), command.data(), nullptr, nullptr, TRUE,
                      CREATE_SUSPENDED | CREATE_NO_WINDOW, nullptr, nullptr, &startup, &process)) {
    throw ToolError("cannot start a child process of " + self);
  }
  Handle processHandle(process.hProcess), thread(process.hThread);
  // Everything the child starts stays in its job, and goes when the job is closed.
  Handle job(CreateJobObjectA(nullptr, nullptr));
  // Stays false when the job cannot be made or joined. The child then runs without one, and only
  // the child itself is ended on a timeout.
  bool inJob = false;
  if (job.get() != nullptr) {
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits = {};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits, sizeof limits);
    inJob = AssignProcessToJobObject(job.get(), processHandle.get()) != 0;
  }
  ResumeThread(thread.get());
  outWrite.Close();
  messageWrite.Close();
  nothing.Close();

  ChildEnd end;
  std::thread outputReader([&] {
    ReadAll(outRead.get(), [&](const char* d, std::size_t n) { KeepOutput(end, d, n); });
  });
  std::thread messageReader([&] {
    ReadAll(messageRead.get(), [&](const char* d, std::size_t n) { end.messages.append(d, n); });
  });
  const DWORD limit = static_cast<DWORD>(timeoutSeconds) * 1000;
  if (WaitForSingleObject(processHandle.get(), limit) == WAIT_TIMEOUT) {
    end.timedOut = true;
    TerminateProcess(processHandle.get(), 1);
    // TerminateProcess returns before the process is gone; this wait makes the exit code below the
    // final one.
    WaitForSingleObject(processHandle.get(), INFINITE);
  }
  // Whatever the child left running goes with it, so that the pipes close.
  if (inJob) TerminateJobObject(job.get(), 1);
  outputReader.join();
  messageReader.join();
  DWORD code = 0;
  GetExitCodeProcess(processHandle.get(), &code);
  char text[40];
  // An unhandled exception leaves its code as the exit code, and error codes start at 0xC0000000.
  // A child terminated above reads "exit status 1", so timedOut is what tells it from one that
  // exited with 1.
  if (code >= 0xC0000000u) {
    std::snprintf(text, sizeof text, "exception 0x%08lX", static_cast<unsigned long>(code));
  } else {
    std::snprintf(text, sizeof text, "exit status %lu", static_cast<unsigned long>(code));
  }
  end.how = text;
  return end;
}

// std::stoull throws when no number leads the text and when the number is too large; both become a
// ToolError.
MessageChannel::MessageChannel(const std::string& name) : handle_(0) {
  try {
    handle_ = static_cast<std::uintptr_t>(std::stoull(name));
  } catch (const std::exception&) {
    throw ToolError("bad message channel '" + name + "'");
  }
}

// A write that takes only part of the data is continued from the first unsent byte. When a write
// fails, the rest is dropped and the caller is not told.
void MessageChannel::Send(const std::string& message) const {
  const char* data = message.data();
  std::size_t left = message.size();
  while (left > 0) {
    DWORD written = 0;
    if (!WriteFile(reinterpret_cast<HANDLE>(handle_), data, static_cast<DWORD>(left), &written,
                   nullptr)) {
      return;
    }
    data += written;
    left -= written;
  }
}

namespace {

// The code given to TerminateProcess is the exit code that RunChild later formats as an exception.
LONG WINAPI EndWithTheException(EXCEPTION_POINTERS* exception) {
  TerminateProcess(GetCurrentProcess(), exception->ExceptionRecord->ExceptionCode);
  return EXCEPTION_EXECUTE_HANDLER;
}

}  // namespace

// A dialog would keep a crashed child alive until the timeout, and the crash would be taken for a
// hang.
void PrepareChild() {
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
  SetUnhandledExceptionFilter(&EndWithTheException);
}

#else

namespace {

// Signal numbers differ between systems, so names are matched through the macros; a signal outside
// the table comes back as its number.
std::string SignalName(int signal) {
  static const struct {
    int number;
    const char* name;
  } kNames[] = {{SIGSEGV, "SIGSEGV"}, {SIGBUS, "SIGBUS"},   {SIGFPE, "SIGFPE"},
                {SIGILL, "SIGILL"},   {SIGABRT, "SIGABRT"}, {SIGTRAP, "SIGTRAP"},
                {SIGSYS, "SIGSYS"},   {SIGKILL, "SIGKILL"}, {SIGTERM, "SIGTERM"},
                {SIGINT, "SIGINT"},   {SIGPIPE, "SIGPIPE"}, {SIGXCPU, "SIGXCPU"},
                {SIGXFSZ, "SIGXFSZ"}, {SIGHUP, "SIGHUP"}};
  for (const auto& entry : kNames) {
    if (entry.number == signal) return entry.name;
  }
  return "signal " + std::to_string(signal);
}

// Owns one descriptor, with -1 for none. Zero is a valid descriptor, hence the test for >= 0 in
// Close.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { Close(); }
  int get() const { return fd_; }
  void Reset(int fd) {
    Close();
    fd_ = fd;
  }
  void Close() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

// A pipe whose ends are closed in the children this process starts, unless passed on explicitly.
void MakePipe(Fd& read, Fd& write) {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) throw ToolError("cannot create a pipe for a child process");
  // Above the standard streams and the channel's own number, which dup2 must be able to clear.
  for (int& end : ends) {
    // The duplicate is the lowest free number from 10 up. A dup2 onto the same number changes
    // nothing and would leave close-on-exec set, and a dup2 onto another pipe end would close that
    // end.
    if (end <= 3) {
      const int moved = fcntl(end, F_DUPFD_CLOEXEC, 10);
      close(end);
      end = moved;
    }
  }
  if (ends[0] < 0 || ends[1] < 0) throw ToolError("cannot create a pipe for a child process");
  read.Reset(ends[0]);
  write.Reset(ends[1]);
}

// Reads what is ready on `fd`; false at the end of the stream.
bool Drain(int fd, const std::function<void(const char*, std::size_t)>& keep) {
  char buffer[4096];
  for (;;) {
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got > 0) {
      keep(buffer, static_cast<std::size_t>(got));
      // A short read means the pipe was emptied, so control goes back to poll; after a full buffer
      // more may be waiting.
      if (static_cast<std::size_t>(got) < sizeof buffer) return true;
    } else if (got < 0 && errno == EINTR) {
      continue;
    } else {
      // Zero is the end of the stream. EAGAIN only means that nothing is ready now, so the stream
      // stays open; another error closes it.
      return got < 0 && errno == EAGAIN;
    }
  }
}

// True once `pid` has ended; the process is left to be reaped, so its group stays valid.
bool Ended(pid_t pid) {
  // With WNOHANG, waitid also answers 0 while the child still runs. The zeroed si_pid tells the
  // cases apart, since it equals `pid` only once the child has ended.
  siginfo_t info{};
  return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
         info.si_pid == pid;
}

}  // namespace

// The child's channel is always this descriptor.
constexpr int kChannelFd = 3;

ChildEnd RunChild(
    const std::function<std::vector<std::string>(const std::string& channel)>& arguments,
    int timeoutSeconds) {
  Fd outRead, outWrite, messageRead, messageWrite;
  MakePipe(outRead, outWrite);
  MakePipe(messageRead, messageWrite);
  // Drain reads again after a full buffer. If exactly 4096 bytes were waiting, a blocking read
  // would hang there past the deadline.
  fcntl(outRead.get(), F_SETFL, O_NONBLOCK);
  fcntl(messageRead.get(), F_SETFL, O_NONBLOCK);

  std::vector<std::string> all = {"norvhost"};
  for (std::string& argument : arguments(std::to_string(kChannelFd))) all.push_back(argument);
  std::vector<char*> argv;
  // These pointers borrow the strings' own storage, so they are taken only after `all` has stopped
  // growing.
  for (std::string& argument : all) argv.push_back(argument.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  // The copies at 1, 2 and 3 stay open across exec, while the originals, all above 3, are closed
  // by it.
  posix_spawn_file_actions_adddup2(&actions, outWrite.get(), 1);
  posix_spawn_file_actions_adddup2(&actions, outWrite.get(), 2);
  posix_spawn_file_actions_adddup2(&actions, messageWrite.get(), kChannelFd);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // A group of its own, so that the child and whatever it starts can be killed together.
  posix_spawnattr_setflags(&attributes,
                           POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  // Zero makes the child's pid its group id, which is why kill(-pid) reaches the whole group.
  posix_spawnattr_setpgroup(&attributes, 0);
  sigset_t signals;
  sigemptyset(&signals);
  // Blocked and ignored signals pass through exec, so without this the child would inherit the
  // caller's settings.
  posix_spawnattr_setsigmask(&attributes, &signals);
  sigaddset(&signals, SIGPIPE);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  posix_spawnattr_setsigdefault(&attributes, &signals);
  // The executable's own path: under a user-mode emulator, /proc/self/exe itself names the
  // emulator, while reading the link gives the program it runs.
  char self[4096];
  const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
  const std::string program = length > 0 ? std::string(self, static_cast<std::size_t>(length))
                                         : std::string("/proc/self/exe");
  pid_t pid = 0;
  const int spawned =
      posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (spawned != 0) throw ToolError("cannot start a child process of the tool");
  outWrite.Close();
  messageWrite.Close();

  ChildEnd end;
  const Clock::time_point deadline = Clock::now() + std::chrono::seconds(timeoutSeconds);
  bool outOpen = true, messagesOpen = true, ended = false;
  const auto keepOutput = [&](const char* d, std::size_t n) { KeepOutput(end, d, n); };
  const auto keepMessage = [&](const char* d, std::size_t n) { end.messages.append(d, n); };
  while (outOpen || messagesOpen || !ended) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    // A child that ended in time is not reported as timed out, even if a pipe is still held open.
    if (left <= 0) {
      end.timedOut = !ended;
      break;
    }
    // poll skips a negative descriptor. A closed stream left in the list would report a hang-up at
    // once, and the loop would spin.
    pollfd fds[2] = {{outOpen ? outRead.get() : -1, POLLIN, 0},
                     {messagesOpen ? messageRead.get() : -1, POLLIN, 0}};
    // Woken now and then to see whether the child ended while something it started still holds
    // the pipes; then the group goes, and the pipes close. Once the pipes are closed, the child is
    // about to end.
    const long long wake = outOpen || messagesOpen ? 200 : 2;
    // With 5000 ms left and a pipe open this sleeps at most 200 ms; with 120 ms left, at most 120.
    poll(fds, 2, static_cast<int>(left < wake ? left : wake));
    if (outOpen && fds[0].revents != 0) outOpen = Drain(outRead.get(), keepOutput);
    if (messagesOpen && fds[1].revents != 0) messagesOpen = Drain(messageRead.get(), keepMessage);
    if (!ended && Ended(pid)) {
      ended = true;
      kill(-pid, SIGKILL);
    }
  }
  // The child's group is killed while the child is not yet reaped, so the group is still its own.
  kill(-pid, SIGKILL);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // Fetches what was still in the pipes when the loop stopped at the deadline. The reads do not
  // block, so a write end held outside the group cannot stall them.
  Drain(outRead.get(), keepOutput);
  Drain(messageRead.get(), keepMessage);
  end.how = WIFSIGNALED(status) ? SignalName(WTERMSIG(status))
                                : "exit status " + std::to_string(WEXITSTATUS(status));
  return end;
}

void PrepareChild() {
#if defined(__linux__)
  prctl(PR_SET_PDEATHSIG, SIGKILL);
#endif
}

// F_GETFD fails on a closed descriptor, so the right name without a channel behind it is refused
// as well.
MessageChannel::MessageChannel(const std::string& name) : handle_(0) {
  if (name != std::to_string(kChannelFd) || fcntl(kChannelFd, F_GETFD) < 0) {
    throw ToolError("bad message channel '" + name + "'");
  }
  handle_ = kChannelFd;
}

// An interrupted write is tried again; after another failure the rest of the message is dropped
// silently.
void MessageChannel::Send(const std::string& message) const {
  const char* data = message.data();
  std::size_t left = message.size();
  while (left > 0) {
    const ssize_t written = write(static_cast<int>(handle_), data, left);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    data += written;
    left -= static_cast<std::size_t>(written);
  }
}

#endif

}  // namespace norv::tool
