// A host written in C++17 on the helpers of norv/helpers.h, for Linux and Windows: it loads the
// three norv servers with norv::Library, binds them to a norv::CountingHost, holds every object in
// a norv::Ref, calls every slot of the class factory and of each class's interface, and unloads
// each library once DllCanUnloadNow allows it.
//
// Usage: cpp_host SKYFILL HINGE KETTLE (the paths of the three server libraries). Prints what the
// servers answered, every 16.16 value as its raw 32-bit integer in hex (0x00010000 is 1.0); exits
// with 0 when every call answered as documented.
//
// The order of declarations is the order of lifetimes: the host first, then each Library, then
// the Refs to its objects, so that the objects are released before their library is asked to
// unload and the library is gone before its host.
#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>  // first: the loader of norv/helpers.h uses it
#endif

#include <cstdint>
#include <cstdio>

#include <norv/helpers.h>

namespace {

int failures = 0;

void Expect(bool ok, const char* server, const char* what) {
  if (!ok) {
    std::printf("FAILED: %s: %s\n", server, what);
    ++failures;
  }
}

unsigned long Raw(norv::FixedValue value) {
  return static_cast<unsigned long>(static_cast<std::uint32_t>(value));
}

// The class factory's five slots, and the shared slots 0 to 9 of `object`, of class `classId`:
// every answer is the documented one. Unload is refused while the object lives.
template <class T>
void UseFactoryAndSharedSlots(const char* server, norv::Library& library, const norv::Guid& classId,
                              const norv::Ref<T>& object, norv::IHostServices* host) {
  norv::Ref<norv::IClassFactory> factory;
  Expect(norv::GetClassObject(library.Entries().getClassObject, classId, &factory) == NORV_S_OK,
         server, "DllGetClassObject");
  if (!factory) return;
  norv::Ref<norv::IUnknown> factoryUnknown;
  Expect(norv::QueryInterface(factory, &factoryUnknown) == NORV_S_OK &&
             factoryUnknown.Get() == factory.Get(),
         server, "the factory's QueryInterface(IUnknown)");
  const norv::Ref<norv::IClassFactory> factoryCopy = factory;  // AddRef; Release at its end
  Expect(factory->LockServer(1) == NORV_S_OK && library.CanUnloadNow() == NORV_S_FALSE, server,
         "LockServer(1) keeps the library");
  Expect(factory->LockServer(0) == NORV_S_OK, server, "LockServer(0)");
  norv::Ref<T> another;
  Expect(norv::CreateInstance(factory, &another) == NORV_S_OK && another, server,
         "CreateInstance");

  // Slots 0 to 2: one pointer for every interface of the chain.
  norv::Ref<norv::IUnknown> unknown;
  norv::Ref<norv::IComponentBase> base;
  norv::Ref<norv::IComponent> component;
  norv::Ref<T> primary;
  Expect(norv::QueryInterface(object, &unknown) == NORV_S_OK &&
             norv::QueryInterface(object, &base) == NORV_S_OK &&
             norv::QueryInterface(object, &component) == NORV_S_OK &&
             norv::QueryInterface(object, &primary) == NORV_S_OK,
         server, "QueryInterface for each interface of the chain");
  Expect(static_cast<void*>(unknown.Get()) == static_cast<void*>(object.Get()) &&
             static_cast<void*>(primary.Get()) == static_cast<void*>(object.Get()),
         server, "one pointer for every interface");
  norv::Ref<norv::IClassFactory> noFactory;
  Expect(norv::QueryInterface(object, &noFactory) == NORV_E_NOINTERFACE && !noFactory,
         server, "QueryInterface(IClassFactory) refused");

  // Slots 3 to 9.
  Expect(object->Init(host) == NORV_S_OK, server, "Init");
  const auto clone = norv::Ref<norv::IComponentBase>::Adopt(object->Clone());
  Expect(static_cast<bool>(clone), server, "Clone");
  Expect(object->GetStatus() == 0, server, "GetStatus");
  Expect(object->ParametersChanged() == NORV_S_OK, server, "ParametersChanged");
  Expect(object->Request(0) == NORV_E_NOTIMPL, server, "Request");
  std::printf("%s class code: %d, parameter block: %s\n", server, object->GetClassCode(),
              object->GetParameterBlock() != nullptr ? "yes" : "none");

  Expect(library.Unload() == NORV_S_FALSE && library, server,
         "Unload refused while an object lives");
}

// ---- skyfill ----

void PrintColour(const char* what, const norv::Colour& colour) {
  std::printf("skyfill %s: kind %ld red 0x%08lx green 0x%08lx blue 0x%08lx\n", what,
              static_cast<long>(colour.kind), Raw(colour.red), Raw(colour.green),
              Raw(colour.blue));
}

void UseSkyfill(norv::Library& library, norv::IHostServices* host) {
  norv::Ref<norv::IGradientBackground> sky;
  Expect(library.CreateObject(norv::CLSID_GradientBackground, &sky) == NORV_S_OK, "skyfill",
         "creating a GradientBackground");
  if (!sky) return;
  UseFactoryAndSharedSlots("skyfill", library, norv::CLSID_GradientBackground, sky, host);
  const struct {
    const char* name;
    norv::Point3 direction;
  } looks[] = {
      {"below the horizon", norv_Point3FromDoubles(0, 0, -1)},
      {"straight up", norv_Point3FromDoubles(0, 0, 1)},
      // Directions are not normalised: this one, 45 degrees above the default sun, is as bright
      // as the sun's disc.
      {"towards (0, -2, 2)", norv_Point3FromDoubles(0, -2, 2)},
  };
  for (const auto& look : looks) {
    norv::Colour colour{};
    Expect(sky->EvaluateColour(&look.direction, &colour) == NORV_S_OK, "skyfill",
           "EvaluateColour");
    PrintColour(look.name, colour);
  }
}

// ---- hinge ----

void PrintTransform(const char* what, const norv::JointTransform& transform) {
  std::printf("hinge %s:", what);
  for (const norv::FixedValue cell : transform.matrix) std::printf(" %ld", static_cast<long>(cell));
  std::printf(" | %ld %ld %ld\n", static_cast<long>(transform.translation.x),
              static_cast<long>(transform.translation.y),
              static_cast<long>(transform.translation.z));
}

void UseHinge(norv::Library& library, norv::IHostServices* host) {
  norv::Ref<norv::IJointLink> link;
  Expect(library.CreateObject(norv::CLSID_JointLink, &link) == NORV_S_OK, "hinge",
         "creating a JointLink");
  if (!link) return;
  UseFactoryAndSharedSlots("hinge", library, norv::CLSID_JointLink, link, host);
  // An eighth of a turn in the parameter block, and another eighth through the degree: degrees
  // are numbered from 1.
  norv::Parameters(link)->value = norv_FixedFromDouble(0.125);
  Expect(link->ParametersChanged() == NORV_S_OK, "hinge", "ParametersChanged");
  const norv::FixedValue eighth = norv_FixedFromDouble(0.125);
  Expect(link->GetDegreeCount() == 1, "hinge", "GetDegreeCount");
  Expect(link->AddToDegree(1, &eighth) == NORV_S_OK, "hinge", "AddToDegree");
  norv::FixedValue lower = 0;
  norv::FixedValue upper = 0;
  Expect(link->GetDegreeLimits(1, &lower, &upper) == NORV_S_OK, "hinge", "GetDegreeLimits");
  std::printf("hinge degree 1 limits: 0x%08lx 0x%08lx\n", Raw(lower), Raw(upper));
  // Degree 0 is no degree: S_OK, and nothing written.
  lower = upper = 0;
  Expect(link->GetDegreeLimits(0, &lower, &upper) == NORV_S_OK && lower == 0 && upper == 0,
         "hinge", "GetDegreeLimits of degree 0 writes nothing");
  norv::JointTransform transform{};
  Expect(link->GetTransform(&transform) == NORV_S_OK, "hinge", "GetTransform");
  PrintTransform("transform", transform);
  Expect(link->GetTransformDerivative(1, &transform) == NORV_S_OK, "hinge",
         "GetTransformDerivative");
  PrintTransform("derivative", transform);
}

// ---- kettle ----

struct Walk {
  int patches = 0;
  norv::Point3 firstPoint{};
};

void NORV_CALL OnPatch(const norv::PatchPoints* patch, norv::PatchUserValue user) {
  Walk* const walk = reinterpret_cast<Walk*>(user);
  if (walk->patches++ == 0) walk->firstPoint = patch->points[0];
}

void UseKettle(norv::Library& library, norv::IHostServices* host) {
  norv::Ref<norv::IPatchModel> model;
  Expect(library.CreateObject(norv::CLSID_TeapotModel, &model) == NORV_S_OK, "kettle",
         "creating a TeapotModel");
  if (!model) return;
  UseFactoryAndSharedSlots("kettle", library, norv::CLSID_TeapotModel, model, host);
  Walk walk;
  Expect(model->ForEachPatch(&OnPatch, reinterpret_cast<norv::PatchUserValue>(&walk)) == NORV_S_OK,
         "kettle", "ForEachPatch");
  std::printf("kettle patches: %d, first point 0x%08lx 0x%08lx 0x%08lx\n", walk.patches,
              Raw(walk.firstPoint.x), Raw(walk.firstPoint.y), Raw(walk.firstPoint.z));
  Expect(model->Slot10() == 1 && model->Slot14() == 0, "kettle", "slots 10 and 14");
  const norv::Status unimplemented[] = {model->Slot12(0, 0, 0),    model->Slot13(0),
                                        model->Slot15(0, 0),       model->Slot16(0, 0, 0, 0),
                                        model->Slot17(0, 0, 0, 0), model->Slot18(0),
                                        model->Slot19(0, 0, 0, 0, 0, 0)};
  for (const norv::Status status : unimplemented) {
    Expect(status == NORV_E_NOTIMPL, "kettle", "slots 12, 13 and 15 to 19");
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: cpp_host SKYFILL HINGE KETTLE\n");
    return 2;
  }
  norv::CountingHost host;
  const struct {
    const char* name;
    void (*use)(norv::Library&, norv::IHostServices*);
  } servers[] = {{"skyfill", UseSkyfill}, {"hinge", UseHinge}, {"kettle", UseKettle}};
  for (int i = 0; i < 3; ++i) {
    norv::Status status = NORV_S_OK;
    norv::Library library = norv::Library::Load(argv[i + 1], &status);
    if (!library) {
      std::printf("FAILED: cannot load %s (%s)\n", argv[i + 1], norv_StatusName(status));
      ++failures;
      continue;
    }
    Expect(library.Bind(&host) == NORV_S_OK, servers[i].name, "binding");
    servers[i].use(library, &host);  // every Ref of it is gone when this returns
    const norv::Status unload = library.Unload();
    std::printf("%s unloaded: %s\n", servers[i].name, norv_StatusName(unload));
    Expect(unload == NORV_S_OK, servers[i].name, "Unload once every object is released");
  }
  const norv_HostCounts& counts = host.Counts();
  std::printf("host: %ld blocks live, %ld allocations, %ld frees, %ld bad frees, %ld reports\n",
              counts.liveBlocks, counts.allocations, counts.frees, counts.badFrees,
              counts.reports);
  Expect(counts.liveBlocks == 0 && counts.badFrees == 0 && counts.reports == 0, "host",
         "every block back once, no report");
  return failures == 0 ? 0 : 1;
}
