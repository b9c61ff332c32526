// The C++ view under the platform vendor's compiler ABI, at run time: a host that calls the
// servers only through the SDK's C++ interfaces (virtual calls, so every call goes through the
// index the vendor ABI gives the operation) and implements the host services as a C++ class, and
// prints the same lines as examples/c_host.
//
// No vendor C++ runtime is available here, so the host uses none: no standard library beyond the
// SDK's own header-only use of it, no exceptions, no run-time type information, no static
// constructors; it declares the few kernel32 functions it needs itself, writes its output with
// WriteFile and takes memory from the process heap. It loads skyfill.dll, hinge.dll and
// kettle.dll from its own folder. Exit code 0 when every call answered as documented.
#include <norv/hinge.h>
#include <norv/kettle.h>
#include <norv/skyfill.h>

extern "C" {
__declspec(dllimport) void* __stdcall LoadLibraryA(const char* path);
__declspec(dllimport) void* __stdcall GetProcAddress(void* module, const char* name);
__declspec(dllimport) int __stdcall FreeLibrary(void* module);
__declspec(dllimport) void* __stdcall GetStdHandle(unsigned long which);
__declspec(dllimport) int __stdcall WriteFile(void* file, const void* bytes, unsigned long size,
                                              unsigned long* written, void* overlapped);
__declspec(dllimport) void* __stdcall GetProcessHeap();
__declspec(dllimport) void* __stdcall HeapAlloc(void* heap, unsigned long flags, std::size_t size);
__declspec(dllimport) int __stdcall HeapFree(void* heap, unsigned long flags, void* block);
__declspec(dllimport) void __stdcall ExitProcess(unsigned int code);
}

namespace {

constexpr unsigned long kStandardOutput = static_cast<unsigned long>(-11);

// A line of output, built up and written whole.
class Line {
 public:
  Line& operator<<(const char* text) {
    while (*text != 0 && length_ < sizeof text_) text_[length_++] = *text++;
    return *this;
  }
  Line& operator<<(long value) {
    char digits[12];
    int count = 0;
    unsigned long magnitude =
        value < 0 ? 0ul - static_cast<unsigned long>(value) : static_cast<unsigned long>(value);
    do {
      digits[count++] = static_cast<char>('0' + magnitude % 10);
      magnitude /= 10;
    } while (magnitude != 0);
    if (value < 0) *this << "-";
    while (count > 0) Put(digits[--count]);
    return *this;
  }
  // A 32-bit value as 0x and eight lower-case hex digits.
  Line& Hex(std::int32_t value) {
    *this << "0x";
    for (int shift = 28; shift >= 0; shift -= 4)
      Put("0123456789abcdef"[(static_cast<std::uint32_t>(value) >> shift) & 0xF]);
    return *this;
  }
  ~Line() {
    Put('\n');
    unsigned long written = 0;
    WriteFile(GetStdHandle(kStandardOutput), text_, length_, &written, nullptr);
  }

 private:
  void Put(char c) {
    if (length_ < sizeof text_) text_[length_++] = c;
  }
  char text_[200];
  unsigned long length_ = 0;
};

int failures = 0;

void Expect(bool condition, const char* what) {
  if (!condition) {
    Line() << "FAILED: " << what;
    ++failures;
  }
}

// The host services: the process heap, with the blocks and reports counted.
class Host final : public norv::IHostServices {
 public:
  long liveBlocks = 0;
  long reports = 0;

  void NORV_CALL HostSlot0() noexcept override {}
  void NORV_CALL HostSlot1() noexcept override {}
  void NORV_CALL HostSlot2() noexcept override {}
  void NORV_CALL HostSlot3() noexcept override {}
  void NORV_CALL HostSlot4() noexcept override {}
  std::uint32_t NORV_CALL HostSlot5() noexcept override { return 0; }
  void NORV_CALL HostSlot6(std::uint32_t) noexcept override {}
  void NORV_CALL HostSlot7() noexcept override {}
  void NORV_CALL HostSlot8() noexcept override {}
  void NORV_CALL HostSlot9() noexcept override {}
  void NORV_CALL HostSlot10() noexcept override {}
  void NORV_CALL HostSlot11() noexcept override {}
  void NORV_CALL ReportError(std::int32_t code, std::uint32_t detail) noexcept override {
    Line() << "report: code " << static_cast<long>(code) << " detail " << static_cast<long>(detail);
    ++reports;
  }
  std::uint32_t NORV_CALL HostSlot13() noexcept override { return 0; }
  std::uint32_t NORV_CALL GetHostValue() noexcept override { return 0; }
  void* NORV_CALL Allocate(std::uint32_t size) noexcept override {
    void* block = HeapAlloc(GetProcessHeap(), 0, size != 0 ? size : 1);
    if (block != nullptr) ++liveBlocks;
    return block;
  }
  std::uint32_t NORV_CALL HostSlot16(std::uint32_t, std::uint32_t) noexcept override { return 0; }
  std::uint32_t NORV_CALL HostSlot17(std::uint32_t, std::uint32_t) noexcept override { return 0; }
  void NORV_CALL Free(void* block) noexcept override {
    if (HeapFree(GetProcessHeap(), 0, block) != 0) --liveBlocks;
  }
};

struct Server {
  void* module = nullptr;
  norv::DllCanUnloadNowFunction canUnloadNow = nullptr;
  norv::DllGetClassObjectFunction getClassObject = nullptr;
  norv::DllInitNorvComFunction initNorvCom = nullptr;
};

template <class Function>
Function Entry(void* module, const char* name) {
  return reinterpret_cast<Function>(GetProcAddress(module, name));
}

bool Load(const char* file, Server& server) {
  server.module = LoadLibraryA(file);
  if (server.module == nullptr) return false;
  server.canUnloadNow = Entry<norv::DllCanUnloadNowFunction>(server.module, "DllCanUnloadNow");
  server.getClassObject =
      Entry<norv::DllGetClassObjectFunction>(server.module, "DllGetClassObject");
  server.initNorvCom = Entry<norv::DllInitNorvComFunction>(server.module, "DllInitNorvCom");
  return server.canUnloadNow != nullptr && server.getClassObject != nullptr &&
         server.initNorvCom != nullptr;
}

// One object of `classId` as interface T, through a factory released at once; null on failure.
template <class T>
T* Create(const Server& server, const norv::Guid& classId) {
  void* out = nullptr;
  if (server.getClassObject(&classId, &norv::IID_IClassFactory, &out) != NORV_S_OK) return nullptr;
  auto* factory = static_cast<norv::IClassFactory*>(out);
  T* object = nullptr;
  if (norv::CreateInstance(factory, &object) != NORV_S_OK) object = nullptr;
  factory->Release();
  return object;
}

void PrintColour(const char* what, const norv::Colour& colour) {
  Line line;
  line << "skyfill " << what << ": kind " << static_cast<long>(colour.kind) << " red ";
  line.Hex(colour.red) << " green ";
  line.Hex(colour.green) << " blue ";
  line.Hex(colour.blue);
}

void UseSkyfill(const Server& server) {
  auto* sky = Create<norv::IGradientBackground>(server, norv::CLSID_GradientBackground);
  Expect(sky != nullptr, "creating a GradientBackground");
  if (sky == nullptr) return;
  Line() << "skyfill class code: " << static_cast<long>(sky->GetClassCode());
  const norv::Point3 down = {0, 0, -0x10000};
  const norv::Point3 up = {0, 0, 0x10000};
  norv::Colour colour = {};
  Expect(sky->EvaluateColour(&down, &colour) == NORV_S_OK, "EvaluateColour down");
  PrintColour("below the horizon", colour);
  colour = {};
  Expect(sky->EvaluateColour(&up, &colour) == NORV_S_OK, "EvaluateColour up");
  PrintColour("straight up", colour);
  Expect(sky->Release() == 0, "releasing the GradientBackground");
}

void UseHinge(const Server& server) {
  auto* link = Create<norv::IJointLink>(server, norv::CLSID_JointLink);
  Expect(link != nullptr, "creating a JointLink");
  if (link == nullptr) return;
  Line() << "hinge class code: " << static_cast<long>(link->GetClassCode());
  static_cast<norv::JointParameters*>(link->GetParameterBlock())->value = 0x4000;
  Expect(link->ParametersChanged() == NORV_S_OK, "ParametersChanged");
  norv::JointTransform transform = {};
  Expect(link->GetTransform(&transform) == NORV_S_OK, "GetTransform");
  {
    Line line;
    line << "hinge transform:";
    for (norv::FixedValue value : transform.matrix) line << " " << static_cast<long>(value);
    line << " | " << static_cast<long>(transform.translation.x) << " "
         << static_cast<long>(transform.translation.y) << " "
         << static_cast<long>(transform.translation.z);
  }
  Expect(link->Release() == 0, "releasing the JointLink");
}

struct Walk {
  long patches = 0;
  norv::Point3 first = {};
};

void NORV_CALL CountPatch(const norv::PatchPoints* patch, norv::PatchUserValue user) {
  auto* walk = reinterpret_cast<Walk*>(user);
  if (walk->patches++ == 0) walk->first = patch->points[0];
}

void UseKettle(const Server& server) {
  auto* model = Create<norv::IPatchModel>(server, norv::CLSID_TeapotModel);
  Expect(model != nullptr, "creating a TeapotModel");
  if (model == nullptr) return;
  Line() << "kettle class code: " << static_cast<long>(model->GetClassCode());
  Walk walk;
  Expect(
      model->ForEachPatch(CountPatch, reinterpret_cast<norv::PatchUserValue>(&walk)) == NORV_S_OK,
      "ForEachPatch");
  {
    Line line;
    line << "kettle patches: " << walk.patches << ", first point ";
    line.Hex(walk.first.x) << " ";
    line.Hex(walk.first.y) << " ";
    line.Hex(walk.first.z);
  }
  Expect(model->Release() == 0, "releasing the TeapotModel");
}

int Run() {
  static const char* const kFiles[3] = {"skyfill.dll", "hinge.dll", "kettle.dll"};
  static void (*const kUses[3])(const Server&) = {UseSkyfill, UseHinge, UseKettle};
  Host host;
  for (int i = 0; i < 3; ++i) {
    Server server;
    if (!Load(kFiles[i], server)) {
      Line() << "FAILED: cannot load " << kFiles[i];
      ++failures;
      continue;
    }
    Expect(server.initNorvCom(&host) == NORV_S_OK, "binding");
    kUses[i](server);
    Expect(server.canUnloadNow() == NORV_S_OK, "DllCanUnloadNow at the end");
    server.initNorvCom(nullptr);
    FreeLibrary(server.module);
  }
  Line() << "blocks outstanding: " << host.liveBlocks << ", reports: " << host.reports;
  Expect(host.liveBlocks == 0, "every block returned");
  Expect(host.reports == 0, "no report");
  return failures == 0 ? 0 : 1;
}

}  // namespace

// The program's entry point: there is no runtime to start.
extern "C" void __cdecl mainCRTStartup() { ExitProcess(static_cast<unsigned int>(Run())); }
