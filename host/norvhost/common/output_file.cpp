#include "host/norvhost/common/output_file.h"

#include <norv/abi.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#if NORV_WINDOWS
#include "host/windows_platform.h"
#else
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#endif

#include "host/norvhost/common/splitmix64.h"
#include "host/norvhost/common/tool_error.h"

namespace norv::tool {

namespace fs = std::filesystem;

namespace {

constexpr std::intptr_t kNoHandle = -1;
// Writes go to the system in pieces of this size: one call per piece, not per line of a table.
constexpr std::size_t kBufferSize = 64 * 1024;
// Tries at a free temporary name before the folder is taken to refuse new files.
constexpr int kAttempts = 64;

[[noreturn]] void Refuse(const std::string& path, const std::string& reason) {
  throw ToolError("cannot write " + path + ": " + reason);
}

// ---- the temporary files that a signal removes ----
//
// The handler may run at any moment on any thread, so the registry is a fixed array of paths
// guarded by lock-free atomic states: a slot is armed only once its path is complete, and the
// handler takes a slot for good before it reads the path, so a path is never read while it is
// being written.
constexpr int kSlots = 8;
constexpr std::size_t kLongestPath = 4096;
enum SlotState : int { kFree, kFilling, kArmed, kRemoving };
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler needs lock-free atomics");

struct Slot {
  std::atomic<int> state{kFree};
  char path[kLongestPath];
};
Slot registered[kSlots];

bool RemoveFile(const char* path);  // async-signal-safe

// Removes every registered temporary file: the process is ending on a signal.
void RemoveRegistered() {
  for (Slot& slot : registered) {
    int armed = kArmed;
    if (slot.state.compare_exchange_strong(armed, kRemoving)) RemoveFile(slot.path);
  }
}

// Answers the slot, or -1 when the path is too long or every slot is taken.
int Register(const std::string& path) {
  if (path.size() >= kLongestPath) return -1;
  for (int i = 0; i < kSlots; ++i) {
    int free = kFree;
    if (registered[i].state.compare_exchange_strong(free, kFilling)) {
      std::memcpy(registered[i].path, path.c_str(), path.size() + 1);
      registered[i].state.store(kArmed);
      return i;
    }
  }
  return -1;
}

void Unregister(int slot) {
  int armed = kArmed;
  registered[slot].state.compare_exchange_strong(armed, kFree);
}

// ---- the system's side ----

// What an output path names: nothing yet or a regular file, to be created or replaced in `folder`
// as `target`; or a stream, open in `stream` to be written in place.
struct Existing {
  enum Kind { kNone, kRegular, kStream } kind = kNone;
  std::intptr_t stream = kNoHandle;
  std::string target;  // absolute, every link followed
  bool standardOutput = false;
  unsigned permissions = 0;  // kRegular: the mode, owner and group the new file keeps
  long owner = -1, group = -1;
};

#if NORV_WINDOWS

int LastError() { return static_cast<int>(GetLastError()); }

std::string ErrorText(int error) {
  const std::string reason = devhost::SystemErrorText(static_cast<DWORD>(error));
  return reason.empty() ? "Windows error " + std::to_string(error) : reason;
}

bool AlreadyExists(int error) {
  return error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS;
}

std::uint64_t ProcessId() { return GetCurrentProcessId(); }

HANDLE AsHandle(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

BOOL WINAPI OnConsoleEvent(DWORD) {
  RemoveRegistered();
  return FALSE;  // the next handler, the system's, ends the process
}

void InstallHandlers() {
  static const bool installed = SetConsoleCtrlHandler(&OnConsoleEvent, TRUE) != 0;
  static_cast<void>(installed);
}

// The console handler runs on a thread of its own, which nothing can hold back.
class SignalsHeld {
 public:
  SignalsHeld() {}  // user-provided: a variable of this type is never "unused"
};

bool RemoveFile(const char* path) { return DeleteFileA(path) != 0; }

// Windows has no anonymous files: the caller falls back to a named one.
std::intptr_t CreateAnonymous(const std::string&, int* error) {
  *error = 0;
  return kNoHandle;
}

bool LinkAs(std::intptr_t, const std::string&, int* error) {
  *error = ERROR_NOT_SUPPORTED;
  return false;
}

// The file is shared for deletion, so that the console handler can remove it while it is open.
std::intptr_t CreateExclusive(const std::string& path, int* error) {
  const HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                                  nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    *error = LastError();
    return kNoHandle;
  }
  return reinterpret_cast<std::intptr_t>(file);
}

bool WriteAll(std::intptr_t handle, const char* data, std::size_t size, int* error) {
  while (size > 0) {
    const DWORD piece = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
    DWORD written = 0;
    if (!WriteFile(AsHandle(handle), data, piece, &written, nullptr)) {
      *error = LastError();
      return false;
    }
    data += written;
    size -= written;
  }
  return true;
}

bool Sync(std::intptr_t handle, int* error) {
  if (FlushFileBuffers(AsHandle(handle))) return true;
  *error = LastError();
  return false;
}

bool CloseFile(std::intptr_t handle, int* error) {
  if (CloseHandle(AsHandle(handle))) return true;
  *error = LastError();
  return false;
}

bool RenameOver(const std::string& from, const std::string& to, int* error) {
  if (MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return true;
  }
  *error = LastError();
  return false;
}

// MOVEFILE_WRITE_THROUGH has put the rename on the disk.
void SyncFolder(const std::string&) {}

bool KeepOwnerAndMode(std::intptr_t, const Existing&, int*) { return true; }

// A copy of the process's standard output handle, which the output closes as its own.
Existing StandardOutput(const std::string& path) {
  const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  HANDLE copy = nullptr;
  if (out == nullptr || out == INVALID_HANDLE_VALUE) Refuse(path, "standard output is closed");
  if (!DuplicateHandle(GetCurrentProcess(), out, GetCurrentProcess(), &copy, 0, FALSE,
                       DUPLICATE_SAME_ACCESS)) {
    Refuse(path, ErrorText(LastError()));
  }
  Existing existing;
  existing.kind = Existing::kStream;
  existing.stream = reinterpret_cast<std::intptr_t>(copy);
  existing.standardOutput = true;
  return existing;
}

// The file a path names, absolute, so that no later change of the working folder moves it; a
// symbolic link is followed to the file it names.
std::string TargetOf(const std::string& path) {
  std::error_code error;
  fs::path target = fs::absolute(path, error);
  if (error) Refuse(path, error.message());
  if (fs::is_symlink(target, error)) {
    const fs::path resolved = fs::weakly_canonical(target, error);
    if (!error) target = resolved;
  }
  return target.string();
}

Existing Inspect(const std::string& path) {
  if (path == "-") return StandardOutput(path);
  Existing existing;
  existing.target = TargetOf(path);
  const HANDLE file = CreateFileA(existing.target.c_str(), GENERIC_WRITE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const int error = LastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return existing;
    const DWORD attributes = GetFileAttributesA(existing.target.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      Refuse(path, "Is a directory");
    }
    Refuse(path, ErrorText(error));
  }
  const DWORD type = GetFileType(file);
  if (type == FILE_TYPE_CHAR || type == FILE_TYPE_PIPE) {
    existing.kind = Existing::kStream;
    existing.stream = reinterpret_cast<std::intptr_t>(file);
    return existing;
  }
  CloseHandle(file);
  if (type != FILE_TYPE_DISK) Refuse(path, "not a regular file, a character device or a pipe");
  existing.kind = Existing::kRegular;
  return existing;
}

// Two paths name one target: both standard output, or the same file when both exist (also through
// another spelling, a symbolic or a hard link), else the same normalised absolute path.
bool SameTarget(const std::string& a, bool aIsOutput, const std::string& b, bool bIsOutput) {
  const bool aOut = aIsOutput && a == "-", bOut = bIsOutput && b == "-";
  if (aOut || bOut) return aOut && bOut;
  std::error_code error;
  if (fs::exists(a, error) && fs::exists(b, error)) return fs::equivalent(a, b, error);
  const auto normal = [](const std::string& path) {
    std::error_code ignored;
    return fs::weakly_canonical(fs::absolute(path, ignored), ignored).lexically_normal();
  };
  return normal(a) == normal(b);
}

#else

// Signals that end the process: the handler removes the temporary files, then lets the signal end
// the process as it would have.
constexpr int kEndingSignals[] = {
    SIGINT,    SIGTERM, SIGHUP,  SIGQUIT,   SIGPIPE, SIGUSR1,
    SIGUSR2,   SIGALRM, SIGXCPU, SIGVTALRM, SIGPROF,
#ifdef SIGPOLL
    SIGPOLL,
#endif
#ifdef SIGPWR
    SIGPWR,
#endif
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
};
// Signals of a fault, such as a crash of a server loaded in the process.
constexpr int kFaultSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGSYS};

// What each signal did before the tool's handler: a handler of someone else's (a sanitizer's) is
// called after the temporary files are gone.
struct sigaction previousActions[NSIG];

// Standard streams the tool was started without (ReserveStandardStreams).
bool closedAtStart[3];

std::string ErrorText(int error) { return std::strerror(error); }

bool AlreadyExists(int error) { return error == EEXIST; }

std::uint64_t ProcessId() { return static_cast<std::uint64_t>(getpid()); }

void OnFatalSignal(int number, siginfo_t* info, void* context) {
  const int saved = errno;
  RemoveRegistered();
  errno = saved;
  const struct sigaction& previous = previousActions[number];
  if ((previous.sa_flags & SA_SIGINFO) != 0) {
    previous.sa_sigaction(number, info, context);
  } else if (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN) {
    previous.sa_handler(number);
  }
  // The signal is held while this runs: once this returns, it ends the process with the system's
  // own action and status, as it would have without the tool's handler. A fault that the
  // instruction raises again ends it as well.
  signal(number, SIG_DFL);
  raise(number);
}

// A stack of its own for the handler, so that a fault from a stack overflow still runs it; a
// stack set up before (a sanitizer's) is kept.
void UseAlternateStack() {
  alignas(16) static char memory[64 * 1024];
  stack_t current{};
  if (sigaltstack(nullptr, &current) != 0 || (current.ss_flags & SS_DISABLE) == 0) return;
  stack_t stack{};
  stack.ss_sp = memory;
  stack.ss_size = sizeof memory;
  sigaltstack(&stack, nullptr);
}

void InstallHandlers() {
  static const bool installed = [] {
    UseAlternateStack();
    struct sigaction action {};
    action.sa_sigaction = &OnFatalSignal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (const int number : kEndingSignals) sigaddset(&action.sa_mask, number);
    const auto install = [&action](int number) {
      // A signal the tool was started with ignored (nohup, a background job) stays ignored.
      if (sigaction(number, nullptr, &previousActions[number]) == 0 &&
          previousActions[number].sa_handler != SIG_IGN) {
        sigaction(number, &action, nullptr);
      }
    };
    for (const int number : kEndingSignals) install(number);
    for (const int number : kFaultSignals) install(number);
    // Past a file-size limit a write then fails with EFBIG, which is reported and cleaned up as
    // any failed write is, rather than SIGXFSZ ending the process with its temporary file left.
    signal(SIGXFSZ, SIG_IGN);
    return true;
  }();
  static_cast<void>(installed);
}

// Holds the ending signals back on the calling thread while a temporary file and its registration
// change together: a signal then finds both or neither.
class SignalsHeld {
 public:
  SignalsHeld() {
    sigset_t set;
    sigemptyset(&set);
    for (const int number : kEndingSignals) sigaddset(&set, number);
    pthread_sigmask(SIG_BLOCK, &set, &previous_);
  }
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;
  ~SignalsHeld() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }

 private:
  sigset_t previous_;
};

bool RemoveFile(const char* path) { return unlink(path) == 0; }

// The name by which the system links an open descriptor's file.
std::string DescriptorPath(std::intptr_t handle) {
  return "/proc/self/fd/" + std::to_string(handle);
}

// An unnamed file in `folder`, which no signal can leave behind: it exists only while it is open,
// until LinkAs() names it. Answers kNoHandle with *error 0 where the file system (or a system
// without /proc to name it through) has no such files.
std::intptr_t CreateAnonymous(const std::string& folder, int* error) {
  const int file = open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
  if (file < 0) {
    *error = errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL ? 0 : errno;
    return kNoHandle;
  }
  if (access(DescriptorPath(file).c_str(), F_OK) != 0) {
    close(file);
    *error = 0;
    return kNoHandle;
  }
  return file;
}

// Gives an anonymous file the name `path`, which must be free.
bool LinkAs(std::intptr_t handle, const std::string& path, int* error) {
  if (linkat(AT_FDCWD, DescriptorPath(handle).c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) ==
      0) {
    return true;
  }
  *error = errno;
  return false;
}

// Mode 0666 less the umask: the mode any new file of the user gets.
std::intptr_t CreateExclusive(const std::string& path, int* error) {
  const int file = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (file < 0) *error = errno;
  return file < 0 ? kNoHandle : file;
}

// A descriptor that the caller left non-blocking (a terminal or pipe shared with other programs)
// is waited on rather than failed when it is full.
bool WriteAll(std::intptr_t handle, const char* data, std::size_t size, int* error) {
  const int file = static_cast<int>(handle);
  while (size > 0) {
    const ssize_t written = write(file, data, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        pollfd ready = {file, POLLOUT, 0};
        if (poll(&ready, 1, -1) >= 0 || errno == EINTR) continue;
      }
      *error = errno;
      return false;
    }
    data += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

bool Sync(std::intptr_t handle, int* error) {
  if (fsync(static_cast<int>(handle)) == 0) return true;
  *error = errno;
  return false;
}

bool CloseFile(std::intptr_t handle, int* error) {
  if (close(static_cast<int>(handle)) == 0) return true;
  *error = errno;
  return false;
}

bool RenameOver(const std::string& from, const std::string& to, int* error) {
  if (std::rename(from.c_str(), to.c_str()) == 0) return true;
  *error = errno;
  return false;
}

// Puts the rename itself on the disk. The file is already complete under one name or the other,
// so a folder that cannot be synchronised (some file systems refuse) is no failure of the write.
void SyncFolder(const std::string& folder) {
  const int file = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (file < 0) return;
  fsync(file);
  close(file);
}

// The new file takes the replaced one's owner and group where the tool may give them (as root;
// a user may keep a group they belong to), else stays the caller's as any file they write; then
// its mode, which a change of owner would have cleared of set-user-ID.
bool KeepOwnerAndMode(std::intptr_t handle, const Existing& existing, int* error) {
  const int file = static_cast<int>(handle);
  const auto owner = static_cast<uid_t>(existing.owner);
  const auto group = static_cast<gid_t>(existing.group);
  static_cast<void>(fchown(file, owner, group) == 0 ||
                    fchown(file, static_cast<uid_t>(-1), group) == 0);
  if (fchmod(file, static_cast<mode_t>(existing.permissions)) == 0) return true;
  *error = errno;
  return false;
}

// What a path resolves to, every symbolic link followed (also one whose target does not exist).
struct Resolved {
  enum Kind { kMissing, kFile, kDescriptor } kind = kMissing;
  std::string folder;     // the real path of the folder the file is in
  std::string file;       // that folder and the file's name
  struct stat status {};  // kFile: what lstat says
  int descriptor = -1;    // kDescriptor: the tool's own descriptor; -1 for another process's
};

// Whether `folder` is /proc/PID/fd or /proc/PID/task/TID/fd, where /dev/fd, /dev/stdout and
// /proc/self/fd lead: its entries are a process's descriptors, not files to replace. `own` tells
// whether they are this process's.
bool DescriptorFolder(const std::string& folder, bool* own) {
  const auto digits = [](std::string_view text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
  };
  std::string_view rest(folder);
  if (!rest.starts_with("/proc/") || !rest.ends_with("/fd")) return false;
  rest = rest.substr(6, rest.size() - 9);  // PID or PID/task/TID
  const std::string_view process = rest.substr(0, rest.find('/'));
  if (!digits(process)) return false;
  rest.remove_prefix(process.size());
  if (!rest.empty() && !(rest.starts_with("/task/") && digits(rest.substr(6)))) return false;
  *own = process == std::to_string(getpid());
  return true;
}

Resolved Resolve(const std::string& path) {
  Resolved resolved;
  if (path == "-") {
    resolved.kind = Resolved::kDescriptor;
    resolved.descriptor = 1;
    return resolved;
  }
  std::error_code error;
  fs::path at = fs::absolute(path, error);
  if (error) Refuse(path, error.message());
  constexpr int kMostLinks = 40;  // as many as the system's own path lookup follows
  for (int links = 0; links <= kMostLinks; ++links) {
    const std::string name = at.filename().string();
    if (name.empty() || name == "." || name == "..") {
      struct stat status {};
      const int reason = stat(at.c_str(), &status) != 0 ? errno
                         : S_ISDIR(status.st_mode)      ? EISDIR
                                                        : ENOTDIR;
      Refuse(path, std::strerror(reason));
    }
    char real[PATH_MAX];
    if (realpath(at.parent_path().c_str(), real) == nullptr) Refuse(path, std::strerror(errno));
    resolved.folder = real;
    resolved.file = (fs::path(real) / name).string();
    bool own = false;
    if (DescriptorFolder(resolved.folder, &own)) {
      resolved.kind = Resolved::kDescriptor;
      if (!own) return resolved;
      const auto [end, problem] =
          std::from_chars(name.data(), name.data() + name.size(), resolved.descriptor);
      if (problem != std::errc() || end != name.data() + name.size() || resolved.descriptor < 0) {
        Refuse(path, std::strerror(ENOENT));
      }
      return resolved;
    }
    if (lstat(resolved.file.c_str(), &resolved.status) != 0) {
      if (errno == ENOENT) return resolved;
      Refuse(path, std::strerror(errno));
    }
    if (!S_ISLNK(resolved.status.st_mode)) {
      resolved.kind = Resolved::kFile;
      return resolved;
    }
    const fs::path link = fs::read_symlink(resolved.file, error);
    if (error) Refuse(path, error.message());
    at = fs::path(real) / link;  // an absolute link replaces the folder
  }
  Refuse(path, std::strerror(ELOOP));
}

// Whether an open descriptor is the file or pipe standard output is.
bool IsStandardOutputFile(int file) {
  struct stat a {
  }, b{};
  return !closedAtStart[1] && fstat(file, &a) == 0 && fstat(1, &b) == 0 && a.st_dev == b.st_dev &&
         a.st_ino == b.st_ino;
}

// A copy of one of the tool's own descriptors: written through it, the output goes where that
// descriptor goes, at its offset and with its flags (a file opened with `>>` is appended to).
int CopyDescriptor(int descriptor, const std::string& path) {
  if (descriptor < 3 && closedAtStart[descriptor]) Refuse(path, std::strerror(EBADF));
  const int flags = fcntl(descriptor, F_GETFL);
  if (flags < 0) Refuse(path, std::strerror(errno));
  if ((flags & O_ACCMODE) == O_RDONLY) Refuse(path, "open for reading only");
  const int file = fcntl(descriptor, F_DUPFD_CLOEXEC, 3);
  if (file < 0) Refuse(path, std::strerror(errno));
  return file;
}

int ConnectSocket(const std::string& socketPath, const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (socketPath.size() >= sizeof address.sun_path) Refuse(path, std::strerror(ENAMETOOLONG));
  std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
  const int file = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (file < 0) Refuse(path, std::strerror(errno));
  if (connect(file, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    const int error = errno;
    close(file);
    Refuse(path, std::strerror(error));
  }
  return file;
}

// Opens a device, a FIFO or another process's descriptor in place, never truncating or creating
// it (another process's file is appended to). O_NONBLOCK makes a FIFO with no reader an error at
// once rather than a wait for ever; the descriptor then blocks as usual.
int OpenInPlace(const std::string& file, bool append, const std::string& path) {
  const int opened =
      open(file.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | (append ? O_APPEND : 0));
  if (opened < 0) {
    if (errno == ENXIO) Refuse(path, "no process reads from the pipe");
    Refuse(path, std::strerror(errno));
  }
  const int flags = fcntl(opened, F_GETFL);
  if (flags < 0 || fcntl(opened, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    const int error = errno;
    close(opened);
    Refuse(path, std::strerror(error));
  }
  return opened;
}

Existing Inspect(const std::string& path) {
  const Resolved resolved = Resolve(path);
  Existing existing;
  existing.target = resolved.file;
  if (resolved.kind == Resolved::kMissing) return existing;
  int file = -1;
  const mode_t mode = resolved.status.st_mode;
  if (resolved.kind == Resolved::kDescriptor) {
    file = resolved.descriptor >= 0 ? CopyDescriptor(resolved.descriptor, path)
                                    : OpenInPlace(resolved.file, true, path);
  } else if (S_ISREG(mode)) {
    // Opening it for writing (never truncating) shows that it may be written.
    close(OpenInPlace(resolved.file, false, path));
    existing.kind = Existing::kRegular;
    existing.permissions = static_cast<unsigned>(mode & 07777);
    existing.owner = static_cast<long>(resolved.status.st_uid);
    existing.group = static_cast<long>(resolved.status.st_gid);
    return existing;
  } else if (S_ISDIR(mode)) {
    Refuse(path, std::strerror(EISDIR));
  } else if (S_ISSOCK(mode)) {
    file = ConnectSocket(resolved.file, path);
  } else if (S_ISCHR(mode) || S_ISFIFO(mode)) {
    file = OpenInPlace(resolved.file, false, path);
  } else {
    Refuse(path, "not a regular file, a character device, a pipe or a socket");
  }
  existing.kind = Existing::kStream;
  existing.stream = file;
  existing.standardOutput = IsStandardOutputFile(file);
  return existing;
}

// What a path stands for as a file: the device and file number, and for a file yet to be created,
// its folder's and its name. Empty when the path cannot be resolved.
struct Identity {
  dev_t device = 0;
  ino_t inode = 0;
  std::string name;
  bool operator==(const Identity&) const = default;
};

std::optional<Identity> IdentityOf(const std::string& path, bool isOutput) {
  struct stat status {};
  if (!isOutput) {
    if (stat(path.c_str(), &status) != 0) return std::nullopt;
    return Identity{status.st_dev, status.st_ino, {}};
  }
  try {
    const Resolved resolved = Resolve(path);
    std::string name;
    bool found = false;
    switch (resolved.kind) {
      case Resolved::kMissing:
        found = stat(resolved.folder.c_str(), &status) == 0;
        name = fs::path(resolved.file).filename().string();
        break;
      case Resolved::kDescriptor:
        found = resolved.descriptor < 0
                    ? stat(resolved.file.c_str(), &status) == 0
                    : !(resolved.descriptor < 3 && closedAtStart[resolved.descriptor]) &&
                          fstat(resolved.descriptor, &status) == 0;
        break;
      case Resolved::kFile:
        found = true;
        status = resolved.status;
        break;
    }
    if (!found) return std::nullopt;
    return Identity{status.st_dev, status.st_ino, name};
  } catch (const ToolError&) {
    return std::nullopt;
  }
}

bool SameTarget(const std::string& a, bool aIsOutput, const std::string& b, bool bIsOutput) {
  const std::optional<Identity> first = IdentityOf(a, aIsOutput);
  const std::optional<Identity> second = IdentityOf(b, bIsOutput);
  return first && second && *first == *second;
}

#endif

// A name in the target's folder that no file of the user's takes: hidden, beginning with the
// target's own name, random. Creating it exclusively makes sure it was free.
std::string TemporaryName(const fs::path& target) {
  // The clock, the process and a count of the names made so far, mixed into 64 bits.
  static std::atomic<std::uint64_t> counter{0};
  const std::uint64_t seed =
      static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
      (ProcessId() << 32) ^ counter.fetch_add(1);
  char suffix[24];
  std::snprintf(suffix, sizeof suffix, ".%016" PRIx64 ".tmp", SplitMix64(seed).Next());
  // A name that long still leaves room for the suffix within a file system's 255 bytes.
  constexpr std::size_t kLongestStem = 200;
  std::string name = ".";
  name.append(target.filename().string(), 0, kLongestStem);
  name += suffix;
  return (target.parent_path() / name).string();
}

}  // namespace

void ReserveStandardStreams() {
#if !NORV_WINDOWS
  for (int number = 0; number < 3; ++number) {
    if (fcntl(number, F_GETFD) != -1 || errno != EBADF) continue;
    closedAtStart[number] = true;
    // The lowest free number: this one, as the ones below it are open.
    const int null = open("/dev/null", number == 0 ? O_RDONLY : O_WRONLY);
    if (null >= 0 && null != number) {
      dup2(null, number);
      close(null);
    }
  }
#endif
}

OutputFile::OutputFile(std::string path) : path_(std::move(path)) {
  InstallHandlers();
  buffer_.reserve(kBufferSize);
  const Existing existing = Inspect(path_);
  target_ = existing.target;
  if (existing.kind == Existing::kStream) {
    handle_ = existing.stream;
    inPlace_ = true;
    standardOutput_ = existing.standardOutput;
    return;
  }
  int error = 0;
  handle_ = CreateAnonymous(fs::path(target_).parent_path().string(), &error);
  if (handle_ == kNoHandle && error == 0) {
    SignalsHeld held;
    for (int attempt = 0; attempt < kAttempts && handle_ == kNoHandle; ++attempt) {
      temporary_ = TemporaryName(target_);
      handle_ = CreateExclusive(temporary_, &error);
      if (handle_ == kNoHandle && !AlreadyExists(error)) break;
    }
    if (handle_ != kNoHandle) {
      slot_ = Register(temporary_);
    } else {
      temporary_.clear();
    }
  }
  if (handle_ == kNoHandle) Refuse(path_, ErrorText(error));
  std::string failure;
  if (!temporary_.empty() && slot_ < 0) {
    failure = "too many files written at once, or too long a path";
  } else if (existing.kind == Existing::kRegular && !KeepOwnerAndMode(handle_, existing, &error)) {
    failure = ErrorText(error);
  }
  if (!failure.empty()) {
    Close();
    Refuse(path_, failure);
  }
}

OutputFile::~OutputFile() {
  if (!committed_) Close();
}

// Closes the file and, unless it was committed, removes the temporary file.
void OutputFile::Close() noexcept {
  int ignored = 0;
  if (handle_ != kNoHandle) CloseFile(handle_, &ignored);
  handle_ = kNoHandle;
  if (temporary_.empty()) return;
  SignalsHeld held;
  RemoveFile(temporary_.c_str());
  if (slot_ >= 0) Unregister(slot_);
  slot_ = -1;
  temporary_.clear();
}

bool OutputFile::Put(const void* data, std::size_t size) noexcept {
  if (error_ != 0 || handle_ == kNoHandle) return false;
  if (buffer_.size() + size > kBufferSize && !Flush()) return false;
  if (size >= kBufferSize) {
    if (!WriteAll(handle_, static_cast<const char*>(data), size, &error_)) return false;
  } else {
    buffer_.append(static_cast<const char*>(data), size);  // within the reserved capacity
  }
  return true;
}

void OutputFile::Write(std::string_view text) {
  if (!Put(text.data(), text.size())) ThrowFailure();
}

void OutputFile::ThrowIfFailed() const {
  if (error_ != 0) ThrowFailure();
}

bool OutputFile::Flush() noexcept {
  if (error_ != 0) return false;
  if (buffer_.empty()) return true;
  const bool written = WriteAll(handle_, buffer_.data(), buffer_.size(), &error_);
  buffer_.clear();
  return written;
}

void OutputFile::ThrowFailure() const {
  Refuse(path_, error_ != 0 ? ErrorText(error_) : "the file is closed");
}

// Gives the anonymous file a temporary name beside the target, registered as a named temporary
// file is: a link cannot replace the target, the rename that follows does.
void OutputFile::LinkAnonymous() {
  SignalsHeld held;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    const std::string name = TemporaryName(target_);
    int error = 0;
    if (LinkAs(handle_, name, &error)) {
      temporary_ = name;
      slot_ = Register(temporary_);
      return;
    }
    if (!AlreadyExists(error)) {
      error_ = error;
      break;
    }
  }
  ThrowFailure();
}

void OutputFile::Commit() {
  if (handle_ == kNoHandle || !Flush()) ThrowFailure();
  if (!inPlace_ && !Sync(handle_, &error_)) ThrowFailure();
  if (!inPlace_ && temporary_.empty()) LinkAnonymous();
  const std::intptr_t handle = handle_;
  handle_ = kNoHandle;
  if (!CloseFile(handle, &error_)) ThrowFailure();
  if (inPlace_) {
    committed_ = true;
    return;
  }
  {
    SignalsHeld held;
    if (!RenameOver(temporary_, target_, &error_)) ThrowFailure();
    if (slot_ >= 0) Unregister(slot_);
    slot_ = -1;
    temporary_.clear();
    committed_ = true;
  }
  SyncFolder(fs::path(target_).parent_path().string());
}

std::optional<PathConflict> FindConflict(const std::vector<NamedPath>& outputs,
                                         const std::vector<NamedPath>& libraries) {
  for (std::size_t i = 0; i < outputs.size(); ++i) {
    const NamedPath& output = outputs[i];
    const std::string quoted = "'" + output.path + "'";
    for (std::size_t j = 0; j < i; ++j) {
      if (SameTarget(outputs[j].path, true, output.path, true)) {
        return PathConflict{output.option,
                            quoted + " is the file " + outputs[j].option + " writes"};
      }
    }
    for (const NamedPath& library : libraries) {
      if (SameTarget(library.path, false, output.path, true)) {
        return PathConflict{
            output.option,
            quoted + (library.option.empty() ? " is a library to check"
                                             : " is the library " + library.option + " loads")};
      }
    }
  }
  return std::nullopt;
}

}  // namespace norv::tool
