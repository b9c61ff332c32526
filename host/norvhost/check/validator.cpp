#include "host/norvhost/check/validator.h"

#include <cctype>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

#include <norv/component.h>

#include "host/norvhost/check/stack_balance.h"
#include "host/norvhost/check/stress_checks.h"
#include "host/norvhost/common/tool_error.h"
#include "host/loaded_library.h"
#include "host/interface_calls.h"

namespace norv::tool {

using devhost::RecordingHost;
using devhost::LoadedLibrary;
namespace slots = devhost::slots;

namespace {

// An identifier no server answers.
constexpr Guid kForeignIid = {
    0x6E6F7276, 0x7F7F, 0x4F00, {0x8A, 0x11, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01}};

std::string Answer(Status status, const void* out) {
  return StatusName(status) + (out == nullptr ? " with null" : " with an object");
}

std::string Count(std::uint64_t n) { return std::to_string(n); }

// Why the checks of the primary interface are skipped for a class known only by its identifier.
const char* const kNoInterface =
    "the primary interface is not known (--interface or a server description)";
// Why the checks of the class's own slots are skipped.
const char* const kNoDescription =
    "no server description (NAME.norv.json beside the library, or --describe FILE)";

// QueryInterface and CreateInstance with a null identifier, which the slot wrappers (taking the
// identifier by reference) cannot express.
constexpr const Guid* kNullId = nullptr;
Status QueryNullId(void* object, void** out) {
  return devhost::CallSlot<Status>(object, &norv_IUnknownTable::QueryInterface, kNullId, out);
}
Status CreateNullId(void* factory, void** out) {
  return devhost::CallSlot<Status>(factory, &norv_IClassFactoryTable::CreateInstance,
                                   static_cast<void*>(nullptr), kNullId, out);
}

// Finds the class the library serves while it is still unbound: DllGetClassObject answers
// NORV_E_FAIL for any other class, and NORV_E_OUTOFMEMORY for its own, as no host memory can be had
// yet.
bool IdentifyClass(Conversation& c, const std::vector<ClassDescription>& candidates, bool named) {
  c.Stage("DllGetClassObject before binding");
  const Recognition recognition = RecogniseClass(
      candidates,
      [&](const Guid& classId, void** factory) {
        return c.library->GetClassObject(classId, IID_IClassFactory, factory);
      },
      [](void* factory) { slots::Release(factory); });
  const ClassDescription* found = recognition.found;
  if (found == nullptr && named) {
    const std::string id = GuidText(candidates.front().classId);
    c.report.Fail(
        "class identifier", "a factory for " + id,
        std::filesystem::path(c.library->path()).filename().string() + " does not serve " + id);
    return false;
  }
  if (found == nullptr) {
    c.report.Fail("class identifier", "one of " + KnownClassNames() + " (or --class)",
                  "E_FAIL for each");
    return false;
  }
  c.report.SetClassName(found->name);
  c.report.Expect("DllGetClassObject before binding", "E_OUTOFMEMORY with null",
                  StatusName(recognition.status) +
                      (recognition.answeredNull ? " with null" : " with an object"));
  c.description = *found;
  return recognition.found != nullptr;
}

void Bind(Conversation& c) {
  c.Stage("DllInitNorvCom");
  const Status bound = c.library->InitNorvCom(&c.host);
  const std::uint32_t calls = c.host.hostValueCalls();
  c.report.Expect("DllInitNorvCom binds", "S_OK, GetHostValue called 1 time",
                  StatusName(bound) + ", GetHostValue called " + Count(calls) + " time" +
                      (calls == 1 ? "" : "s"));
}

// The refusals of DllGetClassObject, then the two factories it must hand out.
bool EntryPoints(Conversation& c) {
  c.Stage("DllGetClassObject");
  const LoadedLibrary& library = *c.library;
  void* out = &c.host;
  Status status = library.GetClassObject(kForeignIid, kForeignIid, &out);
  c.report.Expect("DllGetClassObject refuses another class first", "E_FAIL with null",
                  Answer(status, out));
  for (const ClassDescription& other : KnownClasses()) {
    if (IsEqualGUID(other.classId, c.description.classId)) continue;
    out = &c.host;
    status = library.GetClassObject(other.classId, IID_IClassFactory, &out);
    c.report.Expect("DllGetClassObject refuses " + other.name, "E_FAIL with null",
                    Answer(status, out));
  }
  out = &c.host;
  status = library.GetClassObject(c.description.classId, kForeignIid, &out);
  c.report.Expect("DllGetClassObject refuses another interface", "E_NOINTERFACE with null",
                  Answer(status, out));
  c.report.Expect(
      "DllGetClassObject with a null out pointer", "E_POINTER",
      StatusName(library.GetClassObject(c.description.classId, IID_IClassFactory, nullptr)));
  out = &c.host;
  status = library.GetClassObject(kNullId, &IID_IClassFactory, &out);
  c.report.Expect("DllGetClassObject with a null class identifier", "E_POINTER with null",
                  Answer(status, out));
  out = &c.host;
  status = library.GetClassObject(&c.description.classId, kNullId, &out);
  c.report.Expect("DllGetClassObject with a null interface identifier", "E_POINTER with null",
                  Answer(status, out));
  c.report.Expect("no allocation for refused DllGetClassObject", "0",
                  Count(c.host.allocationCalls()));

  void* factory = nullptr;
  status = library.GetClassObject(c.description.classId, IID_IClassFactory, &factory);
  if (!c.report.Expect("DllGetClassObject for IClassFactory", "S_OK with an object",
                       Answer(status, factory))) {
    return false;
  }
  c.factory = factory;
  return true;
}

void FactorySlots(Conversation& c) {
  c.Stage("DllGetClassObject for IUnknown");
  void* const factory = c.factory;
  void* second = nullptr;
  Status status = c.library->GetClassObject(c.description.classId, IID_IUnknown, &second);
  c.report.Expect("DllGetClassObject for IUnknown", "S_OK with an object", Answer(status, second));
  c.report.Require("each DllGetClassObject makes a new factory", second != factory,
                   "two distinct factories", "the same pointer twice");

  c.Stage("QueryInterface of the factory");
  for (const Guid* iid : {&IID_IUnknown, &IID_IClassFactory}) {
    void* out = nullptr;
    status = slots::QueryInterface(factory, *iid, &out);
    const std::uint32_t count = status == NORV_S_OK ? slots::Release(factory) : 0;
    c.report.Expect("factory QueryInterface " +
                        std::string(iid == &IID_IUnknown ? "IUnknown" : "IClassFactory"),
                    "S_OK, the same pointer, one reference taken",
                    StatusName(status) +
                        (out == factory ? ", the same pointer" : ", another pointer") + ", " +
                        (count == 1 ? "one reference taken" : "count " + Count(count)));
  }
  void* out = &c.host;
  status = slots::QueryInterface(factory, IID_IComponent, &out);
  c.report.Expect("factory QueryInterface refuses IComponent", "E_NOINTERFACE with null",
                  Answer(status, out));
  c.report.Expect("factory QueryInterface with a null out pointer", "E_POINTER",
                  StatusName(slots::QueryInterface(factory, IID_IUnknown, nullptr)));
  out = &c.host;
  status = QueryNullId(factory, &out);
  c.report.Expect("factory QueryInterface with a null identifier", "E_POINTER with null",
                  Answer(status, out));

  c.Stage("AddRef and Release of the factory");
  const std::uint32_t up = slots::AddRef(factory);
  const std::uint32_t down = slots::Release(factory);
  c.report.Expect("factory reference count", "AddRef 2, Release 1",
                  "AddRef " + Count(up) + ", Release " + Count(down));
  c.Stage("DllCanUnloadNow");
  c.report.Expect("factories alone let the library unload", "S_OK",
                  StatusName(c.library->CanUnloadNow()));

  c.Stage("LockServer");
  const Status locked = slots::LockServer(factory, 1);
  const Status whileLocked = c.library->CanUnloadNow();
  const Status unlocked = slots::LockServer(factory, 0);
  const Status afterUnlock = c.library->CanUnloadNow();
  c.report.Expect("LockServer keeps the library loaded", "S_OK S_FALSE S_OK S_OK",
                  StatusName(locked) + " " + StatusName(whileLocked) + " " + StatusName(unlocked) +
                      " " + StatusName(afterUnlock));
  if (second != nullptr) {
    c.Stage("Release of the second factory");
    c.report.Expect("the second factory's last Release", "0", Count(slots::Release(second)));
  }
}

// CreateInstance's refusals, then the objects the later stages use.
bool CreateObjects(Conversation& c) {
  c.Stage("CreateInstance(a refused interface)");
  void* const factory = c.factory;
  const std::uint64_t allocationsBefore = c.host.allocationCalls();
  void* const outer = &c.host;  // any non-null pointer: a server never calls it
  void* out = &c.host;
  Status status = slots::CreateInstance(factory, nullptr, IID_IClassFactory, &out);
  c.report.Expect("CreateInstance refuses IClassFactory", "E_NOINTERFACE with null",
                  Answer(status, out));
  out = &c.host;
  status = slots::CreateInstance(factory, nullptr, kForeignIid, &out);
  c.report.Expect("CreateInstance refuses another interface", "E_NOINTERFACE with null",
                  Answer(status, out));
  if (c.description.primaryIid) {
    out = &c.host;
    status = slots::CreateInstance(factory, outer, *c.description.primaryIid, &out);
    c.report.Expect("CreateInstance refuses an outer object with the primary interface",
                    "E_NOINTERFACE with null", Answer(status, out));
  } else {
    c.report.Skip("CreateInstance refuses an outer object with the primary interface",
                  kNoInterface);
  }
  c.report.Expect("CreateInstance with a null out pointer", "E_POINTER",
                  StatusName(slots::CreateInstance(factory, nullptr, IID_IUnknown, nullptr)));
  out = &c.host;
  status = CreateNullId(factory, &out);
  c.report.Expect("CreateInstance with a null identifier", "E_POINTER with null",
                  Answer(status, out));
  c.report.Expect("refused CreateInstance allocates nothing", "0 allocations, DllCanUnloadNow S_OK",
                  Count(c.host.allocationCalls() - allocationsBefore) +
                      " allocations, DllCanUnloadNow " + StatusName(c.library->CanUnloadNow()));

  c.Stage("CreateInstance(IUnknown)");
  void* object = nullptr;
  status = slots::CreateInstance(factory, nullptr, IID_IUnknown, &object);
  if (!c.report.Expect("CreateInstance IUnknown", "S_OK with an object", Answer(status, object))) {
    return false;
  }
  c.object = object;
  if (c.description.primaryIid) {
    c.Stage("CreateInstance(primary interface)");
    void* primary = nullptr;
    status = slots::CreateInstance(factory, nullptr, *c.description.primaryIid, &primary);
    if (c.report.Expect("CreateInstance primary interface", "S_OK with an object",
                        Answer(status, primary))) {
      c.primaryObject = primary;
    }
  } else {
    c.report.Skip("CreateInstance primary interface", kNoInterface);
  }
  c.Stage("CreateInstance(outer object)");
  void* withOuter = nullptr;
  status = slots::CreateInstance(factory, outer, IID_IUnknown, &withOuter);
  const std::uint32_t count = withOuter != nullptr ? slots::Release(withOuter) : 1;
  c.report.Expect("CreateInstance with an outer object and IUnknown", "S_OK, an ordinary object",
                  StatusName(status) +
                      (count == 0 ? ", an ordinary object" : ", last Release " + Count(count)));
  c.Stage("AddRef and Release of an object");
  const std::uint32_t up = slots::AddRef(object);
  const std::uint32_t down = slots::Release(object);
  c.report.Expect("a new object holds one reference", "AddRef 2, Release 1",
                  "AddRef " + Count(up) + ", Release " + Count(down));
  c.Stage("DllCanUnloadNow");
  c.report.Expect("live objects keep the library loaded", "S_FALSE",
                  StatusName(c.library->CanUnloadNow()));
  return true;
}

void InterfaceChain(Conversation& c) {
  c.Stage("QueryInterface");
  void* const object = c.object;
  struct Named {
    const char* name;
    const Guid* iid;
  };
  std::vector<Named> chain = {{"IUnknown", &IID_IUnknown}};
  if (c.description.primaryIid) {
    chain.push_back({"primary", &*c.description.primaryIid});
  } else {
    c.report.Skip("QueryInterface primary", kNoInterface);
  }
  chain.push_back({"IComponent", &IID_IComponent});
  chain.push_back({"IComponentBase", &IID_IComponentBase});
  for (const Named& entry : chain) {
    void* out = nullptr;
    const Status status = slots::QueryInterface(object, *entry.iid, &out);
    const std::uint32_t count = status == NORV_S_OK ? slots::Release(object) : 0;
    c.report.Expect(
        std::string("QueryInterface ") + entry.name, "S_OK, the same pointer, one reference taken",
        StatusName(status) + (out == object ? ", the same pointer" : ", another pointer") + ", " +
            (count == 1 ? "one reference taken" : "count " + Count(count)));
  }
  std::vector<Named> refused = {{"IClassFactory", &IID_IClassFactory},
                                {"an unknown interface", &kForeignIid}};
  // Another known class's interface, unless this class serves the same one under its own class.
  for (const ClassDescription& other : KnownClasses()) {
    const bool sameInterface =
        c.description.primaryIid && IsEqualGUID(*other.primaryIid, *c.description.primaryIid);
    if (!IsEqualGUID(other.classId, c.description.classId) && !sameInterface) {
      refused.push_back({other.name.c_str(), &*other.primaryIid});
    }
  }
  for (const Named& entry : refused) {
    void* out = &c.host;
    const Status status = slots::QueryInterface(object, *entry.iid, &out);
    c.report.Expect(
        std::string("QueryInterface refuses ") + entry.name +
            (entry.iid == &IID_IClassFactory || entry.iid == &kForeignIid ? "" : "'s interface"),
        "E_NOINTERFACE with null", Answer(status, out));
  }
  c.report.Expect("QueryInterface with a null out pointer", "E_POINTER",
                  StatusName(slots::QueryInterface(object, IID_IUnknown, nullptr)));
  void* out = &c.host;
  const Status status = QueryNullId(object, &out);
  c.report.Expect("QueryInterface with a null identifier", "E_POINTER with null",
                  Answer(status, out));
  const std::uint32_t up = slots::AddRef(object);
  slots::Release(object);
  c.report.Expect("refused queries take no reference", "AddRef 2", "AddRef " + Count(up));
}

void SharedSlots(Conversation& c) {
  void* const object = c.object;
  c.Stage("GetStatus");
  c.report.Expect("GetStatus", "0", Count(slots::GetStatus(object)));
  c.Stage("Request");
  c.report.Expect("Request", "E_NOTIMPL", StatusName(slots::Request(object, 12345)));
  c.Stage("GetClassCode");
  c.classCode = slots::GetClassCode(object);
  if (c.description.classCode) {
    c.report.Expect("GetClassCode", std::to_string(*c.description.classCode),
                    std::to_string(c.classCode));
  } else {
    c.report.Skip("GetClassCode",
                  "the class code is not known (--class-code or a server "
                  "description)");
  }
  c.Stage("GetParameterBlock");
  void* block = slots::GetParameterBlock(object);
  const std::ptrdiff_t offset = static_cast<std::ptrdiff_t>(sizeof(void*) + 4);
  const std::string where =
      block == nullptr
          ? "null"
          : "object + " + std::to_string(static_cast<char*>(block) - static_cast<char*>(object));
  std::string expected = "null or object + " + std::to_string(offset);
  bool ok = block == nullptr || static_cast<char*>(block) - static_cast<char*>(object) == offset;
  if (c.description.parameterBlockSize) {
    expected =
        *c.description.parameterBlockSize == 0 ? "null" : "object + " + std::to_string(offset);
    ok = where == expected;
  }
  c.report.Require("GetParameterBlock", ok, expected, where);
  // A block larger than the object holds (a description that overstates it) is never written:
  // the later checks then take the class for one without a block.
  const std::size_t size = c.description.parameterBlockSize.value_or(0);
  if (size > 0 && block != nullptr &&
      !c.report.Require("the parameter block lies inside the object", c.host.Holds(block, size),
                        std::to_string(size) + " bytes inside the object's memory",
                        "past the end of the object")) {
    c.description.parameterBlockSize.reset();
  }
  c.Stage("ParametersChanged");
  c.report.Expect("ParametersChanged", "S_OK", StatusName(slots::ParametersChanged(object)));
}

// Ends with the conversation's IUnknown object released.
void CloneObject(Conversation& c) {
  c.Stage("Clone");
  void* const object = c.object;
  c.object = nullptr;
  // A pattern in the block, so that a clone with the defaults does not pass for a copy.
  const std::size_t size = c.description.parameterBlockSize.value_or(0);
  if (auto* block = static_cast<unsigned char*>(slots::GetParameterBlock(object));
      block != nullptr) {
    for (std::size_t i = 0; i < size; ++i) block[i] = static_cast<unsigned char>(i * 73 + 19);
  }
  void* clone = slots::Clone(object);
  if (!c.report.Require("Clone", clone != nullptr && clone != object, "a new object",
                        clone == nullptr ? "null" : "the same pointer")) {
    slots::Release(object);
    return;
  }
  const std::uint32_t up = slots::AddRef(clone);
  const std::uint32_t down = slots::Release(clone);
  c.report.Expect("a clone holds one reference", "AddRef 2, Release 1",
                  "AddRef " + Count(up) + ", Release " + Count(down));
  c.report.Expect("a clone has the same class code", std::to_string(c.classCode),
                  std::to_string(slots::GetClassCode(clone)));
  if (size > 0) {
    const void* copied = slots::GetParameterBlock(clone);
    const void* source = slots::GetParameterBlock(object);
    const bool same =
        copied != nullptr && source != nullptr && std::memcmp(copied, source, size) == 0;
    c.report.Require("a clone copies the parameter block", same, "the same bytes",
                     copied == nullptr || source == nullptr ? "no parameter block" : "other bytes");
  }
  if (!c.description.parameterBlockSize) {
    c.report.Skip("a clone copies the parameter block",
                  "the size of the parameter block is not known (a server description)");
  }
  // Releasing the source first leaves the clone usable and the library loaded.
  const std::uint32_t last = slots::Release(object);
  const Status unload = c.library->CanUnloadNow();
  const std::uint32_t cloneLast = slots::Release(clone);
  c.report.Expect("a clone outlives its source", "0, S_FALSE, 0",
                  Count(last) + ", " + StatusName(unload) + ", " + Count(cloneLast));
}

// Init rebinds the whole library. The library still holds this host's factory (and maybe an
// object) when Init moves it to the other host: it may tell this host so, once, with the
// blocks-outstanding report.
void Rebind(Conversation& c) {
  c.Stage("Init(another host)");
  RecordingHost other;
  void* target = c.primaryObject;
  if (target == nullptr) slots::CreateInstance(c.factory, nullptr, IID_IUnknown, &target);
  std::string got = "no object";
  if (target != nullptr) {
    const std::size_t reportsBefore = c.host.reports().size();
    const Status rebound = slots::Init(target, &other);
    if (c.host.reports().size() == reportsBefore + 1 &&
        c.host.reports().back().code == NORV_REPORT_BLOCKS_OUTSTANDING) {
      c.rebindingReports = 1;
    }
    void* made = nullptr;
    slots::CreateInstance(c.factory, nullptr, IID_IUnknown, &made);
    void* copy = made != nullptr ? slots::Clone(made) : nullptr;
    const bool inOther =
        made != nullptr && other.IsLive(made) && copy != nullptr && other.IsLive(copy);
    if (copy != nullptr) slots::Release(copy);
    if (made != nullptr) slots::Release(made);
    got = StatusName(rebound) + ", GetHostValue " + Count(other.hostValueCalls()) + ", " +
          (inOther ? "new objects in the new host" : "new objects elsewhere") + ", " +
          Count(other.liveBlocks()) + " blocks left there";
    c.library->InitNorvCom(&c.host);
    if (target != c.primaryObject) slots::Release(target);
  }
  c.report.Expect("Init rebinds the whole library",
                  "S_OK, GetHostValue 1, new objects in the new host, 0 blocks left there", got);
  if (c.primaryObject != nullptr) {
    c.Stage("Release");
    slots::Release(c.primaryObject);
    c.primaryObject = nullptr;
  }
}

// What the host's guards found: a failed check naming each fault, or a passed one.
void CheckMemoryGuards(RecordingHost& host, CheckReport& report) {
  const std::string memory = MemoryProblems(host);
  report.Require("the host's memory guards", memory.empty(),
                 "intact, every request within the caps", memory);
}

void EndConversation(Conversation& c) {
  c.Stage("the factory's last Release");
  c.report.Expect("the factory's last Release", "0", Count(slots::Release(c.factory)));
  c.factory = nullptr;
  c.Stage("DllCanUnloadNow");
  c.report.Expect("DllCanUnloadNow after the last release", "S_OK",
                  StatusName(c.library->CanUnloadNow()));
  RecordingHost& host = c.host;
  c.report.Expect("every block returned to the host", "0 live blocks",
                  Count(host.liveBlocks()) + " live blocks");
  c.report.Expect("no bad frees", "0", Count(host.badFrees()));
  CheckMemoryGuards(c.host, c.report);
  c.report.Expect("no calls of unused host slots", "0", Count(host.unexpectedCalls()));
  c.report.Expect("no error reports", "0", Count(host.reports().size() - c.rebindingReports));
}

// Tracks whether the host refused an allocation since the last question.
class RefusalWatch {
 public:
  explicit RefusalWatch(const RecordingHost& host)
      : host_(host), seen_(host.refusedAllocations()) {}
  bool Refused() {
    const bool refused = host_.refusedAllocations() != seen_;
    seen_ = host_.refusedAllocations();
    return refused;
  }

 private:
  const RecordingHost& host_;
  std::uint64_t seen_;
};

// A short conversation in which any allocation may be refused: a factory, an object for each
// interface a host may ask for, a clone of each, then everything released. Answers the problems
// seen, or an empty list.
std::vector<std::string> RefusableConversation(const LoadedLibrary& library, RecordingHost& host,
                                               const ClassDescription& description) {
  std::vector<std::string> problems;
  RefusalWatch watch(host);
  void* factory = nullptr;
  Status status = library.GetClassObject(description.classId, IID_IClassFactory, &factory);
  if (watch.Refused()) {
    if (status != NORV_E_OUTOFMEMORY || factory != nullptr) {
      problems.push_back("DllGetClassObject answered " + Answer(status, factory));
    }
    if (factory != nullptr) return problems;
    status = library.GetClassObject(description.classId, IID_IClassFactory, &factory);
  }
  if (status != NORV_S_OK || factory == nullptr) {
    problems.push_back("DllGetClassObject answered " + Answer(status, factory));
    return problems;
  }
  std::vector<void*> held;
  const Guid& primary = description.primaryIid ? *description.primaryIid : IID_IUnknown;
  for (const Guid* iid : {&IID_IUnknown, &primary}) {
    void* object = nullptr;
    status = slots::CreateInstance(factory, nullptr, *iid, &object);
    if (watch.Refused()) {
      if (status != NORV_E_OUTOFMEMORY || object != nullptr) {
        problems.push_back("refused CreateInstance answered " + Answer(status, object));
      }
      const Status unload = library.CanUnloadNow();
      if (unload != (held.empty() ? NORV_S_OK : NORV_S_FALSE)) {
        problems.push_back("refused CreateInstance left DllCanUnloadNow at " + StatusName(unload));
      }
    } else if (status != NORV_S_OK || object == nullptr) {
      problems.push_back("CreateInstance answered " + Answer(status, object));
    }
    if (object != nullptr) held.push_back(object);
  }
  for (std::size_t i = 0, n = held.size(); i < n; ++i) {
    void* copy = slots::Clone(held[i]);
    if (watch.Refused()) {
      if (copy != nullptr) problems.push_back("refused Clone answered an object");
    } else if (copy == nullptr) {
      problems.push_back("Clone answered null");
    }
    if (copy != nullptr) held.push_back(copy);
  }
  for (void* object : held) {
    const std::uint32_t count = slots::Release(object);
    if (count != 0) problems.push_back("an object's last Release answered " + Count(count));
  }
  const std::uint32_t count = slots::Release(factory);
  if (count != 0) problems.push_back("the factory's last Release answered " + Count(count));
  const Status unload = library.CanUnloadNow();
  if (unload != NORV_S_OK)
    problems.push_back("DllCanUnloadNow answered " + StatusName(unload) + " at the end");
  return problems;
}

void CheckRefusals(Conversation& c) {
  const LoadedLibrary& library = *c.library;
  CheckReport& report = c.report;
  std::uint64_t allocations = 0;
  {
    c.Stage("conversation without refusals");
    RecordingHost host;
    ApplyLimits(host, c.limits);
    host.SetCallSite(c.stage.c_str());
    library.InitNorvCom(&host);
    const std::vector<std::string> problems = RefusableConversation(library, host, c.description);
    library.InitNorvCom(nullptr);
    allocations = host.allocationCalls();
    if (!report.Require("conversation without refusals", problems.empty() && allocations > 0,
                        "every call answered", problems.empty() ? "no allocation" : problems[0])) {
      return;
    }
  }
  for (std::uint64_t n = 1; n <= allocations; ++n) {
    const std::string name = "allocation " + Count(n) + " of " + Count(allocations) + " refused";
    c.Stage(name);
    RecordingHost host;
    ApplyLimits(host, c.limits);
    host.SetCallSite(c.stage.c_str());
    library.InitNorvCom(&host);
    host.RefuseAllocation(n);
    std::vector<std::string> problems = RefusableConversation(library, host, c.description);
    library.InitNorvCom(nullptr);
    if (host.refusedAllocations() != 1) {
      problems.push_back(Count(host.refusedAllocations()) + " allocations refused");
    }
    if (host.liveBlocks() != 0)
      problems.push_back(Count(host.liveBlocks()) + " blocks not returned");
    if (host.badFrees() != 0) problems.push_back(Count(host.badFrees()) + " bad frees");
    const std::string memory = MemoryProblems(host);
    if (!memory.empty()) problems.push_back(memory);
    std::string got;
    for (const std::string& p : problems) got += (got.empty() ? "" : "; ") + p;
    report.Require(name, problems.empty(), "the documented failure and nothing kept", got);
  }
}

// Plays the unit `name` when it is chosen, else reports it skipped.
template <class Play>
void PlayUnit(Conversation& c, const std::string& name, Play play) {
  if (c.selection.Selected(name)) {
    play();
  } else {
    c.report.Skip(name, c.selection.WhyNot(name));
  }
}

// The whole conversation with a bound library, from the entry points to the last release; false
// when a stage failed that the later ones need.
bool Converse(Conversation& c) {
  if (!c.selection.Selected("conversation")) {
    c.report.Skip("conversation", c.selection.WhyNot("conversation"));
    c.report.SetMuted(true);
  }
  Bind(c);
  if (!EntryPoints(c)) return false;
  FactorySlots(c);
  if (!CreateObjects(c)) return false;
  InterfaceChain(c);
  SharedSlots(c);
  CloneObject(c);
  Rebind(c);
  // The class's own units are reported as chosen, whatever becomes of the conversation's results.
  const bool conversationMuted = !c.selection.Selected("conversation");
  c.report.SetMuted(false);
  if (c.description.profile != nullptr) {
    PlayUnit(c, "class behaviour", [&] {
      c.description.profile->checkBehaviour(
          {c.factory, c.report, c.host, [&](const std::string& stage) { c.Stage(stage); }});
    });
  }
  if (c.description.described) {
    PlayUnit(c, "own slots", [&] { CheckDescribedSlots(c); });
  } else {
    c.report.Skip("own slots", kNoDescription);
  }
  c.report.SetMuted(conversationMuted);
  EndConversation(c);
  return true;
}

// Unbinds the library at the end, whatever became of the conversation, so it never keeps a pointer
// to a host that has gone away, and releases what the conversation still holds.
void Unbind(Conversation& c) {
  c.Stage("DllInitNorvCom(null)");
  for (void* held : {c.primaryObject, c.object, c.factory}) {
    if (held != nullptr) slots::Release(held);
  }
  c.primaryObject = c.object = c.factory = nullptr;
  c.library->InitNorvCom(nullptr);
}

}  // namespace

void Conversation::Stage(const std::string& name) {
  stage = name;
  host.SetCallSite(stage.c_str());
  if (report.listener() != nullptr) report.listener()->StageBegins(stage);
}

CheckReport ValidateLibrary(const std::string& path, const ValidatorOptions& options,
                            ReportListener* listener) {
  CheckReport report(path, listener);
  Conversation c(report);
  c.limits = options.memory;
  ApplyLimits(c.host, c.limits);
  std::optional<ServerDescription> described;
  if (!options.description.empty()) {
    c.Stage("server description");
    try {
      described = LoadServerDescription(options.description);
    } catch (const ToolError& error) {
      report.Fail("server description", "a description norvhost can read", error.what());
      return report;
    }
  }
  const std::vector<ClassDescription> candidates = CandidateClasses(options.stated, described);
  const bool named = described || options.stated.classId;
  c.Stage("load the library");
  std::string error;
  c.library = LoadedLibrary::Open(path, &error);
  if (c.library == nullptr) throw ToolError(error);
  c.selection = CheckSelection(options.only, options.skip);
#if NORV_HAVE_STACK_PROBE
  // On 32-bit x86 each slot is first called from the stack probe; after a call that came back
  // unbalanced, every ordinary call would leave the tool's own stack pointer off.
  if (c.selection.Selected("stack balance")) {
    c.Stage("stack balance");
    if (!CheckStackBalance(*c.library, candidates, report)) {
      report.Fail("the rest of the conversation", "played once every call balances the stack",
                  "not played");
      return report;
    }
  } else {
    report.Skip("stack balance", c.selection.WhyNot("stack balance"));
  }
#endif
  if (IdentifyClass(c, candidates, named)) {
    const bool whole = Converse(c);
    Unbind(c);
    const bool muted = !c.selection.Selected("conversation");
    report.SetMuted(false);
    if (whole) {
      PlayUnit(c, "refusals", [&] { CheckRefusals(c); });
      PlayUnit(c, "threads", [&] {
        c.Stage("thread checks");
        CheckThreads(*c.library, c.description, options.threads, c.limits, report);
      });
      PlayUnit(c, "random stress", [&] {
        c.Stage("random stress");
        CheckStress(*c.library, c.description, options.stress, options.seed, c.limits, report);
      });
    } else if (muted) {
      report.Fail("conversation", "played to the end, as the chosen checks need it",
                  "a check of the conversation failed (see it with --only conversation)");
    } else {
      CheckMemoryGuards(c.host, report);
    }
  }
  c.Stage("unload the library");
  c.library.reset();
  return report;
}

std::optional<Guid> ParseGuid(const std::string& text) {
  std::string hex;
  std::string s = text;
  if (s.size() == 38 && s.front() == '{' && s.back() == '}') s = s.substr(1, 36);
  if (s.size() != 36) return std::nullopt;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash != (s[i] == '-')) return std::nullopt;
    if (!dash) {
      if (!std::isxdigit(static_cast<unsigned char>(s[i]))) return std::nullopt;
      hex += s[i];
    }
  }
  const auto field = [&](std::size_t at, std::size_t digits) {
    return static_cast<std::uint32_t>(std::stoul(hex.substr(at, digits), nullptr, 16));
  };
  Guid guid{};
  guid.data1 = field(0, 8);
  guid.data2 = static_cast<std::uint16_t>(field(8, 4));
  guid.data3 = static_cast<std::uint16_t>(field(12, 4));
  for (int i = 0; i < 8; ++i) guid.data4[i] = static_cast<std::uint8_t>(field(16 + 2 * i, 2));
  return guid;
}

}  // namespace norv::tool
