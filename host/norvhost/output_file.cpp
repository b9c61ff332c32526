#include "host/norvhost/output_file.h"

#include <norv/abi.h>

#include <atomic>
#include <cerrno>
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
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "host/norvhost/tool_error.h"

namespace norv::tool {

namespace fs = std::filesystem;

namespace {

constexpr std::intptr_t kNoHandle = -1;
// Writes go to the system in pieces of this size: one call per piece, not per line of a table.
constexpr std::size_t kBufferSize = 64 * 1024;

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

// What the target is now: nothing, a regular file (with its permission bits), or a device or a
// pipe, with a handle open to write it in place.
struct Existing {
  enum Kind { kNone, kRegular, kStream } kind = kNone;
  std::intptr_t stream = kNoHandle;
  unsigned permissions = 0;
};

#if NORV_WINDOWS

int LastError() { return static_cast<int>(GetLastError()); }

std::string ErrorText(int error) {
  char text[256] = "";
  const DWORD length =
      FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                     static_cast<DWORD>(error), 0, text, sizeof text, nullptr);
  std::string reason(text, length);
  while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r' ||
                             reason.back() == '.' || reason.back() == ' ')) {
    reason.pop_back();
  }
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

bool KeepPermissions(std::intptr_t, unsigned, int*) { return true; }

Existing Inspect(const std::string& target, const std::string& path) {
  const HANDLE file = CreateFileA(target.c_str(), GENERIC_WRITE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const int error = LastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return {};
    const DWORD attributes = GetFileAttributesA(target.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      Refuse(path, "Is a directory");
    }
    Refuse(path, ErrorText(error));
  }
  const DWORD type = GetFileType(file);
  if (type == FILE_TYPE_CHAR || type == FILE_TYPE_PIPE) {
    return {Existing::kStream, reinterpret_cast<std::intptr_t>(file), 0};
  }
  CloseHandle(file);
  if (type != FILE_TYPE_DISK) Refuse(path, "not a regular file, a character device or a pipe");
  return {Existing::kRegular, kNoHandle, 0};
}

#else

constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP};

std::string ErrorText(int error) { return std::strerror(error); }

bool AlreadyExists(int error) { return error == EEXIST; }

std::uint64_t ProcessId() { return static_cast<std::uint64_t>(getpid()); }

void OnEndingSignal(int number) {
  const int saved = errno;
  RemoveRegistered();
  errno = saved;
  // The handler was reset to the default on entry: once this returns, the signal ends the process
  // as it would have without the tool's handler, with the same status.
  raise(number);
}

void InstallHandlers() {
  static const bool installed = [] {
    struct sigaction action {};
    action.sa_handler = &OnEndingSignal;
    action.sa_flags = SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    for (const int number : kEndingSignals) sigaddset(&action.sa_mask, number);
    for (const int number : kEndingSignals) {
      // A signal the tool was started with ignored (nohup, a background job) stays ignored.
      struct sigaction previous {};
      if (sigaction(number, nullptr, &previous) == 0 && previous.sa_handler != SIG_IGN) {
        sigaction(number, &action, nullptr);
      }
    }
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

// Mode 0666 less the umask: the mode any new file of the user gets.
std::intptr_t CreateExclusive(const std::string& path, int* error) {
  const int file = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (file < 0) *error = errno;
  return file < 0 ? kNoHandle : file;
}

bool WriteAll(std::intptr_t handle, const char* data, std::size_t size, int* error) {
  while (size > 0) {
    const ssize_t written = write(static_cast<int>(handle), data, size);
    if (written < 0) {
      if (errno == EINTR) continue;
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

bool KeepPermissions(std::intptr_t handle, unsigned permissions, int* error) {
  if (fchmod(static_cast<int>(handle), static_cast<mode_t>(permissions)) == 0) return true;
  *error = errno;
  return false;
}

// Opening the target for writing (never truncating, never creating) shows that it
// may be written; a device or a pipe answers the open descriptor to write it in place. O_NONBLOCK
// makes a FIFO with no reader an error at once rather than a wait for ever.
Existing Inspect(const std::string& target, const std::string& path) {
  struct stat status {};
  if (stat(target.c_str(), &status) != 0) {
    if (errno == ENOENT) return {};
    Refuse(path, std::strerror(errno));
  }
  const bool regular = S_ISREG(status.st_mode);
  const bool stream = S_ISCHR(status.st_mode) || S_ISFIFO(status.st_mode);
  if (S_ISDIR(status.st_mode)) Refuse(path, std::strerror(EISDIR));
  if (!regular && !stream) Refuse(path, "not a regular file, a character device or a pipe");
  const int file = open(target.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  if (file < 0) {
    if (errno == ENXIO && S_ISFIFO(status.st_mode)) Refuse(path, "no process reads from the pipe");
    Refuse(path, std::strerror(errno));
  }
  if (regular) {
    close(file);
    return {Existing::kRegular, kNoHandle, static_cast<unsigned>(status.st_mode & 07777)};
  }
  const int flags = fcntl(file, F_GETFL);
  if (flags < 0 || fcntl(file, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    const int error = errno;
    close(file);
    Refuse(path, std::strerror(error));
  }
  return {Existing::kStream, file, 0};
}

#endif

// A name in the target's folder that no file of the user's takes: hidden, beginning with the
// target's own name, random. Creating it exclusively makes sure it was free.
std::string TemporaryName(const fs::path& target) {
  static std::atomic<std::uint64_t> counter{0};
  std::uint64_t x =
      static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
      (ProcessId() << 32) ^ (counter.fetch_add(1) * 0x9E3779B97F4A7C15u);
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9u;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBu;
  x ^= x >> 31;
  char suffix[24];
  std::snprintf(suffix, sizeof suffix, ".%016" PRIx64 ".tmp", x);
  // A name that long still leaves room for the suffix within a file system's 255 bytes.
  constexpr std::size_t kLongestStem = 200;
  std::string name = ".";
  name.append(target.filename().string(), 0, kLongestStem);
  name += suffix;
  return (target.parent_path() / name).string();
}

// The file the target path stands for, absolute, so that no later change of the working folder
// moves it. A symbolic link is followed to the file it names.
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

}  // namespace

OutputFile::OutputFile(std::string path) : path_(std::move(path)) {
  InstallHandlers();
  buffer_.reserve(kBufferSize);
  target_ = TargetOf(path_);
  const Existing existing = Inspect(target_, path_);
  if (existing.kind == Existing::kStream) {
    handle_ = existing.stream;
    return;
  }
  constexpr int kAttempts = 64;
  int error = 0;
  SignalsHeld held;
  for (int attempt = 0; attempt < kAttempts && handle_ == kNoHandle; ++attempt) {
    temporary_ = TemporaryName(target_);
    handle_ = CreateExclusive(temporary_, &error);
    if (handle_ == kNoHandle && !AlreadyExists(error)) break;
  }
  if (handle_ == kNoHandle) {
    temporary_.clear();
    Refuse(path_, ErrorText(error));
  }
  slot_ = Register(temporary_);
  std::string failure;
  if (slot_ < 0) {
    failure = "too many files written at once, or too long a path";
  } else if (existing.kind == Existing::kRegular &&
             !KeepPermissions(handle_, existing.permissions, &error)) {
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

void OutputFile::Commit() {
  if (handle_ == kNoHandle || !Flush()) ThrowFailure();
  if (!temporary_.empty() && !Sync(handle_, &error_)) ThrowFailure();
  const std::intptr_t handle = handle_;
  handle_ = kNoHandle;
  if (!CloseFile(handle, &error_)) ThrowFailure();
  if (temporary_.empty()) {
    committed_ = true;  // written in place
    return;
  }
  {
    SignalsHeld held;
    if (!RenameOver(temporary_, target_, &error_)) ThrowFailure();
    Unregister(slot_);
    slot_ = -1;
    temporary_.clear();
    committed_ = true;
  }
  SyncFolder(fs::path(target_).parent_path().string());
}

bool SameFile(const std::string& a, const std::string& b) {
  std::error_code error;
  if (fs::exists(a, error) && fs::exists(b, error)) return fs::equivalent(a, b, error);
  const auto normal = [](const std::string& path) {
    std::error_code ignored;
    return fs::weakly_canonical(fs::absolute(path, ignored), ignored).lexically_normal();
  };
  return normal(a) == normal(b);
}

}  // namespace norv::tool
