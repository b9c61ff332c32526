// The stages of the objects: CreateInstance and its refusals, QueryInterface along the interfaces
// an object serves, the slots every component shares, and Clone.
#include <cstring>
#include <string>
#include <vector>

#include "host/interface_calls.h"
#include "host/norvhost/check/check_run.h"

namespace norv::tool {

namespace slots = devhost::slots;

namespace {

// An interface and the name its checks give it.
struct Named {
  const char* name;
  const Guid* iid;
};

// CreateInstance's refusals: a factory's interface, an unknown one, an outer object with the
// primary interface, null pointers; none of them allocates.
void RefusedCreates(CheckRun& run) {
  run.Stage("CreateInstance(a refused interface)");
  void* const factory = run.factory;
  const std::uint64_t allocationsBefore = run.host.allocationCalls();
  void* const outer = &run.host;  // any non-null pointer: a server never calls it
  void* out = &run.host;
  Status status = slots::CreateInstance(factory, nullptr, IID_IClassFactory, &out);
  run.report.Expect("CreateInstance refuses IClassFactory", "E_NOINTERFACE with null",
                    Answer(status, out));
  out = &run.host;
  status = slots::CreateInstance(factory, nullptr, kUnknownIid, &out);
  run.report.Expect("CreateInstance refuses another interface", "E_NOINTERFACE with null",
                    Answer(status, out));
  if (run.description.primaryIid) {
    out = &run.host;
    status = slots::CreateInstance(factory, outer, *run.description.primaryIid, &out);
    run.report.Expect("CreateInstance refuses an outer object with the primary interface",
                      "E_NOINTERFACE with null", Answer(status, out));
  } else {
    run.report.Skip("CreateInstance refuses an outer object with the primary interface",
                    kNoInterface);
  }
  run.report.Expect("CreateInstance with a null out pointer", "E_POINTER",
                    StatusName(slots::CreateInstance(factory, nullptr, IID_IUnknown, nullptr)));
  out = &run.host;
  status = CreateNullId(factory, &out);
  run.report.Expect("CreateInstance with a null identifier", "E_POINTER with null",
                    Answer(status, out));
  run.report.Expect("refused CreateInstance allocates nothing",
                    "0 allocations, DllCanUnloadNow S_OK",
                    std::to_string(run.host.allocationCalls() - allocationsBefore) +
                        " allocations, DllCanUnloadNow " + StatusName(run.library->CanUnloadNow()));
}

// QueryInterface's refusals: the class factory, an unknown interface, every other recognised
// class's, null pointers; none of them takes a reference.
void RefusedQueries(CheckRun& run, void* object) {
  std::vector<Named> refused = {{"IClassFactory", &IID_IClassFactory},
                                {"an unknown interface", &kUnknownIid}};
  // Another known class's interface, unless this class serves the same one under its own class.
  for (const ClassDescription& other : KnownClasses()) {
    const bool sameInterface =
        run.description.primaryIid && IsEqualGUID(*other.primaryIid, *run.description.primaryIid);
    if (!IsEqualGUID(other.classId, run.description.classId) && !sameInterface) {
      refused.push_back({other.name.c_str(), &*other.primaryIid});
    }
  }
  for (const Named& entry : refused) {
    void* out = &run.host;
    const Status status = slots::QueryInterface(object, *entry.iid, &out);
    run.report.Expect(
        std::string("QueryInterface refuses ") + entry.name +
            (entry.iid == &IID_IClassFactory || entry.iid == &kUnknownIid ? "" : "'s interface"),
        "E_NOINTERFACE with null", Answer(status, out));
  }
  run.report.Expect("QueryInterface with a null out pointer", "E_POINTER",
                    StatusName(slots::QueryInterface(object, IID_IUnknown, nullptr)));
  void* out = &run.host;
  const Status status = QueryNullId(object, &out);
  run.report.Expect("QueryInterface with a null identifier", "E_POINTER with null",
                    Answer(status, out));
  const std::uint32_t up = slots::AddRef(object);
  slots::Release(object);
  run.report.Expect("refused queries take no reference", "AddRef 2",
                    "AddRef " + std::to_string(up));
}

// "object + 12": where a block lies in its object.
std::string AtOffset(std::ptrdiff_t offset) {
  std::string text = "object + ";
  return text += std::to_string(offset);
}

// GetParameterBlock: null, or the block where every host reads it, inside the object. A block
// larger than the object holds (a description that overstates it) is never written: the later
// checks then take the class for one without a block.
void ParameterBlock(CheckRun& run, void* object) {
  run.Stage("GetParameterBlock");
  void* block = slots::GetParameterBlock(object);
  const std::ptrdiff_t offset = slots::kParameterBlockOffset;
  const std::string where =
      block == nullptr ? "null" : AtOffset(static_cast<char*>(block) - static_cast<char*>(object));
  std::string expected = "null or " + AtOffset(offset);
  bool ok = block == nullptr || static_cast<char*>(block) - static_cast<char*>(object) == offset;
  if (run.description.parameterBlockSize) {
    expected = *run.description.parameterBlockSize == 0 ? "null" : AtOffset(offset);
    ok = where == expected;
  }
  run.report.Require("GetParameterBlock", ok, expected, where);
  const std::size_t size = run.description.parameterBlockSize.value_or(0);
  if (size > 0 && block != nullptr &&
      !run.report.Require("the parameter block lies inside the object", run.host.Holds(block, size),
                          std::to_string(size) + " bytes inside the object's memory",
                          "past the end of the object")) {
    run.description.parameterBlockSize.reset();
  }
}

}  // namespace

bool CreateObjects(CheckRun& run) {
  RefusedCreates(run);
  void* const factory = run.factory;
  void* const outer = &run.host;  // any non-null pointer: a server never calls it
  run.Stage("CreateInstance(IUnknown)");
  void* object = nullptr;
  Status status = slots::CreateInstance(factory, nullptr, IID_IUnknown, &object);
  if (!run.report.Expect("CreateInstance IUnknown", "S_OK with an object",
                         Answer(status, object))) {
    return false;
  }
  run.object = object;
  if (run.description.primaryIid) {
    run.Stage("CreateInstance(primary interface)");
    void* primary = nullptr;
    status = slots::CreateInstance(factory, nullptr, *run.description.primaryIid, &primary);
    if (run.report.Expect("CreateInstance primary interface", "S_OK with an object",
                          Answer(status, primary))) {
      run.primaryObject = primary;
    }
  } else {
    run.report.Skip("CreateInstance primary interface", kNoInterface);
  }
  run.Stage("CreateInstance(outer object)");
  void* withOuter = nullptr;
  status = slots::CreateInstance(factory, outer, IID_IUnknown, &withOuter);
  const std::uint32_t count = withOuter != nullptr ? slots::Release(withOuter) : 1;
  run.report.Expect("CreateInstance with an outer object and IUnknown", "S_OK, an ordinary object",
                    StatusName(status) + (count == 0 ? ", an ordinary object"
                                                     : ", last Release " + std::to_string(count)));
  CheckOneReference(run, "AddRef and Release of an object", object,
                    "a new object holds one reference");
  CheckUnload(run, "live objects keep the library loaded", "S_FALSE");
  return true;
}

void InterfaceChain(CheckRun& run) {
  run.Stage("QueryInterface");
  void* const object = run.object;
  std::vector<Named> chain = {{"IUnknown", &IID_IUnknown}};
  if (run.description.primaryIid) {
    chain.push_back({"primary", &*run.description.primaryIid});
  } else {
    run.report.Skip("QueryInterface primary", kNoInterface);
  }
  chain.push_back({"IComponent", &IID_IComponent});
  chain.push_back({"IComponentBase", &IID_IComponentBase});
  for (const Named& entry : chain) {
    void* out = nullptr;
    const Status status = slots::QueryInterface(object, *entry.iid, &out);
    const std::uint32_t count = status == NORV_S_OK ? slots::Release(object) : 0;
    run.report.Expect(
        std::string("QueryInterface ") + entry.name, "S_OK, the same pointer, one reference taken",
        StatusName(status) + (out == object ? ", the same pointer" : ", another pointer") + ", " +
            (count == 1 ? "one reference taken" : "count " + std::to_string(count)));
  }
  RefusedQueries(run, object);
}

void SharedSlots(CheckRun& run) {
  void* const object = run.object;
  run.Stage("GetStatus");
  run.report.Expect("GetStatus", "0", std::to_string(slots::GetStatus(object)));
  run.Stage("Request");
  run.report.Expect("Request", "E_NOTIMPL", StatusName(slots::Request(object, 12345)));
  run.Stage("GetClassCode");
  run.classCode = slots::GetClassCode(object);
  if (run.description.classCode) {
    run.report.Expect("GetClassCode", std::to_string(*run.description.classCode),
                      std::to_string(run.classCode));
  } else {
    run.report.Skip("GetClassCode",
                    "the class code is not known (--class-code or a server "
                    "description)");
  }
  ParameterBlock(run, object);
  run.Stage("ParametersChanged");
  run.report.Expect("ParametersChanged", "S_OK", StatusName(slots::ParametersChanged(object)));
}

void CloneObject(CheckRun& run) {
  run.Stage("Clone");
  void* const object = run.object;
  run.object = nullptr;
  // A pattern in the block, so that a clone with the defaults does not pass for a copy.
  const std::size_t size = run.description.parameterBlockSize.value_or(0);
  if (auto* block = static_cast<unsigned char*>(slots::GetParameterBlock(object));
      block != nullptr) {
    for (std::size_t i = 0; i < size; ++i) block[i] = static_cast<unsigned char>(i * 73 + 19);
  }
  void* clone = slots::Clone(object);
  if (!run.report.Require("Clone", clone != nullptr && clone != object, "a new object",
                          clone == nullptr ? "null" : "the same pointer")) {
    slots::Release(object);
    return;
  }
  const std::uint32_t up = slots::AddRef(clone);
  const std::uint32_t down = slots::Release(clone);
  run.report.Expect("a clone holds one reference", "AddRef 2, Release 1",
                    "AddRef " + std::to_string(up) + ", Release " + std::to_string(down));
  run.report.Expect("a clone has the same class code", std::to_string(run.classCode),
                    std::to_string(slots::GetClassCode(clone)));
  if (size > 0) {
    const void* copied = slots::GetParameterBlock(clone);
    const void* source = slots::GetParameterBlock(object);
    const bool same =
        copied != nullptr && source != nullptr && std::memcmp(copied, source, size) == 0;
    run.report.Require(
        "a clone copies the parameter block", same, "the same bytes",
        copied == nullptr || source == nullptr ? "no parameter block" : "other bytes");
  }
  if (!run.description.parameterBlockSize) {
    run.report.Skip("a clone copies the parameter block",
                    "the size of the parameter block is not known (a server description)");
  }
  // Releasing the source first leaves the clone usable and the library loaded.
  const std::uint32_t last = slots::Release(object);
  const Status unload = run.library->CanUnloadNow();
  const std::uint32_t cloneLast = slots::Release(clone);
  run.report.Expect(
      "a clone outlives its source", "0, S_FALSE, 0",
      std::to_string(last) + ", " + StatusName(unload) + ", " + std::to_string(cloneLast));
}

}  // namespace norv::tool
