#include "host/loaded_library.h"

#include <norv/abi.h>

#if NORV_WINDOWS
#include "host/windows_platform.h"
#else
#include <dlfcn.h>
#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#endif

namespace norv::devhost {

namespace {

// The SDK's name of export `ordinal` (1 to 3).
const char* ExportName(int ordinal) {
  switch (ordinal) {
    case NORV_DLL_CAN_UNLOAD_NOW_ORDINAL:
      return NORV_DLL_CAN_UNLOAD_NOW_NAME;
    case NORV_DLL_GET_CLASS_OBJECT_ORDINAL:
      return NORV_DLL_GET_CLASS_OBJECT_NAME;
    default:
      return NORV_DLL_INIT_NORV_COM_NAME;
  }
}

#if NORV_WINDOWS

// Under Wine, a Unix absolute path (as the build writes them into the tests) is converted to the
// DOS path Wine maps it to. Windows itself has no such converter, and takes paths as they are.
std::string LoaderPath(const std::string& path) {
  if (path.empty() || path[0] != '/') return path;
  using ToDos = WCHAR*(CDECL*)(const char*);
  HMODULE kernel = GetModuleHandleA("kernel32.dll");
  auto toDos = reinterpret_cast<ToDos>(
      reinterpret_cast<void*>(GetProcAddress(kernel, "wine_get_dos_file_name")));
  if (toDos == nullptr) return path;
  WCHAR* wide = toDos(path.c_str());
  if (wide == nullptr) return path;
  std::string converted;
  const int bytes = WideCharToMultiByte(CP_ACP, 0, wide, -1, nullptr, 0, nullptr, nullptr);
  if (bytes > 1) {
    converted.resize(static_cast<std::size_t>(bytes));
    WideCharToMultiByte(CP_ACP, 0, wide, -1, converted.data(), bytes, nullptr, nullptr);
    converted.resize(static_cast<std::size_t>(bytes) - 1);
  }
  HeapFree(GetProcessHeap(), 0, wide);
  return converted.empty() ? path : converted;
}

std::string SystemMessage(DWORD code) {
  const std::string message = SystemErrorText(code);
  return "error " + std::to_string(code) + (message.empty() ? "" : ": " + message);
}

// Why `path` cannot hold a library, or empty when it is a regular file. Only its attributes are
// read: nothing is opened.
std::string NotAFile(const std::string& path) {
  const DWORD attributes = GetFileAttributesA(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return "no such file";
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return "a directory, not a library file";
  if ((attributes & FILE_ATTRIBUTE_DEVICE) != 0) return "a device, not a library file";
  return {};
}

// Loads by full path, so a relative path means the current folder rather than the system's search
// order, and the library's own folder is searched for anything it imports. Answers null and sets
// `why` on failure; no error box is shown for a file that is not a valid module.
void* LoadByPath(const std::string& path, std::string* why) {
  char full[MAX_PATH * 4];
  const DWORD length = GetFullPathNameA(path.c_str(), sizeof full, full, nullptr);
  const std::string loadPath = length != 0 && length < sizeof full ? full : path;
  DWORD previousMode = 0;
  SetThreadErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX, &previousMode);
  HMODULE module = LoadLibraryExA(loadPath.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  const DWORD error = GetLastError();
  SetThreadErrorMode(previousMode, nullptr);
  if (module == nullptr) *why = SystemMessage(error);
  return module;
}

void Unload(void* handle) { FreeLibrary(static_cast<HMODULE>(handle)); }

// Export `ordinal` (1 to 3), looked up by ordinal as the host does, and checked against its name:
// a library whose ordinals are shuffled or missing is not a norv server.
void* Export(void* handle, int ordinal) {
  auto module = static_cast<HMODULE>(handle);
  FARPROC byOrdinal = GetProcAddress(module, MAKEINTRESOURCEA(ordinal));
  FARPROC byName = GetProcAddress(module, ExportName(ordinal));
  if (byOrdinal == nullptr || byOrdinal != byName) return nullptr;
  return reinterpret_cast<void*>(byOrdinal);
}

#else

std::string LoaderPath(const std::string& path) {
  // A path without a slash would make dlopen search the system's folders instead.
  return path.find('/') == std::string::npos ? "./" + path : path;
}

// Why `path` cannot hold a library, or empty when it is a regular file. Only its status is read:
// loading a FIFO or a device would block or read without end.
std::string NotAFile(const std::string& path) {
  struct stat info;
  if (stat(path.c_str(), &info) != 0) {
    if (errno == ENOENT) return "no such file";
    // "too many levels of symbolic links" (a loop of links), "permission denied", ...
    std::string reason = std::strerror(errno);
    reason[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(reason[0])));
    return reason;
  }
  if (S_ISREG(info.st_mode)) return {};
  if (S_ISDIR(info.st_mode)) return "a directory, not a library file";
  if (S_ISFIFO(info.st_mode)) return "a FIFO, not a library file";
  if (S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode)) return "a device, not a library file";
  if (S_ISSOCK(info.st_mode)) return "a socket, not a library file";
  return "not a regular file";
}

void* LoadByPath(const std::string& path, std::string* why) {
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* message = dlerror();
    *why = message != nullptr ? message : "unknown error";
  }
  return handle;
}

void Unload(void* handle) { dlclose(handle); }

// ELF has no ordinals: the exports are found by name.
void* Export(void* handle, int ordinal) { return dlsym(handle, ExportName(ordinal)); }

#endif

// Resolves export `ordinal` into a typed function pointer; false when it is missing.
template <class Function>
bool Resolve(void* handle, int ordinal, Function* out) {
  void* symbol = Export(handle, ordinal);
  *out = reinterpret_cast<Function>(symbol);
  return symbol != nullptr;
}

}  // namespace

std::unique_ptr<LoadedLibrary> LoadedLibrary::Open(const std::string& path, std::string* error) {
  const std::string loadPath = LoaderPath(path);
  const std::string notAFile = NotAFile(loadPath);
  if (!notAFile.empty()) {
    *error = path + ": " + notAFile;
    return nullptr;
  }
  std::string why;
  void* handle = LoadByPath(loadPath, &why);
  if (handle == nullptr) {
    *error = path + ": cannot be loaded: " + why;
    return nullptr;
  }
  std::unique_ptr<LoadedLibrary> library(new LoadedLibrary());
  library->path_ = path;
  library->handle_ = handle;
  int missing = 0;
  if (!Resolve(handle, NORV_DLL_CAN_UNLOAD_NOW_ORDINAL, &library->canUnloadNow_))
    missing = NORV_DLL_CAN_UNLOAD_NOW_ORDINAL;
  else if (!Resolve(handle, NORV_DLL_GET_CLASS_OBJECT_ORDINAL, &library->getClassObject_))
    missing = NORV_DLL_GET_CLASS_OBJECT_ORDINAL;
  else if (!Resolve(handle, NORV_DLL_INIT_NORV_COM_ORDINAL, &library->initNorvCom_))
    missing = NORV_DLL_INIT_NORV_COM_ORDINAL;
  if (missing != 0) {
    *error = path + ": not a norv server (no export " + ExportName(missing);
    if (NORV_WINDOWS) error->append(" at ordinal ").append(std::to_string(missing));
    error->append(")");
    return nullptr;
  }
  return library;
}

LoadedLibrary::~LoadedLibrary() {
  if (handle_ != nullptr) Unload(handle_);
}

}  // namespace norv::devhost
