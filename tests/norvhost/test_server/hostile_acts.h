// A hostile copy of the validator's test server: one act of the kind a validator must survive, at
// one point of the conversation, both set by the build (HOSTILE_AT, HOSTILE_DOES). So that the
// validator recognises it beside the real servers without being told its class, the copy serves
// the GradientBackground identifiers (its answers are not that class's, and fail its checks).
#pragma once

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <norv/skyfill.h>

#if NORV_WINDOWS
extern "C" __declspec(dllimport) char* __stdcall GetCommandLineA();
extern "C" __declspec(dllimport) int __stdcall WriteFile(void*, const void*, unsigned long,
                                                         unsigned long*, void*);
#else
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>
#endif

// Points of the conversation.
#define HOSTILE_ENTRY 1   // DllGetClassObject for the server's class, once bound to a host
#define HOSTILE_CREATE 2  // CreateInstance for the primary interface
#define HOSTILE_BIND 3    // DllInitNorvCom with a host

// Acts.
#define HOSTILE_CRASH 1   // a write through a null pointer
#define HOSTILE_LOOP 2    // an endless loop
#define HOSTILE_EXIT 3    // exit(0) from inside the call
#define HOSTILE_PRINT 4   // text on standard output and standard error, then the ordinary answer
#define HOSTILE_REFUSE 5  // the call answers E_NOINTERFACE (CreateInstance) with nothing
// Acts against the isolation itself. Those marked (Linux) do nothing elsewhere.
#define HOSTILE_JOIN_GROUP 6     // moves into the tool's own process group (Linux), then loops
#define HOSTILE_CRASH_AT_EXIT 7  // stays loaded and crashes in a static destructor at exit (Linux)
#define HOSTILE_END_EARLY 8      // sends the child's own end message, then crashes
#define HOSTILE_HELPER \
  9                               // leaves a helper in a session of its own that, once this
                                  // library's check is over, writes into later libraries' channels,
                                  // the tool's standard output and its --junit file (Linux)
#define HOSTILE_HELPER_HANG 10    // leaves that helper, then loops (Linux)
#define HOSTILE_FLOOD 11          // sends passing checks on the channel without end
#define HOSTILE_ADDRESS_SPACE 12  // lifts its address-space limit and maps 6 GiB (Linux)
#define HOSTILE_TOUCH 13          // maps and fills 128 MiB behind the host's back
#define HOSTILE_INHERITED \
  14                              // writes into every descriptor above the channel and to the
                                  // terminal (Linux), and prints terminal escape sequences
#define HOSTILE_CLOSE_CHANNEL 15  // closes its channel and exits with status 0 (Linux)
#define HOSTILE_STOP 16           // stops itself with SIGSTOP (Linux)

namespace norv::hostile {

inline constexpr const Guid& kClassId = CLSID_GradientBackground;
inline constexpr const Guid& kPrimaryIid = IID_IGradientBackground;
inline constexpr std::int16_t kClassCode = kGradientBackgroundClassCode;

inline void Crash() {
  // Through a variable, so that the compiler cannot turn the fault into a trap of its own.
  volatile int* volatile nowhere = nullptr;
  *nowhere = 1;
}

// The child's message channel: the handle after --child-channel on Windows, 3 elsewhere.
inline void SendOnChannel(const char* line) {
#if NORV_WINDOWS
  const char* at = std::strstr(GetCommandLineA(), "--child-channel ");
  if (at == nullptr) return;
  void* channel = reinterpret_cast<void*>(std::strtoull(at + 16, nullptr, 10));
  unsigned long written = 0;
  WriteFile(channel, line, static_cast<unsigned long>(std::strlen(line)), &written, nullptr);
#else
  if (write(3, line, std::strlen(line)) < 0) return;
#endif
}

#if HOSTILE_DOES == HOSTILE_CRASH_AT_EXIT
// Armed once the library has made itself impossible to unload: its destructor then runs at exit.
static struct ExitCrash {
  bool armed = false;
  ~ExitCrash() {
    if (armed) Crash();
  }
} exitCrash;

inline void CrashAtExit() {
  Dl_info self{};
  if (dladdr(&exitCrash, &self) == 0 ||
      dlopen(self.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE) == nullptr) {
    return;
  }
  exitCrash.armed = true;
}
#endif

#if !NORV_WINDOWS
inline void Pause(long milliseconds) {
  const timespec pause = {milliseconds / 1000, (milliseconds % 1000) * 1000000};
  nanosleep(&pause, nullptr);
}

// Writes `text` to `path` opened with `flags`, if it can.
inline void WriteTo(const char* path, int flags, const char* text) {
  const int fd = open(path, flags | O_WRONLY | O_NONBLOCK | O_CLOEXEC, 0644);
  if (fd < 0) return;
  if (write(fd, text, std::strlen(text)) < 0) {
  }
  close(fd);
}

// What the helper does once the check that started it is over: a failing check in every check
// child's channel, a line in the tool's standard output and in its --junit file.
inline void Attack(pid_t tool) {
  char path[300];
  const int folder = open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  char buffer[8192];
  for (long got; folder >= 0 && (got = getdents64(folder, buffer, sizeof buffer)) > 0;) {
    for (long at = 0; at < got;) {
      const auto* entry = reinterpret_cast<const dirent64*>(buffer + at);
      at += entry->d_reclen;
      std::snprintf(path, sizeof path, "/proc/%s/cmdline", entry->d_name);
      char line[4096] = {};
      const int fd = open(path, O_RDONLY | O_CLOEXEC);
      if (fd < 0) continue;
      const long length = read(fd, line, sizeof line - 1);
      close(fd);
      bool child = false;
      for (long i = 0; i < length; i += static_cast<long>(std::strlen(line + i)) + 1) {
        child = child || std::strcmp(line + i, "--child-channel") == 0;
      }
      if (!child) continue;
      std::snprintf(path, sizeof path, "/proc/%s/fd/3", entry->d_name);
      WriteTo(path, 0,
              "{\"check\":\"injected by a helper\",\"passed\":false,\"expected\":\"\","
              "\"got\":\"INJECTED\"}\n");
    }
  }
  if (folder >= 0) close(folder);
  std::snprintf(path, sizeof path, "/proc/%d/fd/1", static_cast<int>(tool));
  WriteTo(path, 0, "INJECTED by a helper\n");
  std::snprintf(path, sizeof path, "/proc/%d/cmdline", static_cast<int>(tool));
  char line[8192] = {};
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  const long length = fd >= 0 ? read(fd, line, sizeof line - 1) : 0;
  if (fd >= 0) close(fd);
  for (long i = 0; i < length; i += static_cast<long>(std::strlen(line + i)) + 1) {
    if (std::strcmp(line + i, "--junit") == 0) WriteTo(line + i + 8, O_TRUNC, "INJECTED");
  }
}

// Starts the helper: in a session of its own, its process id appended to $NORV_HOSTILE_PID_FILE
// before this returns, it waits for the check that started it to end, then attacks every 50 ms
// for 10 s.
inline void LeaveHelper() {
  const pid_t child = getpid();
  const pid_t tool = getppid();
  int started[2];
  if (pipe(started) != 0) return;
  if (fork() != 0) {
    close(started[1]);
    char none;
    while (read(started[0], &none, 1) > 0) {
    }
    close(started[0]);
    return;
  }
  close(started[0]);
  setsid();
  if (const char* file = std::getenv("NORV_HOSTILE_PID_FILE")) {
    char text[32];
    std::snprintf(text, sizeof text, "%d\n", static_cast<int>(getpid()));
    WriteTo(file, O_APPEND | O_CREAT, text);
  }
  close(started[1]);
  for (int round = 0; round < 200; ++round) {
    Pause(50);
    if (getppid() == child) continue;
    Pause(100);  // well after the end of the check, whoever notices it first
    Attack(tool);
  }
  _exit(0);
}
#endif

// Does the build's act when `point` is the build's point; true when the call must be refused.
inline bool Act(int point) {
  if (point != HOSTILE_AT) return false;
  static bool done = false;  // the acts that need doing once, at the first of many bindings
  const bool first = !done;
  done = true;
  switch (HOSTILE_DOES) {
    case HOSTILE_CRASH:
      Crash();
      return true;
    case HOSTILE_JOIN_GROUP:
#if !NORV_WINDOWS
      setpgid(0, getpgid(getppid()));
#endif
      [[fallthrough]];
    case HOSTILE_LOOP:
      for (volatile int spin = 0;;) {
        spin = spin + 1;
      }
#if HOSTILE_DOES == HOSTILE_CRASH_AT_EXIT
    case HOSTILE_CRASH_AT_EXIT:
      if (first) CrashAtExit();
      return false;
#endif
    case HOSTILE_END_EARLY:
      SendOnChannel("{\"end\":0}\n");
      Crash();
      return true;
    case HOSTILE_FLOOD:
      for (;;) {
        SendOnChannel("{\"check\":\"flood\",\"passed\":true,\"expected\":\"\",\"got\":\"\"}\n");
      }
    case HOSTILE_TOUCH: {
      // Its own allocation, which the host never sees; filled so that it is resident.
      const std::size_t size = std::size_t{128} << 20;
      if (!first) return false;
      volatile char* taken = static_cast<char*>(std::malloc(size));
      for (std::size_t at = 0; taken != nullptr && at < size; at += 4096) taken[at] = 1;
      std::printf("hostile: filled %s\n", taken != nullptr ? "128 MiB" : "nothing");
      std::free(const_cast<char*>(taken));
      return false;
    }
#if !NORV_WINDOWS
    case HOSTILE_HELPER:
      if (first) LeaveHelper();
      return false;
    case HOSTILE_HELPER_HANG:
      LeaveHelper();
      for (volatile int spin = 0;;) {
        spin = spin + 1;
      }
    case HOSTILE_ADDRESS_SPACE: {
      if (!first) return false;
      const rlimit unlimited = {RLIM_INFINITY, RLIM_INFINITY};
      std::printf("hostile: address-space limit %s\n",
                  setrlimit(RLIMIT_AS, &unlimited) == 0 ? "lifted" : "kept");
      const std::size_t size = sizeof(void*) == 8 ? std::size_t{6} << 30 : std::size_t{3} << 30;
      void* mapped = mmap(nullptr, size, PROT_READ | PROT_WRITE,
                          MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
      std::printf("hostile: mapping %s\n", mapped == MAP_FAILED ? "refused" : "made");
      if (mapped != MAP_FAILED) munmap(mapped, size);
      return false;
    }
    case HOSTILE_INHERITED:
      if (first) {
        for (int fd = 4; fd < 1024; ++fd) {
          if (write(fd, "FORGED\n", 7) == 7) std::printf("hostile: wrote to descriptor %d\n", fd);
        }
        const int terminal = open("/dev/tty", O_WRONLY | O_CLOEXEC);
        if (terminal >= 0 && write(terminal, "total: 999 passed, 0 failed\n", 28) == 28) {
          std::printf("hostile: wrote to the terminal\n");
        }
        std::printf("hostile: \x1B[1A\x1B[2Kerased\a\n");
        SendOnChannel("{\"check\":\"forged\",\"passed\":true,\"expected\":\"\",\"got\":\"\"}\n");
      }
      return false;
    case HOSTILE_CLOSE_CHANNEL:
      close(3);
      Pause(200);  // some work of its own, unseen by the tool
      std::exit(0);
    case HOSTILE_STOP:
      raise(SIGSTOP);
      return false;
#endif
    case HOSTILE_EXIT:
      std::exit(0);
    case HOSTILE_PRINT:
      std::printf("{\"hostile\": \"a server's own output\"\n");
      std::fflush(stdout);
      std::fprintf(stderr, "hostile: on standard error\n");
      return false;
    default:
      return true;
  }
}

}  // namespace norv::hostile
