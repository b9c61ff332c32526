// A Windows host that creates the servers' objects through the platform's component runtime
// (CoCreateInstance) instead of calling DllGetClassObject itself.
//
// Usage: component_runtime SKYFILL HINGE KETTLE (the full paths of the three server DLLs).
//
// It registers the three classes machine-wide (HKLM\Software\Classes\CLSID\{...}\InprocServer32,
// ThreadingModel Both) and removes the registration again at the end, so run it in a Wine prefix
// or machine of its own. For each server it then:
//  - loads the DLL from the registered path itself and binds it with DllInitNorvCom, before the
//    runtime creates anything: the runtime loads the same path, so it gets the same, bound module;
//  - creates an object directly (DllGetClassObject, CreateInstance) and one through
//    CoCreateInstance, and compares every answer of the two;
//  - creates one from a second thread of the multi-threaded apartment: it is the server's own
//    object, not a proxy (the servers' operations may be called from any thread);
//  - drops its own reference on the DLL and lets the runtime unload it with
//    CoFreeUnusedLibrariesEx: the DLL stays while an object lives or a LockServer lock holds, and
//    goes once DllCanUnloadNow answers S_OK.
// Then it shows the answers that differ from the runtime's conventions (an outer object, a class
// the DLL does not serve) and what ThreadingModel Apartment gives. Every block the servers took
// must come back. Exit code 0 when everything answered as expected.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// windows.h first
#include <objbase.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include <norv/component.h>
#include <norv/helpers.h>
#include <norv/hinge.h>
#include <norv/host_services.h>
#include <norv/kettle.h>
#include <norv/skyfill.h>

namespace {

int failures = 0;

void Expect(bool condition, const char* server, const char* what) {
  if (!condition) {
    std::printf("FAILED: %s: %s\n", server, what);
    ++failures;
  }
}

// The host's services: memory from the process heap, counted. The runtime creates objects on
// more than one thread, so the counts are interlocked.
class CountingHost final : public norv::HostServicesBase {
 public:
  long liveBlocks() const { return liveBlocks_; }
  long errorReports() const { return errorReports_; }

  void NORV_CALL ReportError(std::int32_t code, std::uint32_t detail) noexcept override {
    InterlockedIncrement(&errorReports_);
    std::printf("host: error report %ld (detail %lu)\n", static_cast<long>(code),
                static_cast<unsigned long>(detail));
  }
  std::uint32_t NORV_CALL GetHostValue() noexcept override { return 0; }
  void* NORV_CALL Allocate(std::uint32_t size) noexcept override {
    void* block = HeapAlloc(GetProcessHeap(), 0, size != 0 ? size : 1);
    if (block != nullptr) InterlockedIncrement(&liveBlocks_);
    return block;
  }
  void NORV_CALL Free(void* block) noexcept override {
    if (block != nullptr && HeapFree(GetProcessHeap(), 0, block))
      InterlockedDecrement(&liveBlocks_);
  }

 private:
  volatile LONG liveBlocks_ = 0;
  volatile LONG errorReports_ = 0;
};

CountingHost host;
// The host bound for the ThreadingModel Apartment case: the runtime's apartment that creates the
// object keeps the class factory it asked for (a block of this host) and never releases it.
CountingHost apartmentHost;

std::string Hex(std::int32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, " 0x%08lX", static_cast<unsigned long>(value));
  return text;
}

// Each class's answers to a fixed set of calls, as text, for comparing the two ways of creating.
std::string SkyAnswers(void* object) {
  auto* sky = static_cast<norv::IGradientBackground*>(object);
  std::string answers = "class code" + Hex(sky->GetClassCode()) + ", colours";
  for (norv::FixedValue z : {0x10000, -0x10000}) {
    const norv::Point3 direction = {0, 0, z};
    norv::Colour colour = {};
    answers += Hex(sky->EvaluateColour(&direction, &colour));
    answers += Hex(colour.kind) + Hex(colour.red) + Hex(colour.green) + Hex(colour.blue);
  }
  return answers;
}

std::string JointAnswers(void* object) {
  auto* link = static_cast<norv::IJointLink*>(object);
  std::string answers = "class code" + Hex(link->GetClassCode()) + ", transform";
  static_cast<norv::JointParameters*>(link->GetParameterBlock())->value = 0x4000;
  answers += Hex(link->ParametersChanged());
  norv::JointTransform transform = {};
  answers += Hex(link->GetTransform(&transform));
  for (norv::FixedValue value : transform.matrix) answers += Hex(value);
  answers +=
      Hex(transform.translation.x) + Hex(transform.translation.y) + Hex(transform.translation.z);
  return answers;
}

struct Walk {
  int patches = 0;
  norv::Point3 first = {};
};

void NORV_CALL CountPatch(const norv::PatchPoints* patch, norv::PatchUserValue user) {
  Walk* walk = reinterpret_cast<Walk*>(user);
  if (walk->patches++ == 0) walk->first = patch->points[0];
}

std::string TeapotAnswers(void* object) {
  auto* model = static_cast<norv::IPatchModel*>(object);
  std::string answers = "class code" + Hex(model->GetClassCode()) + ", walk";
  Walk walk;
  answers += Hex(model->ForEachPatch(CountPatch, reinterpret_cast<norv::PatchUserValue>(&walk)));
  answers += Hex(walk.patches) + Hex(walk.first.x) + Hex(walk.first.y) + Hex(walk.first.z);
  return answers;
}

struct Class {
  const char* server;
  const norv::Guid* classId;
  const norv::Guid* iid;
  std::string (*answers)(void* object);
};

const Class kClasses[3] = {
    {"skyfill", &norv::CLSID_GradientBackground, &norv::IID_IGradientBackground, SkyAnswers},
    {"hinge", &norv::CLSID_JointLink, &norv::IID_IJointLink, JointAnswers},
    {"kettle", &norv::CLSID_TeapotModel, &norv::IID_IPatchModel, TeapotAnswers},
};

// norv_Guid has the layout of the platform's GUID.
const GUID& Platform(const norv::Guid& id) { return reinterpret_cast<const GUID&>(id); }

std::string ClassKey(const norv::Guid& classId) {
  wchar_t text[40];
  StringFromGUID2(Platform(classId), text, 40);
  std::string key = "Software\\Classes\\CLSID\\";
  for (const wchar_t* c = text; *c != 0; ++c) key += static_cast<char>(*c);
  return key;
}

bool Register(const norv::Guid& classId, const std::string& path, const char* threadingModel) {
  HKEY key = nullptr;
  const std::string name = ClassKey(classId) + "\\InprocServer32";
  if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, name.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key,
                      nullptr) != ERROR_SUCCESS)
    return false;
  const auto* pathBytes = reinterpret_cast<const BYTE*>(path.c_str());
  const auto* modelBytes = reinterpret_cast<const BYTE*>(threadingModel);
  const bool done =
      RegSetValueExA(key, nullptr, 0, REG_SZ, pathBytes, static_cast<DWORD>(path.size() + 1)) ==
          ERROR_SUCCESS &&
      RegSetValueExA(key, "ThreadingModel", 0, REG_SZ, modelBytes,
                     static_cast<DWORD>(std::strlen(threadingModel) + 1)) == ERROR_SUCCESS;
  RegCloseKey(key);
  return done;
}

void Unregister(const norv::Guid& classId) {
  RegDeleteTreeA(HKEY_LOCAL_MACHINE, ClassKey(classId).c_str());
}

template <class Function>
Function Entry(HMODULE module, const char* name) {
  // FARPROC is the loader's generic function type; the export's own type is the SDK's.
  return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

// True while the module that holds `address` is loaded.
bool Loaded(const void* address) {
  HMODULE module = nullptr;
  return GetModuleHandleExA(
             GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
             static_cast<LPCSTR>(address), &module) != 0;
}

const void* TableOf(void* object) { return *static_cast<const void* const*>(object); }

struct SecondThread {
  const Class* type;
  const void* table;  // the table of the first thread's object
  HRESULT status;
  bool sameTable;
};

DWORD WINAPI CreateOnSecondThread(void* argument) {
  auto* job = static_cast<SecondThread*>(argument);
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  void* object = nullptr;
  job->status = CoCreateInstance(Platform(*job->type->classId), nullptr, CLSCTX_INPROC_SERVER,
                                 Platform(*job->type->iid), &object);
  job->sameTable = object != nullptr && TableOf(object) == job->table;
  if (object != nullptr) static_cast<norv::IUnknown*>(object)->Release();
  CoUninitialize();
  return 0;
}

// The runtime's answer to "unload what is unused" at this moment, and whether the DLL stayed.
void FreeUnused(const Class& type, norv::DllCanUnloadNowFunction canUnloadNow, const char* moment,
                bool expectLoaded) {
  const norv::Status answer = canUnloadNow();
  CoFreeUnusedLibrariesEx(0, 0);
  const bool loaded = Loaded(reinterpret_cast<const void*>(canUnloadNow));
  std::printf("%s: %s: DllCanUnloadNow %s, after CoFreeUnusedLibrariesEx %s\n", type.server, moment,
              answer == NORV_S_OK ? "S_OK" : "S_FALSE", loaded ? "loaded" : "unloaded");
  Expect(loaded == expectLoaded, type.server, moment);
}

void HostThroughRuntime(const Class& type, const std::string& path) {
  const char* server = type.server;
  HMODULE module = LoadLibraryA(path.c_str());
  if (module == nullptr) {
    std::printf("FAILED: %s: cannot load %s\n", server, path.c_str());
    ++failures;
    return;
  }
  const auto bind = Entry<norv::DllInitNorvComFunction>(module, "DllInitNorvCom");
  const auto getClassObject = Entry<norv::DllGetClassObjectFunction>(module, "DllGetClassObject");
  const auto canUnloadNow = Entry<norv::DllCanUnloadNowFunction>(module, "DllCanUnloadNow");
  Expect(bind(&host) == NORV_S_OK, server, "DllInitNorvCom");

  // The direct path.
  void* out = nullptr;
  std::string direct;
  if (getClassObject(type.classId, &norv::IID_IClassFactory, &out) == NORV_S_OK) {
    auto* factory = static_cast<norv::IClassFactory*>(out);
    void* object = nullptr;
    if (factory->CreateInstance(nullptr, type.iid, &object) == NORV_S_OK) {
      direct = type.answers(object);
      static_cast<norv::IUnknown*>(object)->Release();
    }
    factory->Release();
  }
  Expect(!direct.empty(), server, "an object through DllGetClassObject");

  // The runtime's path: the object comes from the module this host loaded and bound.
  void* object = nullptr;
  const HRESULT created = CoCreateInstance(Platform(*type.classId), nullptr, CLSCTX_INPROC_SERVER,
                                           Platform(*type.iid), &object);
  std::printf("%s: CoCreateInstance 0x%08lX\n", server, static_cast<unsigned long>(created));
  if (created != S_OK || object == nullptr) {
    ++failures;
    FreeLibrary(module);
    return;
  }
  HMODULE owner = nullptr;
  GetModuleHandleExA(
      GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
      static_cast<LPCSTR>(TableOf(object)), &owner);
  Expect(owner == module, server, "the runtime's object comes from the module the host bound");
  const std::string runtime = type.answers(object);
  std::printf("%s: %s\n", server, runtime.c_str());
  Expect(runtime == direct, server, "the same answers through CoCreateInstance as directly");

  SecondThread job = {&type, TableOf(object), E_FAIL, false};
  HANDLE thread = CreateThread(nullptr, 0, CreateOnSecondThread, &job, 0, nullptr);
  WaitForSingleObject(thread, INFINITE);
  CloseHandle(thread);
  std::printf("%s: second thread: CoCreateInstance 0x%08lX, %s\n", server,
              static_cast<unsigned long>(job.status),
              job.sameTable ? "the server's own object" : "another object");
  Expect(job.status == S_OK && job.sameTable, server, "the second thread's object");

  // From here on only the runtime holds the DLL.
  FreeLibrary(module);
  FreeUnused(type, canUnloadNow, "object alive", true);
  static_cast<norv::IUnknown*>(object)->Release();

  IClassFactory* factory = nullptr;
  Expect(CoGetClassObject(Platform(*type.classId), CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                          reinterpret_cast<void**>(&factory)) == S_OK,
         server, "CoGetClassObject");
  if (factory == nullptr) return;
  factory->LockServer(TRUE);
  factory->Release();
  FreeUnused(type, canUnloadNow, "server locked", true);
  factory = nullptr;
  CoGetClassObject(Platform(*type.classId), CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                   reinterpret_cast<void**>(&factory));
  if (factory == nullptr) return;
  factory->LockServer(FALSE);
  factory->Release();
  std::printf("%s: blocks outstanding before the unload: %ld\n", server, host.liveBlocks());
  FreeUnused(type, canUnloadNow, "all released", false);
}

// Where the servers' documented answers differ from the runtime's conventions, and what the other
// threading model gives. Answers the DLL, loaded by the host and bound to apartmentHost at the end.
HMODULE Differences(const std::string& path) {
  const Class& type = kClasses[0];
  HMODULE module = LoadLibraryA(path.c_str());
  if (module == nullptr) return nullptr;
  const auto bind = Entry<norv::DllInitNorvComFunction>(module, "DllInitNorvCom");
  bind(&host);

  // An outer object: IID_IUnknown gives an ordinary object that neither keeps nor asks the outer.
  norv::IUnknown* outerObject = nullptr;
  CoCreateInstance(Platform(*type.classId), nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                   reinterpret_cast<void**>(&outerObject));
  auto* outer = reinterpret_cast<::IUnknown*>(outerObject);
  void* inner = nullptr;
  const HRESULT aggregated =
      CoCreateInstance(Platform(*type.classId), outer, CLSCTX_INPROC_SERVER, IID_IUnknown, &inner);
  void* primary = nullptr;
  const HRESULT aggregatedPrimary = CoCreateInstance(
      Platform(*type.classId), outer, CLSCTX_INPROC_SERVER, Platform(*type.iid), &primary);
  std::printf("outer object: IUnknown 0x%08lX (%s), the primary interface 0x%08lX\n",
              static_cast<unsigned long>(aggregated),
              inner != nullptr && inner != outerObject ? "an ordinary object" : "no object",
              static_cast<unsigned long>(aggregatedPrimary));
  Expect(aggregated == S_OK && inner != nullptr && aggregatedPrimary == E_NOINTERFACE, type.server,
         "an outer object");
  if (inner != nullptr) static_cast<norv::IUnknown*>(inner)->Release();
  if (outerObject != nullptr) Expect(outerObject->Release() == 0, type.server, "the outer's count");

  // A class registered for the DLL that it does not serve.
  static const norv::Guid kOther = {
      0x6E6F7276, 0x00FA, 0x4000, {0x80, 0x00, 0x6F, 0x74, 0x68, 0x65, 0x72, 0x01}};
  Register(kOther, path, "Both");
  void* nothing = nullptr;
  const HRESULT other =
      CoCreateInstance(Platform(kOther), nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &nothing);
  Unregister(kOther);
  std::printf("a class the DLL does not serve: 0x%08lX\n", static_cast<unsigned long>(other));
  Expect(other == E_FAIL && nothing == nullptr, type.server, "another class");

  // ThreadingModel Apartment, asked for from the multi-threaded apartment: the runtime creates
  // the object in an apartment of its own and hands out a proxy, which needs a proxy/stub for the
  // interface; there is none.
  bind(&apartmentHost);
  Register(*type.classId, path, "Apartment");
  void* proxied = nullptr;
  const HRESULT apartment = CoCreateInstance(Platform(*type.classId), nullptr, CLSCTX_INPROC_SERVER,
                                             Platform(*type.iid), &proxied);
  std::printf("ThreadingModel Apartment: CoCreateInstance 0x%08lX\n",
              static_cast<unsigned long>(apartment));
  Expect(apartment == E_NOINTERFACE && proxied == nullptr, type.server, "Apartment");
  return module;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: component_runtime SKYFILL HINGE KETTLE\n");
    return 2;
  }
  for (int i = 0; i < 3; ++i) {
    if (!Register(*kClasses[i].classId, argv[i + 1], "Both")) {
      std::printf("FAILED: cannot register %s\n", kClasses[i].server);
      ++failures;
    }
  }
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  HMODULE module = nullptr;
  if (failures == 0) {
    for (int i = 0; i < 3; ++i) HostThroughRuntime(kClasses[i], argv[i + 1]);
    module = Differences(argv[1]);
  }
  CoUninitialize();
  if (module != nullptr) {
    std::printf("ThreadingModel Apartment: %ld blocks never returned\n",
                apartmentHost.liveBlocks());
    FreeLibrary(module);
  }
  for (const Class& type : kClasses) Unregister(*type.classId);
  std::printf("host: %ld blocks outstanding, %ld error reports\n", host.liveBlocks(),
              host.errorReports());
  Expect(host.liveBlocks() == 0 && host.errorReports() == 0, "host", "every block back");
  std::printf("%d failed\n", failures);
  return failures == 0 ? 0 : 1;
}
