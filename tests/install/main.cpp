// A host built outside the norv tree against an installed norv and its SDK headers alone: it loads
// each installed server library by path, binds it to a small host of its own, creates one object
// of the server's class, calls one of its operations, releases everything and checks that every
// block came back and that the library may be unloaded.
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <set>

#include <norv/component.h>
#include <norv/helpers.h>
#include <norv/host_services.h>
#ifdef NORV_SKYFILL_PATH
#include <norv/skyfill.h>
#endif
#ifdef NORV_HINGE_PATH
#include <norv/hinge.h>
#endif
#ifdef NORV_KETTLE_PATH
#include <norv/kettle.h>
#endif

namespace {

using namespace norv;

// Memory from the C heap, every live block remembered.
class Host final : public HostServicesBase {
 public:
  // A report is only printed, not counted in failures, so a server that reports an error can still
  // pass.
  void NORV_CALL ReportError(std::int32_t code, std::uint32_t) noexcept override {
    std::printf("  report %d\n", code);
  }
  std::uint32_t NORV_CALL GetHostValue() noexcept override { return 0; }
  void* NORV_CALL Allocate(std::uint32_t size) noexcept override {
    void* block = std::malloc(size);
    if (block != nullptr) live.insert(block);
    return block;
  }
  void NORV_CALL Free(void* block) noexcept override {
    // Erasing first means only a block handed out here and still live reaches std::free; null, a
    // foreign pointer or a second free of the same block erases nothing and is ignored.
    if (live.erase(block) == 1) std::free(block);
  }

  std::set<void*> live;
};

// Shared by all servers: a failed check adds one and the run goes on, and main turns the total
// into the exit code.
int failures = 0;

void Expect(bool ok, const char* server, const char* what) {
  if (!ok) {
    std::printf("%s: %s failed\n", server, what);
    ++failures;
  }
}

// A name the library lacks comes back as null, which Drive must check before calling through the
// pointer.
template <class Function>
Function Export(void* library, const char* name) {
  return reinterpret_cast<Function>(dlsym(library, name));
}

// Loads `path`, creates one object answering `primaryIid` and hands it to `use`.
template <class Interface, class Use>
void Drive(const char* server, const char* path, const Guid& classId, const Guid& primaryIid,
           Use use) {
  // RTLD_NOW makes an unresolved function fail here, where dlerror can explain it, instead of in
  // the middle of a later call. RTLD_LOCAL keeps one server's symbols from resolving another's.
  void* library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    std::printf("%s: cannot load %s: %s\n", server, path, dlerror());
    ++failures;
    return;
  }
  auto canUnloadNow = Export<DllCanUnloadNowFunction>(library, "DllCanUnloadNow");
  auto getClassObject = Export<DllGetClassObjectFunction>(library, "DllGetClassObject");
  auto initNorvCom = Export<DllInitNorvComFunction>(library, "DllInitNorvCom");
  Expect(canUnloadNow && getClassObject && initNorvCom, server, "finding the three exports");
  if (canUnloadNow && getClassObject && initNorvCom) {
    // Declared before the factory and the object exist, so it is still there to take their blocks
    // back when they are released.
    Host host;
    Expect(initNorvCom(&host) == NORV_S_OK, server, "DllInitNorvCom");
    void* factory = nullptr;
    Expect(
        getClassObject(&classId, &IID_IClassFactory, &factory) == NORV_S_OK && factory != nullptr,
        server, "DllGetClassObject");
    if (factory != nullptr) {
      void* object = nullptr;
      auto* classFactory = static_cast<IClassFactory*>(factory);
      // The object is requested under primaryIid, which must be the identifier of Interface: the
      // casts from void* below rely on that match.
      Expect(classFactory->CreateInstance(nullptr, &primaryIid, &object) == NORV_S_OK &&
                 object != nullptr,
             server, "CreateInstance");
      if (object != nullptr) {
        Expect(canUnloadNow() == NORV_S_FALSE, server, "DllCanUnloadNow with an object alive");
        use(static_cast<Interface*>(object));
        // Release answers the references left, so 0 also shows that use kept none of its own.
        Expect(static_cast<Interface*>(object)->Release() == 0, server, "the object's Release");
      }
      Expect(classFactory->Release() == 0, server, "the factory's Release");
    }
    Expect(canUnloadNow() == NORV_S_OK, server, "DllCanUnloadNow at the end");
    Expect(host.live.empty(), server, "returning every block");
  }
  // Every call into the library has to come before this, since its code may be unmapped here.
  dlclose(library);
  std::printf("%s: %s\n", server, failures == 0 ? "loaded, object created and released" : "FAILED");
}

}  // namespace

int main() {
  int servers = 0;
#ifdef NORV_SKYFILL_PATH
  ++servers;
  Drive<IGradientBackground>("skyfill", NORV_SKYFILL_PATH, CLSID_GradientBackground,
                             IID_IGradientBackground, [](IGradientBackground* sky) {
                               // Coordinates carry 16 fraction bits, so 0x10000 is 1.0 and this is
                               // the unit vector along z. Only the status is checked, not the
                               // colour.
                               const Point3 up = {0, 0, 0x10000};
                               Colour colour = {};
                               Expect(sky->EvaluateColour(&up, &colour) == NORV_S_OK, "skyfill",
                                      "EvaluateColour");
                             });
#endif
#ifdef NORV_HINGE_PATH
  ++servers;
  Drive<IJointLink>(
      "hinge", NORV_HINGE_PATH, CLSID_JointLink, IID_IJointLink,
      [](IJointLink* joint) { Expect(joint->GetDegreeCount() == 1, "hinge", "GetDegreeCount"); });
#endif
#ifdef NORV_KETTLE_PATH
  ++servers;
  Drive<IPatchModel>(
      "kettle", NORV_KETTLE_PATH, CLSID_TeapotModel, IID_IPatchModel, [](IPatchModel* model) {
        std::uintptr_t patches = 0;
        // Without a capture the lambda converts to a plain function pointer, so the counter's
        // address travels through the user value.
        const PatchCallback count = [](const PatchPoints*, PatchUserValue user) {
          ++*reinterpret_cast<std::uintptr_t*>(user);
        };
        Expect(
            model->ForEachPatch(count, reinterpret_cast<PatchUserValue>(&patches)) == NORV_S_OK &&
                patches == 32,
            "kettle", "ForEachPatch over 32 patches");
      });
#endif
  // With no path macro defined nothing is checked and failures stays 0, which would otherwise pass
  // as success.
  if (servers == 0) {
    std::printf("the installation holds no server library\n");
    return 1;
  }
  return failures == 0 ? 0 : 1;
}
