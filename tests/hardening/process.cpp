/*
 * Answers both questions from live system state on each call and keeps nothing between calls; the
 * platform's pair of bodies is chosen at compile time.
 */
#include "tests/hardening/process.h"

#include <string>

#include <norv/abi.h>

#if NORV_WINDOWS
#include "host/windows_platform.h"
// After <windows.h>: the process-status functions, taken from kernel32 (PSAPI_VERSION 2).
#include <psapi.h>
#else
#include <dlfcn.h>
#include <unistd.h>

#include <fstream>
#endif

namespace norv::hardening {

#if NORV_WINDOWS

bool StillLoaded(const char* path) {
  const std::string text = path;
  // Without a separator find_last_of gives npos, and adding 1 wraps to 0, so the whole text is the
  // name.
  const std::string name = text.substr(text.find_last_of("\\/") + 1);
  return GetModuleHandleA(name.c_str()) != nullptr;
}

std::int64_t ResidentBytes() {
  PROCESS_MEMORY_COUNTERS counters{};
  counters.cb = sizeof counters;
  if (!GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters)) return 0;
  return static_cast<std::int64_t>(counters.WorkingSetSize);
}

#else

bool StillLoaded(const char* path) {
  void* handle = dlopen(path, RTLD_NOW | RTLD_NOLOAD);
  if (handle == nullptr) return false;
  // A successful dlopen adds a reference even with RTLD_NOLOAD; unless it is returned, the probe
  // itself would keep the library loaded.
  dlclose(handle);
  return true;
}

std::int64_t ResidentBytes() {
  std::ifstream statm("/proc/self/statm");
  std::int64_t size = 0, resident = 0;
  statm >> size >> resident;
  // The file counts in pages, hence the multiplication.
  return resident * sysconf(_SC_PAGESIZE);
}

#endif

}  // namespace norv::hardening
