// A Windows host of the three norv servers, written as a host application would be: it includes
// <windows.h> and the SDK headers, loads skyfill.dll, hinge.dll and kettle.dll from its own folder
// (or from the folder given as its one argument) with norv::Library (LoadLibrary, the entry points
// by ordinal), binds each library to a host of its own (memory from the process heap), creates
// one object of each class, prints a sky colour, a joint transform and the first point of the
// teapot's first patch, releases everything, asks each library whether it can be unloaded and
// unloads it.
//
// Every value is printed as its raw 16.16 integer in hex (0x00010000 is 1.0), bit for bit what the
// server answered. Exit code 0 when every call answered as documented.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include <norv/helpers.h>

namespace {

// The host's services. The servers ask it for memory (every factory and object lives in a block
// from Allocate), report errors through it, and call GetHostValue once at each binding. The other
// slots belong to the host, are never called by a server and do nothing in the base.
class ExampleHost final : public norv::HostServicesBase {
 public:
  int liveBlocks() const { return liveBlocks_; }
  int errorReports() const { return errorReports_; }

  void NORV_CALL ReportError(std::int32_t code, std::uint32_t detail) noexcept override {
    ++errorReports_;
    std::printf("host: error report %ld (detail %lu)\n", static_cast<long>(code),
                static_cast<unsigned long>(detail));
  }
  std::uint32_t NORV_CALL GetHostValue() noexcept override { return 0; }
  void* NORV_CALL Allocate(std::uint32_t size) noexcept override {
    void* block = HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, size != 0 ? size : 1);
    if (block != nullptr) ++liveBlocks_;
    return block;
  }
  void NORV_CALL Free(void* block) noexcept override {
    if (block != nullptr && HeapFree(GetProcessHeap(), 0, block)) --liveBlocks_;
  }

 private:
  int liveBlocks_ = 0;
  int errorReports_ = 0;
};

// The server library `name` from `folder`: norv::Library loads it and finds its entry points by
// ordinal. Empty (false) when it cannot be loaded or is no server.
norv::Library Load(const std::string& folder, const char* name) {
  const std::string path = folder + name + ".dll";
  norv::Status status = NORV_S_OK;
  norv::Library library = norv::Library::Load(path.c_str(), &status);
  if (!library) {
    std::printf("%s: cannot load %s: %s (error %lu)\n", name, path.c_str(), norv_StatusName(status),
                static_cast<unsigned long>(GetLastError()));
  }
  return library;
}

// A new object of `classId` as interface T, created through a class factory that is released
// again at once (factories do not keep a library loaded); null on failure.
template <class T>
norv::Ref<T> Create(const norv::Library& library, const char* name, const norv::Guid& classId) {
  norv::Ref<T> object;
  const norv::Status status = library.CreateObject(classId, &object);
  if (status != NORV_S_OK) {
    std::printf("%s: creating an object answered %s\n", name, norv_StatusName(status));
  }
  return object;
}

unsigned long Raw(norv::FixedValue value) {
  return static_cast<unsigned long>(static_cast<std::uint32_t>(value));
}

// What the walk's callback keeps: the first point of the first patch, and the number of patches.
struct Walk {
  int patches = 0;
  norv::Point3 firstPoint{};
};

void NORV_CALL OnPatch(const norv::PatchPoints* patch, norv::PatchUserValue user) {
  Walk* walk = reinterpret_cast<Walk*>(user);
  if (walk->patches++ == 0) walk->firstPoint = patch->points[0];
}

}  // namespace

int main(int argc, char** argv) {
  std::string folder;
  if (argc > 1) {
    folder = argv[1];
  } else {
    char self[MAX_PATH];
    const DWORD length = GetModuleFileNameA(nullptr, self, MAX_PATH);
    folder.assign(self, length);
    folder.erase(folder.find_last_of("\\/") + 1);
  }
  if (!folder.empty() && folder.back() != '\\' && folder.back() != '/') folder += '\\';

  // The host first: it outlives the libraries bound to it, and they outlive their objects.
  ExampleHost host;
  norv::Library sky = Load(folder, "skyfill");
  norv::Library joint = Load(folder, "hinge");
  norv::Library teapot = Load(folder, "kettle");
  if (!sky || !joint || !teapot) return 1;
  for (norv::Library* library : {&sky, &joint, &teapot}) library->Bind(&host);

  bool ok = true;
  // skyfill: the colour straight up (the zenith colour) and straight down (the ground colour).
  if (auto background = Create<norv::IGradientBackground>(sky, "skyfill", norv::CLSID_GradientBackground)) {
    const struct {
      const char* name;
      norv::Point3 direction;
    } looks[] = {{"straight up", {0, 0, NORV_FIXED_ONE}},
                 {"straight down", {0, 0, -NORV_FIXED_ONE}}};
    for (const auto& look : looks) {
      norv::Colour colour{};
      ok &= background->EvaluateColour(&look.direction, &colour) == NORV_S_OK;
      std::printf("skyfill: colour %s: kind %ld, red 0x%08lX, green 0x%08lX, blue 0x%08lX\n",
                  look.name, static_cast<long>(colour.kind), Raw(colour.red), Raw(colour.green),
                  Raw(colour.blue));
    }
  } else {
    ok = false;
  }

  // hinge: a quarter turn about z (the default axis, pitch 1.0), set in the parameter block.
  if (auto link = Create<norv::IJointLink>(joint, "hinge", norv::CLSID_JointLink)) {
    norv::Parameters(link)->value = norv_FixedFromDouble(0.25);
    link->ParametersChanged();
    norv::JointTransform transform{};
    ok &= link->GetTransform(&transform) == NORV_S_OK;
    std::printf("hinge: transform at 0.25 turn about z: matrix");
    for (norv::FixedValue cell : transform.matrix) std::printf(" 0x%08lX", Raw(cell));
    std::printf(", translation 0x%08lX 0x%08lX 0x%08lX\n", Raw(transform.translation.x),
                Raw(transform.translation.y), Raw(transform.translation.z));
  } else {
    ok = false;
  }

  // kettle: walk the patches; the user value carries a pointer to the walk's record.
  if (auto model = Create<norv::IPatchModel>(teapot, "kettle", norv::CLSID_TeapotModel)) {
    Walk walk;
    ok &= model->ForEachPatch(&OnPatch, reinterpret_cast<norv::PatchUserValue>(&walk)) == NORV_S_OK;
    std::printf("kettle: %d patches, the first patch's first point 0x%08lX 0x%08lX 0x%08lX\n",
                walk.patches, Raw(walk.firstPoint.x), Raw(walk.firstPoint.y),
                Raw(walk.firstPoint.z));
  } else {
    ok = false;
  }

  // Every Ref is gone, so everything is released: every block is back with the host and each
  // library may be unloaded.
  std::printf("host: %d blocks left, %d error reports\n", host.liveBlocks(), host.errorReports());
  const norv::Status unload[3] = {sky.CanUnloadNow(), joint.CanUnloadNow(), teapot.CanUnloadNow()};
  std::printf("DllCanUnloadNow: skyfill %s, hinge %s, kettle %s\n", norv_StatusName(unload[0]),
              norv_StatusName(unload[1]), norv_StatusName(unload[2]));
  ok &= host.liveBlocks() == 0 && host.errorReports() == 0;
  for (const norv::Status status : unload) ok &= status == NORV_S_OK;

  // Each library is unbound and unloaded, now that DllCanUnloadNow allows it.
  for (norv::Library* library : {&sky, &joint, &teapot}) ok &= library->Unload() == NORV_S_OK;
  return ok ? 0 : 1;
}
