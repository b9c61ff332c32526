#include "host/norvhost/common/child_process.h"

#include <norv/abi.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#if NORV_WINDOWS
#include "host/windows_platform.h"
#else
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/pidfd.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <iterator>

extern char** environ;
#endif

#include "host/norvhost/common/tool_error.h"
#include "host/norvhost/common/tool_executable.h"

namespace norv::tool {

namespace {

using Clock = std::chrono::steady_clock;

// Keeps the first kOutputKept bytes of a stream and counts the rest.
void KeepOutput(ChildEnd& end, const char* data, std::size_t size) {
  const std::size_t room = kOutputKept - end.output.size();
  const std::size_t kept = size < room ? size : room;
  end.output.append(data, kept);
  end.outputDropped += size - kept;
}

// Keeps messages up to the caps; false once past them.
bool KeepMessages(ChildEnd& end, std::size_t& lines, const ChildLimits& limits, const char* data,
                  std::size_t size) {
  for (std::size_t i = 0; i < size; ++i) {
    lines += data[i] == '\n' ? 1 : 0;
    if (lines > limits.maxMessages || end.messages.size() >= limits.maxMessageBytes) return false;
    end.messages += data[i];
  }
  return true;
}

}  // namespace

#if NORV_WINDOWS

namespace {

// One argument quoted as the C runtime's command-line parser reads it back.
std::string Quoted(const std::string& argument) {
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
    quoted.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
    backslashes = 0;
    quoted += c;
  }
  quoted.append(2 * backslashes, '\\');
  return quoted + "\"";
}

class Handle {
 public:
  explicit Handle(HANDLE handle = nullptr) : handle_(handle) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() { Close(); }
  HANDLE get() const { return handle_; }
  HANDLE* out() { return &handle_; }
  void Close() {
    if (handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
    handle_ = nullptr;
  }

 private:
  HANDLE handle_;
};

void ReadAll(HANDLE pipe, const std::function<void(const char*, std::size_t)>& keep) {
  char buffer[4096];
  DWORD got = 0;
  while (ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) && got > 0) keep(buffer, got);
}

}  // namespace

ChildEnd RunChild(
    const std::function<std::vector<std::string>(const std::string& channel)>& arguments,
    int timeoutSeconds, const ChildLimits& limits) {
  SECURITY_ATTRIBUTES inherited = {sizeof inherited, nullptr, TRUE};
  Handle outRead, outWrite, messageRead, messageWrite;
  if (!CreatePipe(outRead.out(), outWrite.out(), &inherited, 0) ||
      !CreatePipe(messageRead.out(), messageWrite.out(), &inherited, 0)) {
    throw ToolError("cannot create a pipe for a child process");
  }
  SetHandleInformation(outRead.get(), HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(messageRead.get(), HANDLE_FLAG_INHERIT, 0);
  Handle nothing(CreateFileA("NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited,
                             OPEN_EXISTING, 0, nullptr));

  const std::string self = ToolExecutable();
  if (self.empty()) throw ToolError("cannot find the tool's own executable");
  std::string command = Quoted(self);
  const auto channel = reinterpret_cast<std::uintptr_t>(messageWrite.get());
  for (const std::string& argument : arguments(std::to_string(channel))) {
    command.append(" ").append(Quoted(argument));
  }
  // Only these handles are inherited, whatever else of the tool's is inheritable.
  HANDLE passed[] = {nothing.get(), outWrite.get(), messageWrite.get()};
  SIZE_T listSize = 0;
  InitializeProcThreadAttributeList(nullptr, 1, 0, &listSize);
  std::vector<char> listMemory(listSize);
  auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(listMemory.data());
  if (!InitializeProcThreadAttributeList(list, 1, 0, &listSize) ||
      !UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, passed, sizeof passed,
                                 nullptr, nullptr)) {
    throw ToolError("cannot limit the handles of a child process");
  }
  STARTUPINFOEXA startup = {};
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = nothing.get();
  startup.StartupInfo.hStdOutput = outWrite.get();
  startup.StartupInfo.hStdError = outWrite.get();
  startup.lpAttributeList = list;
  PROCESS_INFORMATION process = {};
  const BOOL started =
      CreateProcessA(self.c_str(), command.data(), nullptr, nullptr, TRUE,
                     CREATE_SUSPENDED | CREATE_NO_WINDOW | EXTENDED_STARTUPINFO_PRESENT, nullptr,
                     nullptr, &startup.StartupInfo, &process);
  DeleteProcThreadAttributeList(list);
  if (!started) throw ToolError("cannot start a child process of " + self);
  Handle processHandle(process.hProcess), thread(process.hThread);
  // Everything the child starts stays in its job, and goes when the job is closed: when the child
  // is done, and when this process ends in any way.
  Handle job(CreateJobObjectA(nullptr, nullptr));
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION jobLimits = {};
  jobLimits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  if (limits.maxMemory > 0) {
    jobLimits.BasicLimitInformation.LimitFlags |= JOB_OBJECT_LIMIT_PROCESS_MEMORY;
    const std::uint64_t most = static_cast<SIZE_T>(-1);
    jobLimits.ProcessMemoryLimit =
        static_cast<SIZE_T>(limits.maxMemory < most ? limits.maxMemory : most);
  }
  if (job.get() == nullptr ||
      !SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &jobLimits,
                               sizeof jobLimits) ||
      !AssignProcessToJobObject(job.get(), processHandle.get())) {
    TerminateProcess(processHandle.get(), 1);
    throw ToolError("cannot hold a child process in a job object");
  }
  ResumeThread(thread.get());
  outWrite.Close();
  messageWrite.Close();
  nothing.Close();

  ChildEnd end;
  std::thread outputReader([&] {
    ReadAll(outRead.get(), [&](const char* d, std::size_t n) { KeepOutput(end, d, n); });
  });
  // A child past the caps is ended at once; the rest of its messages are left unread.
  std::atomic<bool> flooded{false};
  std::thread messageReader([&] {
    std::size_t lines = 0;
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(messageRead.get(), buffer, sizeof buffer, &got, nullptr) && got > 0) {
      if (!KeepMessages(end, lines, limits, buffer, got)) {
        flooded = true;
        TerminateJobObject(job.get(), 1);
        return;
      }
    }
  });
  const DWORD limit = static_cast<DWORD>(timeoutSeconds) * 1000;
  const bool timedOut = WaitForSingleObject(processHandle.get(), limit) == WAIT_TIMEOUT;
  // Whatever the child left running goes with it, so that the pipes close.
  TerminateJobObject(job.get(), 1);
  WaitForSingleObject(processHandle.get(), INFINITE);
  outputReader.join();
  messageReader.join();
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION used = {};
  if (QueryInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &used, sizeof used,
                                nullptr)) {
    end.peakMemory = used.PeakProcessMemoryUsed;
  }
  DWORD code = 0;
  GetExitCodeProcess(processHandle.get(), &code);
  if (flooded) {
    end.kind = ChildEndKind::kFlooded;
  } else if (timedOut) {
    end.kind = ChildEndKind::kTimedOut;
  } else {
    end.kind = code >= 0xC0000000u ? ChildEndKind::kException : ChildEndKind::kExited;
    end.code = code;
  }
  return end;
}

MessageChannel::MessageChannel(const std::string& name) : handle_(0) {
  try {
    handle_ = static_cast<std::uintptr_t>(std::stoull(name));
  } catch (const std::exception&) {
    throw ToolError("bad message channel '" + name + "'");
  }
}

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

LONG WINAPI EndWithTheException(EXCEPTION_POINTERS* exception) {
  TerminateProcess(GetCurrentProcess(), exception->ExceptionRecord->ExceptionCode);
  return EXCEPTION_EXECUTE_HANDLER;
}

}  // namespace

void PrepareChild() {
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
  SetUnhandledExceptionFilter(&EndWithTheException);
}

#else

namespace {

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
      if (static_cast<std::size_t>(got) < sizeof buffer) return true;
    } else if (got < 0 && errno == EINTR) {
      continue;
    } else {
      return got < 0 && errno == EAGAIN;
    }
  }
}

// True once `pid` has ended; the process is left to be reaped.
bool Ended(pid_t pid) {
  siginfo_t info{};
  return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
         info.si_pid == pid;
}

// ---- the process tree, found by ancestry ----
// Everything here is async-signal-safe: it also runs in the handler of an ending signal.

struct ProcessState {
  pid_t parent = 0;
  char state = '?';         // R, S, D, T, t, Z, X...
  unsigned long flags = 0;  // the kernel's flags for the task
};

constexpr unsigned long kProcessExiting = 0x4;  // PF_EXITING: the process has begun to end

// "/proc/PID/stat" read and parsed without allocating; false when the process is gone.
bool ReadState(pid_t pid, ProcessState* out) {
  char path[32] = "/proc/";
  char digits[16];
  int count = 0;
  for (unsigned long left = static_cast<unsigned long>(pid); left > 0 || count == 0; left /= 10) {
    digits[count++] = static_cast<char>('0' + left % 10);
  }
  int at = 6;
  while (count > 0) path[at++] = digits[--count];
  for (const char c : {'/', 's', 't', 'a', 't', '\0'}) path[at++] = c;
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char text[512];
  const ssize_t got = read(fd, text, sizeof text - 1);
  close(fd);
  if (got <= 0) return false;
  text[got] = '\0';
  // "pid (name) state parent group session tty tty-group flags ...": the name may hold anything,
  // so the fields are read after its last ')'.
  const char* field = nullptr;
  for (const char* c = text; *c != '\0'; ++c) {
    if (*c == ')') field = c;
  }
  if (field == nullptr || field[1] != ' ' || field[2] == '\0') return false;
  out->state = field[2];
  field += 3;
  unsigned long values[7] = {};  // parent, group, session, tty, tty group, flags
  for (unsigned long& value : values) {
    while (*field == ' ') ++field;
    const bool negative = *field == '-';
    if (negative) ++field;
    for (; *field >= '0' && *field <= '9'; ++field) value = value * 10 + (*field - '0');
    if (negative) value = 0;
  }
  out->parent = static_cast<pid_t>(values[0]);
  out->flags = values[5];
  return true;
}

struct TreeEntry {
  pid_t pid;
  pid_t parent;
  bool alive;
  bool ours;
};

// Room for every process of a busy machine; used with the ending signals held or in their handler.
constexpr std::size_t kMostProcesses = 1 << 16;
TreeEntry gTree[kMostProcesses];

// Sends SIGKILL to every living process whose ancestry leads to this one, as it stands now;
// answers how many there were.
std::size_t KillDescendantsOnce() {
  const int folder = open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) return 0;
  std::size_t count = 0;
  char buffer[8192];
  for (ssize_t got; (got = getdents64(folder, buffer, sizeof buffer)) > 0;) {
    for (ssize_t at = 0; at < got;) {
      const auto* entry = reinterpret_cast<const dirent64*>(buffer + at);
      at += entry->d_reclen;
      pid_t pid = 0;
      const char* name = entry->d_name;
      for (; *name >= '0' && *name <= '9'; ++name) pid = pid * 10 + (*name - '0');
      ProcessState state;
      if (*name != '\0' || pid <= 0 || count == kMostProcesses || !ReadState(pid, &state)) continue;
      gTree[count++] = {pid, state.parent, state.state != 'Z' && state.state != 'X', false};
    }
  }
  close(folder);
  // Marked from this process downwards, one generation a pass.
  const pid_t self = getpid();
  for (bool marked = true; marked;) {
    marked = false;
    for (std::size_t i = 0; i < count; ++i) {
      TreeEntry& entry = gTree[i];
      if (entry.ours || entry.pid == self) continue;
      if (entry.parent == self) {
        entry.ours = marked = true;
        continue;
      }
      for (std::size_t j = 0; j < count; ++j) {
        if (gTree[j].pid == entry.parent && gTree[j].ours) {
          entry.ours = marked = true;
          break;
        }
      }
    }
  }
  std::size_t killed = 0;
  for (std::size_t i = 0; i < count; ++i) {
    if (gTree[i].ours && gTree[i].alive) {
      kill(gTree[i].pid, SIGKILL);
      ++killed;
    }
  }
  return killed;
}

// Kills every descendant of this process until none is left running (those killed remain to be
// reaped). Gives up after about two seconds on a process that will not die (one stuck in the
// kernel), rather than hang.
void KillDescendants() {
  for (int round = 0; round < 2000 && KillDescendantsOnce() > 0; ++round) {
    const timespec pause = {0, 1000 * 1000};
    nanosleep(&pause, nullptr);
  }
}

// The signals that end this process by default and that a user or a system sends to end it.
constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM};
struct sigaction gPrevious[std::size(kEndingSignals)];

void OnEndingSignal(int number) {
  const int saved = errno;
  KillDescendants();
  // The disposition the tool had before, so that the signal now ends it as it would have.
  for (std::size_t i = 0; i < std::size(kEndingSignals); ++i) {
    if (kEndingSignals[i] == number) sigaction(number, &gPrevious[i], nullptr);
  }
  errno = saved;
  raise(number);
}

// While a child runs: the ending signals end its tree first. A signal the tool was started with
// ignored (nohup, a background job) stays ignored. The ending signals are held while the tree is
// walked outside the handler, which shares its table.
class TreeGuard {
 public:
  TreeGuard() {
    static const bool reaper = [] {
      // Orphaned descendants come to this process instead of the system's reaper, so that they
      // can still be found; where that cannot be set, ancestry still finds all but those.
      prctl(PR_SET_CHILD_SUBREAPER, 1);
      return true;
    }();
    static_cast<void>(reaper);
    struct sigaction action {};
    action.sa_handler = &OnEndingSignal;
    sigemptyset(&action.sa_mask);
    for (const int number : kEndingSignals) sigaddset(&action.sa_mask, number);
    for (std::size_t i = 0; i < std::size(kEndingSignals); ++i) {
      installed_[i] = sigaction(kEndingSignals[i], nullptr, &gPrevious[i]) == 0 &&
                      gPrevious[i].sa_handler != SIG_IGN &&
                      sigaction(kEndingSignals[i], &action, nullptr) == 0;
    }
  }
  TreeGuard(const TreeGuard&) = delete;
  TreeGuard& operator=(const TreeGuard&) = delete;
  ~TreeGuard() {
    for (std::size_t i = 0; i < std::size(kEndingSignals); ++i) {
      if (installed_[i]) sigaction(kEndingSignals[i], &gPrevious[i], nullptr);
    }
  }

  // Kills the tree now, with the ending signals held.
  static void KillTree() {
    sigset_t held, previous;
    sigemptyset(&held);
    for (const int number : kEndingSignals) sigaddset(&held, number);
    pthread_sigmask(SIG_BLOCK, &held, &previous);
    KillDescendants();
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  }

 private:
  bool installed_[std::size(kEndingSignals)] = {};
};

}  // namespace

// The child's channel is always this descriptor.
constexpr int kChannelFd = 3;

namespace {

using Reader = std::function<void(const char*, std::size_t)>;

// Starts this tool's executable with `arguments` in a child process: standard input from the null
// device, standard output and error into `outWrite`, the channel `messageWrite` as kChannelFd and
// no other descriptor, in a session of its own with the ending signals at their defaults. Answers
// its process id; throws ToolError when it cannot start.
pid_t SpawnChild(const std::vector<std::string>& arguments, int outWrite, int messageWrite) {
  std::vector<std::string> all = {"norvhost"};
  all.insert(all.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& argument : all) argv.push_back(argument.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, outWrite, 1);
  posix_spawn_file_actions_adddup2(&actions, outWrite, 2);
  posix_spawn_file_actions_adddup2(&actions, messageWrite, kChannelFd);
  // Whatever else the tool was given (a user's open descriptors) stays out of the child.
  posix_spawn_file_actions_addclosefrom_np(&actions, kChannelFd + 1);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // A session of its own: no controlling terminal, and no signal the user's terminal sends.
  posix_spawnattr_setflags(&attributes,
                           POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  sigset_t signals;
  sigemptyset(&signals);
  posix_spawnattr_setsigmask(&attributes, &signals);
  sigaddset(&signals, SIGPIPE);
  for (const int number : kEndingSignals) sigaddset(&signals, number);
  posix_spawnattr_setsigdefault(&attributes, &signals);
  std::string program = ToolExecutable();
  if (program.empty()) program = "/proc/self/exe";
  pid_t pid = 0;
  const int spawned =
      posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (spawned != 0) throw ToolError("cannot start a child process of the tool");
  return pid;
}

// Until the child `pid` ends: its output and messages are read as they come, and the deadline and
// the caps are watched (`end.kind` becomes kTimedOut or kStopped at the deadline, kFlooded past the
// caps, as `keepMessage` sets it). Answers whether the child ended. Something it started may hold
// the pipes past its end; that goes with the tree afterwards.
bool WatchChild(pid_t pid, Clock::time_point deadline, int outRead, int messageRead,
                const Reader& keepOutput, const Reader& keepMessage, ChildEnd& end) {
  // Readable the moment the child ends, so that its tree goes at once; where the system has no
  // such descriptor, the child is looked at now and then instead.
  const Fd ending(pidfd_open(pid, 0));
  bool outOpen = true, messagesOpen = true;
  while (end.kind != ChildEndKind::kFlooded) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) {
      ProcessState state;
      const bool stopped = ReadState(pid, &state) && (state.state == 'T' || state.state == 't');
      end.kind = stopped ? ChildEndKind::kStopped : ChildEndKind::kTimedOut;
      return false;
    }
    pollfd fds[3] = {{outOpen ? outRead : -1, POLLIN, 0},
                     {messagesOpen ? messageRead : -1, POLLIN, 0},
                     {ending.get(), POLLIN, 0}};
    // Without the descriptor: once the pipes are closed the child is about to end, before that it
    // may have ended with something it started holding them.
    const long long wake = ending.get() >= 0 ? left : outOpen || messagesOpen ? 100 : 1;
    poll(fds, 3, static_cast<int>(left < wake ? left : wake));
    if (outOpen && fds[0].revents != 0) outOpen = Drain(outRead, keepOutput);
    if (messagesOpen && fds[1].revents != 0) {
      messagesOpen = Drain(messageRead, keepMessage);
      // A channel closed by a child that is not ending was closed on purpose.
      ProcessState state;
      if (!messagesOpen && ReadState(pid, &state) && (state.flags & kProcessExiting) == 0 &&
          state.state != 'Z' && state.state != 'X') {
        end.channelClosedEarly = true;
      }
    }
    if (Ended(pid)) return true;
  }
  return false;
}

}  // namespace

ChildEnd RunChild(
    const std::function<std::vector<std::string>(const std::string& channel)>& arguments,
    int timeoutSeconds, const ChildLimits& limits) {
  Fd outRead, outWrite, messageRead, messageWrite;
  MakePipe(outRead, outWrite);
  MakePipe(messageRead, messageWrite);
  fcntl(outRead.get(), F_SETFL, O_NONBLOCK);
  fcntl(messageRead.get(), F_SETFL, O_NONBLOCK);
  const TreeGuard guard;
  const pid_t pid =
      SpawnChild(arguments(std::to_string(kChannelFd)), outWrite.get(), messageWrite.get());
  outWrite.Close();
  messageWrite.Close();

  ChildEnd end;
  std::size_t lines = 0;
  const Reader keepOutput = [&](const char* d, std::size_t n) { KeepOutput(end, d, n); };
  // A child past the caps is ended at once; the rest of its messages are left unread.
  const Reader keepMessage = [&](const char* d, std::size_t n) {
    if (end.kind != ChildEndKind::kFlooded && !KeepMessages(end, lines, limits, d, n)) {
      end.kind = ChildEndKind::kFlooded;
    }
  };
  const bool ended = WatchChild(pid, Clock::now() + std::chrono::seconds(timeoutSeconds),
                                outRead.get(), messageRead.get(), keepOutput, keepMessage, end);
  TreeGuard::KillTree();
  int status = 0;
  rusage usage{};
  while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
  }
  // The rest of the tree, killed above, is reaped.
  while (waitpid(-1, nullptr, WNOHANG) > 0) {
  }
  // Every writer is gone: what is left in the pipes is read to their end.
  Drain(outRead.get(), keepOutput);
  Drain(messageRead.get(), keepMessage);
  end.peakMemory =
      static_cast<std::uint64_t>(usage.ru_maxrss) * 1024;  // the peak resident set, in KiB
  if (ended && end.kind != ChildEndKind::kFlooded) {
    end.kind = WIFSIGNALED(status) ? ChildEndKind::kSignalled : ChildEndKind::kExited;
    end.code =
        static_cast<std::uint32_t>(WIFSIGNALED(status) ? WTERMSIG(status) : WEXITSTATUS(status));
  }
  return end;
}

void PrepareChild() {
#if defined(__linux__)
  prctl(PR_SET_PDEATHSIG, SIGKILL);
#endif
}

MessageChannel::MessageChannel(const std::string& name) : handle_(0) {
  if (name != std::to_string(kChannelFd) || fcntl(kChannelFd, F_GETFD) < 0) {
    throw ToolError("bad message channel '" + name + "'");
  }
  handle_ = kChannelFd;
}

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
