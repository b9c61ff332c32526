#include "host/norvhost/common/tool_executable.h"

#include <norv/abi.h>

#if NORV_WINDOWS
#include "host/windows_platform.h"
#else
#include <unistd.h>
#endif

namespace norv::tool {

std::string ToolExecutable() {
#if NORV_WINDOWS
  std::string self(MAX_PATH, '\0');
  for (;;) {
    const DWORD length = GetModuleFileNameA(nullptr, self.data(), static_cast<DWORD>(self.size()));
    if (length == 0) return {};
    if (length < self.size()) return self.substr(0, length);
    self.resize(self.size() * 2);
  }
#else
  // Under a user-mode emulator /proc/self/exe itself names the emulator, while reading the link
  // gives the program it runs.
  char self[4096];
  const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
  return length > 0 ? std::string(self, static_cast<std::size_t>(length)) : std::string();
#endif
}

}  // namespace norv::tool
