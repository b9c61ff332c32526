/*
 * Plays a scripted conversation with a loaded server library and records each answer as a check in
 * one CheckReport. ValidateLibrary opens the library, identifies its class while no host is bound,
 * then binds a RecordingHost and works through the factory, the objects, cloning and rebinding
 * before it releases everything. The later checks read totals from that host's counters and the
 * reference counts, so a reference or block left over by an early step shows up as a failure at
 * the end. The runs with refused allocations, threads and stress follow once the library is
 * unbound again. A failure that leaves nothing to talk to ends the conversation early with the
 * report made so far.
 */
#include "host/norvhost/validator.h"

#include <cctype>
#include <cstring>
#include <memory>
#include <vector>

#include <norv/component.h>

#include "host/norvhost/stack_balance.h"
#include "host/norvhost/stress_checks.h"
#include "host/norvhost/tool_error.h"
#include "host/server_library.h"
#include "host/server_slots.h"

namespace norv::tool {

using devhost::RecordingHost;
using devhost::ServerLibrary;
namespace slots = devhost::slots;

namespace {

// An identifier no server answers.
constexpr Guid kForeignIid = {
    0x6E6F7276, 0x7F7F, 0x4F00, {0x8A, 0x11, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01}};

// Joins the status and the state of the out pointer in one text, so a single comparison covers
// both. A refusal that leaves a stale pointer behind reads "with an object" and fails against
// "with null".
std::string Answer(Status status, const void* out) {
  return StatusName(status) + (out == nullptr ? " with null" : " with an object");
}

std::string Count(std::uint64_t n) { return std::to_string(n); }

// QueryInterface and CreateInstance with a null identifier, which the slot wrappers (taking the
// identifier by reference) cannot express.
constexpr const Guid* kNullId = nullptr;
Status QueryNullId(void* object, void** out) {
  return devhost::CallSlot<Status>(object, devhost::kQueryInterface, kNullId, out);
}
Status CreateNullId(void* factory, void** out) {
  // The cast gives the outer argument the type void*; a bare nullptr would be passed on as
  // std::nullptr_t instead of as an object pointer.
  return devhost::CallSlot<Status>(factory, devhost::kCreateInstance, static_cast<void*>(nullptr),
                                   kNullId, out);
}

// Unbinds the library when the conversation ends, so it never keeps a pointer to a host that has
// gone away (the same library may be loaded again later in this process).
class UnbindAtExit {
 public:
  explicit UnbindAtExit(const ServerLibrary& library) : library_(library) {}
  // Not copyable, as the destructor of a copy would unbind the library while the conversation is
  // still going on.
  UnbindAtExit(const UnbindAtExit&) = delete;
  UnbindAtExit& operator=(const UnbindAtExit&) = delete;
  ~UnbindAtExit() { library_.InitNorvCom(nullptr); }

 private:
  const ServerLibrary& library_;
};

// Finds the class the library serves while it is still unbound: DllGetClassObject answers
// NORV_E_FAIL for any other class, and NORV_E_OUTOFMEMORY for its own, as no host memory can be had
// yet.
std::optional<ClassDescription> IdentifyClass(const ServerLibrary& library,
                                              const ValidatorOptions& options,
                                              CheckReport& report) {
  std::vector<ClassDescription> candidates;
  if (options.classId) {
    // A class stated by identifier starts with what the options say about it. If the identifier is
    // that of a known class, the known description replaces all of it, including the stated
    // interface and class code.
    ClassDescription stated;
    stated.name = "class " + GuidText(*options.classId);
    stated.classId = *options.classId;
    stated.primaryIid = options.primaryIid;
    stated.classCode = options.classCode;
    for (const ClassDescription& known : kKnownClasses) {
      if (IsEqualGUID(known.classId, *options.classId)) stated = known;
    }
    candidates.push_back(stated);
  } else {
    candidates.assign(std::begin(kKnownClasses), std::end(kKnownClasses));
  }
  for (const ClassDescription& candidate : candidates) {
    // The pointer starts out non-null, so a server that fails without clearing it is noticed.
    void* factory = &report;  // must come back null
    const Status status = library.GetClassObject(candidate.classId, IID_IClassFactory, &factory);
    // While searching the known classes, E_FAIL just means trying the next one. For a stated class
    // it is the final answer, so it goes on to be recorded as a failed check. Any other status
    // settles on this candidate, even where it fails the check below.
    if (status == NORV_E_FAIL && !options.classId) continue;
    report.SetClassName(candidate.name);
    report.Expect("DllGetClassObject before binding", "E_OUTOFMEMORY with null",
                  Answer(status, factory));
    // A server that hands out a factory while unbound fails the check, but the reference still has
    // to be given back.
    if (status == NORV_S_OK && factory != nullptr) slots::Release(factory);
    if (status == NORV_E_FAIL) return std::nullopt;
    return candidate;
  }
  report.Fail("class identifier", "one of GradientBackground, JointLink, TeapotModel (or --class)",
              "E_FAIL for each");
  return std::nullopt;
}

// What the host's guards found: a failed check naming each fault, or a passed one.
void CheckMemoryGuards(RecordingHost& host, CheckReport& report) {
  const std::string memory = MemoryProblems(host);
  report.Require("the host's memory guards", memory.empty(),
                 "intact, every request within the caps", memory);
}

// Tracks whether the host refused an allocation since the last question.
class RefusalWatch {
 public:
  // Starts from the host's present count, so refusals from before the watch was made are not
  // reported.
  explicit RefusalWatch(const RecordingHost& host)
      : host_(host), seen_(host.refusedAllocations()) {}
  // Asking also resets the watch. It has to be asked after each call that may allocate, or a
  // refusal would be blamed on a later call.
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
std::vector<std::string> RefusableConversation(const ServerLibrary& library, RecordingHost& host,
                                               const ClassDescription& description) {
  std::vector<std::string> problems;
  RefusalWatch watch(host);
  void* factory = nullptr;
  Status status = library.GetClassObject(description.classId, IID_IClassFactory, &factory);
  if (watch.Refused()) {
    // A refused allocation must surface as E_OUTOFMEMORY with a null pointer; either half alone is
    // a problem.
    if (status != NORV_E_OUTOFMEMORY || factory != nullptr) {
      problems.push_back("DllGetClassObject answered " + Answer(status, factory));
    }
    // A factory handed out in spite of the refusal is already listed as a problem, and the
    // conversation stops there. Otherwise the request is repeated, and it should now succeed
    // because a run refuses one allocation.
    if (factory != nullptr) return problems;
    status = library.GetClassObject(description.classId, IID_IClassFactory, &factory);
  }
  if (status != NORV_S_OK || factory == nullptr) {
    problems.push_back("DllGetClassObject answered " + Answer(status, factory));
    return problems;
  }
  std::vector<void*> held;
  // A class without a stated primary interface is asked for IUnknown twice, so the conversation
  // still makes two objects.
  const Guid& primary = description.primaryIid ? *description.primaryIid : IID_IUnknown;
  for (const Guid* iid : {&IID_IUnknown, &primary}) {
    void* object = nullptr;
    status = slots::Create(factory, nullptr, *iid, &object);
    if (watch.Refused()) {
      if (status != NORV_E_OUTOFMEMORY || object != nullptr) {
        problems.push_back("refused CreateInstance answered " + Answer(status, object));
      }
      // A failed creation must leave the count of live objects as it was. If the first object is
      // refused, nothing is held and the answer is S_OK; if the second is refused, the first is
      // still alive and the answer is S_FALSE.
      const Status unload = library.CanUnloadNow();
      if (unload != (held.empty() ? NORV_S_OK : NORV_S_FALSE)) {
        problems.push_back("refused CreateInstance left DllCanUnloadNow at " + StatusName(unload));
      }
    } else if (status != NORV_S_OK || object == nullptr) {
      problems.push_back("CreateInstance answered " + Answer(status, object));
    }
    if (object != nullptr) held.push_back(object);
  }
  // The size is taken once, before the loop, because the clones are appended to the same list:
  // with two objects held, indices 0 and 1 are cloned and the clones at 2 and 3 are not. Indexing
  // also stays valid when the vector moves its storage.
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
    // Each object and clone in the list holds one reference, so this Release must be the last and
    // answer 0.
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

void CheckRefusals(const ServerLibrary& library, const ClassDescription& description,
                   const MemoryLimits& limits, CheckReport& report) {
  // The first run refuses nothing and counts the host's allocation calls; each later run repeats
  // the conversation with a different one of them refused. If the factory, both objects and both
  // clones took one block each, the count would be 5, and n = 3 would refuse the second
  // CreateInstance.
  std::uint64_t allocations = 0;
  {
    RecordingHost host;
    ApplyLimits(host, limits);
    host.SetCallSite("the conversation with refusals");
    library.InitNorvCom(&host);
    const std::vector<std::string> problems = RefusableConversation(library, host, description);
    library.InitNorvCom(nullptr);
    allocations = host.allocationCalls();
    // Without a faultless first run the count means nothing, and with no allocations there is
    // nothing to refuse, so the refusal runs are skipped in both cases.
    if (!report.Require("conversation without refusals", problems.empty() && allocations > 0,
                        "every call answered", problems.empty() ? "no allocation" : problems[0])) {
      return;
    }
  }
  for (std::uint64_t n = 1; n <= allocations; ++n) {
    // A new host for each run starts its counters at zero, so the totals below belong to this one
    // refusal.
    RecordingHost host;
    ApplyLimits(host, limits);
    host.SetCallSite("the conversation with refusals");
    library.InitNorvCom(&host);
    host.RefuseAllocation(n);
    std::vector<std::string> problems = RefusableConversation(library, host, description);
    library.InitNorvCom(nullptr);
    // Exactly one refusal must have happened. None would mean that the run took another path and
    // never reached allocation n, so its good answers would prove nothing.
    if (host.refusedAllocations() != 1) {
      problems.push_back(Count(host.refusedAllocations()) + " allocations refused");
    }
    // Counted after the library is unbound, when the conversation has released all it held, so a
    // block still live here was leaked on the failure path.
    if (host.liveBlocks() != 0)
      problems.push_back(Count(host.liveBlocks()) + " blocks not returned");
    if (host.badFrees() != 0) problems.push_back(Count(host.badFrees()) + " bad frees");
    const std::string memory = MemoryProblems(host);
    if (!memory.empty()) problems.push_back(memory);
    std::string got;
    // All the problems of one run are joined with "; " into a single check, so each refused
    // allocation gives one line in the report.
    for (const std::string& p : problems) got += (got.empty() ? "" : "; ") + p;
    report.Require("allocation " + Count(n) + " of " + Count(allocations) + " refused",
                   problems.empty(), "the documented failure and nothing kept", got);
  }
}

}  // namespace

CheckReport ValidateLibrary(const std::string& path, const ValidatorOptions& options) {
  std::string error;
  std::unique_ptr<ServerLibrary> library = ServerLibrary::Open(path, &error);
  // A library that cannot be opened is an error of the tool's run, not a failed check, so no
  // report is made for it.
  if (library == nullptr) throw ToolError(error);
  CheckReport report(path);
#if NORV_HAVE_STACK_PROBE
  // On 32-bit x86 each slot is first called from the stack probe; after a call that came back
  // unbalanced, every ordinary call would leave the tool's own stack pointer off.
  if (!CheckStackBalance(*library, options, report)) {
    report.Fail("the rest of the conversation", "played once every call balances the stack",
                "not played");
    return report;
  }
#endif
  const std::optional<ClassDescription> found = IdentifyClass(*library, options, report);
  // IdentifyClass has recorded the failure by now and no host is bound yet, so there is nothing to
  // undo.
  if (!found) return report;
  const ClassDescription& description = *found;

  RecordingHost host;
  ApplyLimits(host, options.memory);
  // Declared after the host and therefore destroyed before it, so the early returns below also
  // unbind the library while the host still exists.
  UnbindAtExit unbind(*library);
  host.SetCallSite("DllInitNorvCom");
  // Binding must ask the host for its value exactly once; the host's call counter shows both a
  // missing and a repeated request.
  const Status bound = library->InitNorvCom(&host);
  report.Expect("DllInitNorvCom binds", "S_OK, GetHostValue called 1 time",
                StatusName(bound) + ", GetHostValue called " + Count(host.hostValueCalls()) +
                    " time" + (host.hostValueCalls() == 1 ? "" : "s"));

  // ---- entry points and the class factory ----
  void* out = &host;
  // Both identifiers are foreign, so the status tells which one is tested first: E_FAIL for the
  // class, where E_NOINTERFACE would mean that the interface was looked at before it. Here and in
  // the refusals below, out is set to the host's address beforehand, so that a server which leaves
  // it alone does not pass as having cleared it.
  Status status = library->GetClassObject(kForeignIid, kForeignIid, &out);
  report.Expect("DllGetClassObject refuses another class first", "E_FAIL with null",
                Answer(status, out));
  for (const ClassDescription& other : kKnownClasses) {
    if (IsEqualGUID(other.classId, description.classId)) continue;
    out = &host;
    status = library->GetClassObject(other.classId, IID_IClassFactory, &out);
    report.Expect("DllGetClassObject refuses " + other.name, "E_FAIL with null",
                  Answer(status, out));
  }
  out = &host;
  status = library->GetClassObject(description.classId, kForeignIid, &out);
  report.Expect("DllGetClassObject refuses another interface", "E_NOINTERFACE with null",
                Answer(status, out));
  report.Expect(
      "DllGetClassObject with a null out pointer", "E_POINTER",
      StatusName(library->GetClassObject(description.classId, IID_IClassFactory, nullptr)));
  out = &host;
  status = library->GetClassObject(kNullId, &IID_IClassFactory, &out);
  report.Expect("DllGetClassObject with a null class identifier", "E_POINTER with null",
                Answer(status, out));
  out = &host;
  status = library->GetClassObject(&description.classId, kNullId, &out);
  report.Expect("DllGetClassObject with a null interface identifier", "E_POINTER with null",
                Answer(status, out));
  // The counter has run since the host was made, so this covers the binding as well as the refused
  // requests.
  report.Expect("no allocation for refused DllGetClassObject", "0", Count(host.allocationCalls()));

  host.SetCallSite("DllGetClassObject");
  void* factory = nullptr;
  status = library->GetClassObject(description.classId, IID_IClassFactory, &factory);
  if (!report.Expect("DllGetClassObject for IClassFactory", "S_OK with an object",
                     Answer(status, factory))) {
    // Without a factory nothing more can be asked, but the guards are still read, as the failed
    // request may have damaged host memory.
    CheckMemoryGuards(host, report);
    return report;
  }
  void* second = nullptr;
  status = library->GetClassObject(description.classId, IID_IUnknown, &second);
  report.Expect("DllGetClassObject for IUnknown", "S_OK with an object", Answer(status, second));
  report.Require("each DllGetClassObject makes a new factory", second != factory,
                 "two distinct factories", "the same pointer twice");

  for (const Guid* iid : {&IID_IUnknown, &IID_IClassFactory}) {
    out = nullptr;
    status = slots::Query(factory, *iid, &out);
    // A successful query adds a reference, so giving it back must leave the factory's original
    // one, a count of 1. After a failed query nothing is released, since that would take away the
    // reference the rest of the conversation needs.
    const std::uint32_t count = status == NORV_S_OK ? slots::Release(factory) : 0;
    report.Expect("factory QueryInterface " +
                      std::string(iid == &IID_IUnknown ? "IUnknown" : "IClassFactory"),
                  "S_OK, the same pointer, one reference taken",
                  StatusName(status) +
                      (out == factory ? ", the same pointer" : ", another pointer") + ", " +
                      (count == 1 ? "one reference taken" : "count " + Count(count)));
  }
  out = &host;
  status = slots::Query(factory, IID_IComponent, &out);
  report.Expect("factory QueryInterface refuses IComponent", "E_NOINTERFACE with null",
                Answer(status, out));
  report.Expect("factory QueryInterface with a null out pointer", "E_POINTER",
                StatusName(slots::Query(factory, IID_IUnknown, nullptr)));
  out = &host;
  status = QueryNullId(factory, &out);
  report.Expect("factory QueryInterface with a null identifier", "E_POINTER with null",
                Answer(status, out));
  {
    // The counts also prove the steps before: a reference leaked by one of the refused queries
    // would make this AddRef answer 3 instead of 2. The results go into variables first because
    // the operands of + have no fixed order of evaluation.
    const std::uint32_t up = slots::AddRef(factory);
    const std::uint32_t down = slots::Release(factory);
    report.Expect("factory reference count", "AddRef 2, Release 1",
                  "AddRef " + Count(up) + ", Release " + Count(down));
  }
  // Two factories are alive at this point, and neither may hold the library in memory; that takes
  // an object or LockServer.
  report.Expect("factories alone let the library unload", "S_OK",
                StatusName(library->CanUnloadNow()));
  {
    const Status locked = slots::Lock(factory, 1);
    const Status whileLocked = library->CanUnloadNow();
    const Status unlocked = slots::Lock(factory, 0);
    const Status afterUnlock = library->CanUnloadNow();
    report.Expect("LockServer keeps the library loaded", "S_OK S_FALSE S_OK S_OK",
                  StatusName(locked) + " " + StatusName(whileLocked) + " " + StatusName(unlocked) +
                      " " + StatusName(afterUnlock));
  }
  // The second factory was needed for the comparison and the unload check. Its Release must reach
  // 0 without affecting the first.
  if (second != nullptr) {
    report.Expect("the second factory's last Release", "0", Count(slots::Release(second)));
  }

  // ---- CreateInstance ----
  host.SetCallSite("CreateInstance");
  // Taken after the factories were made, so the difference further down counts just the refused
  // creations.
  const std::uint64_t allocationsBefore = host.allocationCalls();
  void* const outer = &host;  // any non-null pointer: a server never calls it
  out = &host;
  status = slots::Create(factory, nullptr, IID_IClassFactory, &out);
  report.Expect("CreateInstance refuses IClassFactory", "E_NOINTERFACE with null",
                Answer(status, out));
  out = &host;
  status = slots::Create(factory, nullptr, kForeignIid, &out);
  report.Expect("CreateInstance refuses another interface", "E_NOINTERFACE with null",
                Answer(status, out));
  if (description.primaryIid) {
    out = &host;
    // An outer object is acceptable only together with IUnknown. The same outer pointer is passed
    // with IUnknown later and must then succeed.
    status = slots::Create(factory, outer, *description.primaryIid, &out);
    report.Expect("CreateInstance refuses an outer object with the primary interface",
                  "E_NOINTERFACE with null", Answer(status, out));
  }
  report.Expect("CreateInstance with a null out pointer", "E_POINTER",
                StatusName(slots::Create(factory, nullptr, IID_IUnknown, nullptr)));
  out = &host;
  status = CreateNullId(factory, &out);
  report.Expect("CreateInstance with a null identifier", "E_POINTER with null",
                Answer(status, out));
  // A refusal must come before any memory is requested and must not count as a live object, or the
  // library could never unload.
  report.Expect("refused CreateInstance allocates nothing", "0 allocations, DllCanUnloadNow S_OK",
                Count(host.allocationCalls() - allocationsBefore) +
                    " allocations, DllCanUnloadNow " + StatusName(library->CanUnloadNow()));

  void* object = nullptr;
  status = slots::Create(factory, nullptr, IID_IUnknown, &object);
  if (!report.Expect("CreateInstance IUnknown", "S_OK with an object", Answer(status, object))) {
    // The factory is a raw pointer that nothing releases on return, so this early exit has to do
    // it.
    slots::Release(factory);
    CheckMemoryGuards(host, report);
    return report;
  }
  void* primaryObject = nullptr;
  if (description.primaryIid) {
    status = slots::Create(factory, nullptr, *description.primaryIid, &primaryObject);
    report.Expect("CreateInstance primary interface", "S_OK with an object",
                  Answer(status, primaryObject));
  }
  {
    void* withOuter = nullptr;
    status = slots::Create(factory, outer, IID_IUnknown, &withOuter);
    // The outer pointer is expected to change nothing: the object has a single reference of its
    // own, and its first Release answers 0. When no object came back, 1 stands in for the count,
    // so the check fails.
    const std::uint32_t count = withOuter != nullptr ? slots::Release(withOuter) : 1;
    report.Expect("CreateInstance with an outer object and IUnknown", "S_OK, an ordinary object",
                  StatusName(status) +
                      (count == 0 ? ", an ordinary object" : ", last Release " + Count(count)));
  }
  {
    const std::uint32_t up = slots::AddRef(object);
    const std::uint32_t down = slots::Release(object);
    report.Expect("a new object holds one reference", "AddRef 2, Release 1",
                  "AddRef " + Count(up) + ", Release " + Count(down));
  }
  report.Expect("live objects keep the library loaded", "S_FALSE",
                StatusName(library->CanUnloadNow()));

  // ---- the interface chain ----
  struct Named {
    // Both pointers are borrowed, from the constants, the class description or the table of known
    // classes, and are used only while those exist.
    const char* name;
    const Guid* iid;
  };
  std::vector<Named> chain = {{"IUnknown", &IID_IUnknown}};
  if (description.primaryIid) chain.push_back({"primary", &*description.primaryIid});
  chain.push_back({"IComponent", &IID_IComponent});
  chain.push_back({"IComponentBase", &IID_IComponentBase});
  for (const Named& entry : chain) {
    // Success is expected here, so the pointer starts as null; it must come back equal to the
    // object for each interface in the chain.
    out = nullptr;
    status = slots::Query(object, *entry.iid, &out);
    const std::uint32_t count = status == NORV_S_OK ? slots::Release(object) : 0;
    report.Expect(
        std::string("QueryInterface ") + entry.name, "S_OK, the same pointer, one reference taken",
        StatusName(status) + (out == object ? ", the same pointer" : ", another pointer") + ", " +
            (count == 1 ? "one reference taken" : "count " + Count(count)));
  }
  std::vector<Named> refused = {{"IClassFactory", &IID_IClassFactory},
                                {"an unknown interface", &kForeignIid}};
  for (const ClassDescription& other : kKnownClasses) {
    if (!IsEqualGUID(other.classId, description.classId)) {
      // The identifier is dereferenced without a test, so an entry in the table of known classes
      // needs a primary interface.
      refused.push_back({other.name.c_str(), &*other.primaryIid});
    }
  }
  for (const Named& entry : refused) {
    out = &host;
    status = slots::Query(object, *entry.iid, &out);
    report.Expect(
        std::string("QueryInterface refuses ") + entry.name +
            (entry.iid == &IID_IClassFactory || entry.iid == &kForeignIid ? "" : "'s interface"),
        "E_NOINTERFACE with null", Answer(status, out));
  }
  report.Expect("QueryInterface with a null out pointer", "E_POINTER",
                StatusName(slots::Query(object, IID_IUnknown, nullptr)));
  out = &host;
  status = QueryNullId(object, &out);
  report.Expect("QueryInterface with a null identifier", "E_POINTER with null",
                Answer(status, out));
  {
    // The object still has its one original reference, so AddRef answers 2 unless an earlier
    // query, granted or refused, left one behind.
    const std::uint32_t up = slots::AddRef(object);
    slots::Release(object);
    report.Expect("refused queries take no reference", "AddRef 2", "AddRef " + Count(up));
  }

  // ---- the shared slots ----
  report.Expect("GetStatus", "0", Count(slots::GetStatus(object)));
  report.Expect("Request", "E_NOTIMPL", StatusName(slots::Request(object, 12345)));
  // Read even when no class code is known to compare it with, because the clone's code is checked
  // against it later.
  const std::int16_t classCode = slots::ClassCode(object);
  if (description.classCode) {
    report.Expect("GetClassCode", std::to_string(*description.classCode),
                  std::to_string(classCode));
  }
  {
    void* block = slots::ParameterBlock(object);
    // A parameter block must start one pointer and four bytes into the object: at 8 with 4-byte
    // pointers, at 12 with 8-byte ones. If the class's block size is known, 0 demands null and any
    // other size demands this offset; if it is not known, either answer passes.
    const std::ptrdiff_t offset = static_cast<std::ptrdiff_t>(sizeof(void*) + 4);
    const std::string where =
        block == nullptr
            ? "null"
            : "object + " + std::to_string(static_cast<char*>(block) - static_cast<char*>(object));
    std::string expected = "null or object + " + std::to_string(offset);
    bool ok = block == nullptr || static_cast<char*>(block) - static_cast<char*>(object) == offset;
    if (description.parameterBlockSize) {
      expected =
          *description.parameterBlockSize == 0 ? "null" : "object + " + std::to_string(offset);
      ok = where == expected;
    }
    report.Require("GetParameterBlock", ok, expected, where);
  }
  report.Expect("ParametersChanged", "S_OK", StatusName(slots::ParametersChanged(object)));

  // ---- Clone ----
  host.SetCallSite("Clone");
  void* clone = slots::Clone(object);
  if (report.Require("Clone", clone != nullptr && clone != object, "a new object",
                     clone == nullptr ? "null" : "the same pointer")) {
    // A clone starts its own count at 1 and does not inherit the source's.
    const std::uint32_t up = slots::AddRef(clone);
    const std::uint32_t down = slots::Release(clone);
    report.Expect("a clone holds one reference", "AddRef 2, Release 1",
                  "AddRef " + Count(up) + ", Release " + Count(down));
    report.Expect("a clone has the same class code", std::to_string(classCode),
                  std::to_string(slots::ClassCode(clone)));
    if (description.parameterBlockSize && *description.parameterBlockSize > 0) {
      const bool same = std::memcmp(slots::ParameterBlock(clone), slots::ParameterBlock(object),
                                    *description.parameterBlockSize) == 0;
      report.Require("a clone copies the parameter block", same, "the same bytes", "other bytes");
    }
    // Releasing the source first leaves the clone usable and the library loaded.
    const std::uint32_t last = slots::Release(object);
    // Cleared so that the release after this block, meant for the case where Clone failed, does
    // not release the object a second time.
    object = nullptr;
    const Status unload = library->CanUnloadNow();
    const std::uint32_t cloneLast = slots::Release(clone);
    report.Expect("a clone outlives its source", "0, S_FALSE, 0",
                  Count(last) + ", " + StatusName(unload) + ", " + Count(cloneLast));
  }
  if (object != nullptr) slots::Release(object);

  // ---- Init rebinds the whole library ----
  host.SetCallSite("Init");
  // The library still holds this host's factory (and maybe an object) when Init moves it to the
  // other host: it may tell this host so, once, with the blocks-outstanding report.
  std::size_t rebindingReports = 0;
  {
    RecordingHost other;
    void* target = primaryObject != nullptr ? primaryObject : nullptr;
    void* made = nullptr;
    // An object with the primary interface is used if there is one; otherwise one is created now,
    // while the library is still bound to the first host.
    if (target == nullptr) slots::Create(factory, nullptr, IID_IUnknown, &target);
    std::string got = "no object";
    if (target != nullptr) {
      const std::size_t reportsBefore = host.reports().size();
      const Status rebound = slots::Init(target, &other);
      // Exactly one new report with the blocks-outstanding code is excused and later subtracted
      // from the total. More reports, or another code, leave the excuse at 0 and count as errors.
      if (host.reports().size() == reportsBefore + 1 &&
          host.reports().back().code == NORV_REPORT_BLOCKS_OUTSTANDING) {
        rebindingReports = 1;
      }
      slots::Create(factory, nullptr, IID_IUnknown, &made);
      void* copy = made != nullptr ? slots::Clone(made) : nullptr;
      // Both a new object and its clone must live in the second host's memory, although the
      // factory that made the object came from the first host.
      const bool inOther =
          made != nullptr && other.IsLive(made) && copy != nullptr && other.IsLive(copy);
      if (copy != nullptr) slots::Release(copy);
      if (made != nullptr) slots::Release(made);
      got = StatusName(rebound) + ", GetHostValue " + Count(other.hostValueCalls()) + ", " +
            (inOther ? "new objects in the new host" : "new objects elsewhere") + ", " +
            Count(other.liveBlocks()) + " blocks left there";
      // The library goes back to the first host before the second one leaves scope, and before the
      // target, which was created under the first host, is released.
      library->InitNorvCom(&host);
      if (target != primaryObject) slots::Release(target);
    }
    report.Expect("Init rebinds the whole library",
                  "S_OK, GetHostValue 1, new objects in the new host, 0 blocks left there", got);
  }
  if (primaryObject != nullptr) slots::Release(primaryObject);

  // ---- the class's own operations ----
  host.SetCallSite("the class's own operations");
  if (description.known != KnownClass::kNone) {
    // The factory is passed on with one reference and must come back with one, as its next Release
    // is expected to be the last.
    CheckClassBehaviour(description, factory, host, report);
  }

  // ---- the end of the conversation ----
  report.Expect("the factory's last Release", "0", Count(slots::Release(factory)));
  report.Expect("DllCanUnloadNow after the last release", "S_OK",
                StatusName(library->CanUnloadNow()));
  // All objects and factories are released by now, so a live block is one the library has kept.
  report.Expect("every block returned to the host", "0 live blocks",
                Count(host.liveBlocks()) + " live blocks");
  report.Expect("no bad frees", "0", Count(host.badFrees()));
  CheckMemoryGuards(host, report);
  report.Expect("no calls of unused host slots", "0", Count(host.unexpectedCalls()));
  // With the one excused report from rebinding, a total of 1 gives 0 here; without it the total
  // itself must be 0.
  report.Expect("no error reports", "0", Count(host.reports().size() - rebindingReports));
  // Unbinds explicitly, because the runs below bind hosts of their own. The guard's second
  // unbinding on return repeats this call.
  library->InitNorvCom(nullptr);

  CheckRefusals(*library, description, options.memory, report);
  CheckThreads(*library, description, options.threads, options.memory, report);
  CheckStress(*library, description, options.stress, options.seed, options.memory, report);
  return report;
}

std::optional<Guid> ParseGuid(const std::string& text) {
  std::string hex;
  std::string s = text;
  // Braces are removed only as a pair around the full length: 38 characters become the 36 of the
  // plain form. A single brace leaves a wrong length and is refused.
  if (s.size() == 38 && s.front() == '{' && s.back() == '}') s = s.substr(1, 36);
  if (s.size() != 36) return std::nullopt;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    // Works in both directions: a dash in any other place and a missing dash at one of the four
    // positions are both refused.
    if (dash != (s[i] == '-')) return std::nullopt;
    if (!dash) {
      // The cast matters because isxdigit is undefined for negative values, which a plain char
      // above 127 can have.
      if (!std::isxdigit(static_cast<unsigned char>(s[i]))) return std::nullopt;
      hex += s[i];
    }
  }
  const auto field = [&](std::size_t at, std::size_t digits) {
    // Exactly 32 hex digits have been collected by now, so the substring is in range, stoul cannot
    // fail, and eight digits at most fit in 32 bits.
    return static_cast<std::uint32_t>(std::stoul(hex.substr(at, digits), nullptr, 16));
  };
  Guid guid{};
  guid.data1 = field(0, 8);
  guid.data2 = static_cast<std::uint16_t>(field(8, 4));
  guid.data3 = static_cast<std::uint16_t>(field(12, 4));
  // The last eight bytes are taken in text order, two digits each: i = 0 reads digits 16 and 17, i
  // = 7 reads 30 and 31. A text ending in 8A11-000000000001 gives 0x8A, 0x11, five zeros and 0x01.
  for (int i = 0; i < 8; ++i) guid.data4[i] = static_cast<std::uint8_t>(field(16 + 2 * i, 2));
  return guid;
}

}  // namespace norv::tool
