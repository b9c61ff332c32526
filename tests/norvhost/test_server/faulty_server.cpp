// A small server library written without the frame, for the validator's tests. Built once as a
// correct server and once per fault; each fault is a mistake a server author could make, and the
// validator must name it. copies.cmake lists every copy the tests build.
#include <atomic>
#include <cstdint>
#include <new>

#include <norv/component.h>

#include "test_server_class.h"

// Faults, each 0 or 1 (set by the build):
#ifndef FAULTY_LEAK
#define FAULTY_LEAK 0  // the last Release destroys the object but never frees its block
#endif
#ifndef FAULTY_CLASS_CODE
#define FAULTY_CLASS_CODE 0  // GetClassCode answers one more than the class's code
#endif
#ifndef FAULTY_COUNTED_FACTORY
#define FAULTY_COUNTED_FACTORY 0  // class factories count as live objects
#endif
#ifndef FAULTY_CLONE_COUNT
#define FAULTY_CLONE_COUNT 0  // Clone counts the new object before it knows it got memory
#endif
#ifndef FAULTY_QUERY_OUT
#define FAULTY_QUERY_OUT 0  // a refused QueryInterface leaves the out pointer as it was
#endif
#ifndef FAULTY_NULL_ID
#define FAULTY_NULL_ID 0  // a null identifier is answered as an unknown one, not NORV_E_POINTER
#endif
#ifndef FAULTY_SHORT_SLOT
#define FAULTY_SHORT_SLOT 0  // Request (slot 8) is implemented without its argument
#endif
// Faults against the host's memory and the thread contract:
#ifndef FAULTY_OVERRUN
#define FAULTY_OVERRUN 0  // CreateInstance writes 8 bytes past the new object's block
#endif
#ifndef FAULTY_DOUBLE_FREE
#define FAULTY_DOUBLE_FREE 0  // the first block freed is freed again after the next allocation
#endif
#ifndef FAULTY_HUGE_ALLOCATION
#define FAULTY_HUGE_ALLOCATION 0  // every binding asks the host for a block of 4 GiB - 1
#endif
#ifndef FAULTY_RACE
#define FAULTY_RACE 0  // the object count is read, then written back later, without a lock
#endif
#ifndef FAULTY_REQUEST_VALUE
#define FAULTY_REQUEST_VALUE 0  // Request reports an undocumented code for 1 value in 16
#endif
// Faults in the class's own slot Evaluate, which only a server description lets a validator call:
#ifndef FAULTY_EVALUATE_CRASH
#define FAULTY_EVALUATE_CRASH 0  // Evaluate writes through a null pointer for the value 0x7FFFFFFF
#endif
#ifndef FAULTY_EVALUATE_NULL_OUT
#define FAULTY_EVALUATE_NULL_OUT 0  // Evaluate writes its result through a null `out`
#endif
#ifndef FAULTY_CLONE_BLOCK
#define FAULTY_CLONE_BLOCK 0  // Clone leaves the copy's parameter block at the defaults
#endif

#if defined(HOSTILE_AT)
#include "hostile_acts.h"
#define FAULTY_HOSTILE(point) norv::hostile::Act(point)
#else
#define FAULTY_HOSTILE(point) false
#endif

// FAULTY_PAUSE() sleeps for about a millisecond.
#if NORV_WINDOWS
#define FAULTY_EXPORT
extern "C" __declspec(dllimport) void __stdcall Sleep(unsigned long milliseconds);
#define FAULTY_PAUSE() Sleep(1)
#else
#include <time.h>
#define FAULTY_EXPORT __attribute__((visibility("default")))
#define FAULTY_PAUSE()                   \
  do {                                   \
    const timespec pause = {0, 1000000}; \
    nanosleep(&pause, nullptr);          \
  } while (false)
#endif

namespace norv::faulty {

#if defined(HOSTILE_AT)
inline constexpr const Guid& CLSID_Faulty = hostile::kClassId;
inline constexpr const Guid& IID_IFaulty = hostile::kPrimaryIid;
inline constexpr std::int16_t kClassCode = hostile::kClassCode;
// As large as the class's parameter block, which the validator reads whole.
inline constexpr int kParameterWords = sizeof(BackgroundParameters) / 4;
#else
// The value of the hexadecimal digits text[0] to text[count - 1].
constexpr std::uint32_t Hex(const char* text, int count) {
  std::uint32_t value = 0;
  for (int i = 0; i < count; ++i) {
    const char c = text[i];
    value = value * 16 + static_cast<std::uint32_t>(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
  }
  return value;
}

// The identifier written {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}.
constexpr Guid GuidOf(const char (&text)[39]) {
  const auto byte = [&text](int at) { return static_cast<std::uint8_t>(Hex(text + at, 2)); };
  return {Hex(text + 1, 8),
          static_cast<std::uint16_t>(Hex(text + 10, 4)),
          static_cast<std::uint16_t>(Hex(text + 15, 4)),
          {byte(20), byte(22), byte(25), byte(27), byte(29), byte(31), byte(33), byte(35)}};
}

// The digits of a class code.
constexpr std::int16_t CodeOf(const char* text) {
  std::int16_t code = 0;
  for (; *text != '\0'; ++text) code = static_cast<std::int16_t>(code * 10 + (*text - '0'));
  return code;
}

inline constexpr Guid CLSID_Faulty = GuidOf(test::kTestServerClass);
inline constexpr Guid IID_IFaulty = GuidOf(test::kTestServerInterface);
inline constexpr std::int16_t kClassCode = CodeOf(test::kTestServerClassCode);
inline constexpr int kParameterWords = 2;
#endif

IHostServices* boundHost = nullptr;
// Where the faults in Evaluate write: a null pointer the compiler cannot see through.
std::int32_t* volatile nowhere = nullptr;
// Live objects: those created less those destroyed.
std::atomic<std::int32_t> created = 0;
std::atomic<std::int32_t> destroyed = 0;
std::atomic<std::int32_t> lockCount = 0;

// The first block the server frees in each host, which the double-free fault frees again, late:
// right after the next block it is given, which a plain allocator may well have put at the same
// address.
std::atomic<void*> firstFreed = nullptr;
std::atomic<bool> freedTwice = false;

void Bind(IHostServices* host) {
  if (host != boundHost) {
    firstFreed = nullptr;
    freedTwice = false;
  }
  boundHost = host;
  if (host == nullptr) return;
  host->GetHostValue();
  if (FAULTY_HUGE_ALLOCATION) {
    void* block = host->Allocate(0xFFFFFFFFu);
    if (block != nullptr) host->Free(block);
  }
}

// Counts objects made (step 1) or destroyed (step -1). The racy fault leaves a window between
// reading the count of objects made and writing one more back, and sleeps in it, so that another
// thread's change falls into it on any machine: the count loses one, and the library never again
// answers that it can unload.
void CountObjects(std::int32_t step) {
  if (step < 0) {
    destroyed -= step;
  } else if (!FAULTY_RACE) {
    created += step;
  } else {
    const std::int32_t seen = created.load();
    FAULTY_PAUSE();
    created.store(seen + step);
  }
}

// The answer to a null class or interface identifier; `unknown` is the answer to an identifier the
// server does not serve.
Status NullId(Status unknown) { return FAULTY_NULL_ID ? unknown : NORV_E_POINTER; }

template <class T>
T* New() {
  void* block = boundHost != nullptr ? boundHost->Allocate(sizeof(T)) : nullptr;
  if (FAULTY_DOUBLE_FREE && block != nullptr && firstFreed != nullptr && !freedTwice.exchange(true))
    boundHost->Free(firstFreed);
  return block != nullptr ? ::new (block) T() : nullptr;
}

template <class T>
void Delete(T* object) {
  object->~T();
  if (FAULTY_LEAK || boundHost == nullptr) return;
  boundHost->Free(object);
  void* none = nullptr;
  if (FAULTY_DOUBLE_FREE) firstFreed.compare_exchange_strong(none, object);
}

#if FAULTY_SHORT_SLOT
// The server's own, wrong copy of IComponent: slot 8 lacks its argument. Under __stdcall its
// implementation takes four bytes fewer off the stack than a host pushes for it.
struct ComponentSlots : IComponentBase {
  virtual std::uint32_t NORV_CALL GetStatus() noexcept = 0;
  virtual void* NORV_CALL GetParameterBlock() noexcept = 0;
  virtual Status NORV_CALL ParametersChanged() noexcept = 0;
  virtual Status NORV_CALL Request() noexcept = 0;
  virtual std::int16_t NORV_CALL GetClassCode() noexcept = 0;

 protected:
  ~ComponentSlots() = default;
};
#else
using ComponentSlots = IComponent;
#endif

#if defined(HOSTILE_AT)
#define FAULTY_ANSWER_ARGUMENTS const void*, void*
#else
#define FAULTY_ANSWER_ARGUMENTS
#endif

struct IFaulty : ComponentSlots {
  // Slot 10. Answers 42. A hostile copy takes the arguments of the class it poses as, so that its
  // calls balance the stack under __stdcall.
  virtual std::int32_t NORV_CALL Answer(FAULTY_ANSWER_ARGUMENTS) noexcept = 0;
  // Slot 11. out[0] = value + in[0] + block[0], out[1] = in[1] + block[1]; NORV_E_POINTER and
  // nothing written for a null `in` or `out`.
  virtual Status NORV_CALL Evaluate(std::int32_t value, const std::int32_t* in,
                                    std::int32_t* out) noexcept = 0;

 protected:
  ~IFaulty() = default;
};

class Object final : public IFaulty {
 public:
  Status NORV_CALL QueryInterface(const Guid* iidPointer, void** object) noexcept override {
    if (object == nullptr) return NORV_E_POINTER;
    if (iidPointer == nullptr) {
      *object = nullptr;
      return NullId(NORV_E_NOINTERFACE);
    }
    const Guid& iid = *iidPointer;
    if (IsEqualGUID(iid, IID_IUnknown) || IsEqualGUID(iid, IID_IFaulty) ||
        IsEqualGUID(iid, IID_IComponent) || IsEqualGUID(iid, IID_IComponentBase)) {
      *object = static_cast<IFaulty*>(this);
      AddRef();
      return NORV_S_OK;
    }
    if (!FAULTY_QUERY_OUT) *object = nullptr;
    return NORV_E_NOINTERFACE;
  }
  std::uint32_t NORV_CALL AddRef() noexcept override { return ++references_; }
  std::uint32_t NORV_CALL Release() noexcept override {
    const std::uint32_t count = --references_;
    if (count == 0) {
      CountObjects(-1);
      Delete(this);
    }
    return count;
  }
  Status NORV_CALL Init(IHostServices* host) noexcept override {
    Bind(host);
    return NORV_S_OK;
  }
  IComponentBase* NORV_CALL Clone() noexcept override {
    if (FAULTY_CLONE_COUNT) CountObjects(1);
    Object* copy = New<Object>();
    if (copy == nullptr) return nullptr;
    if (!FAULTY_CLONE_COUNT) CountObjects(1);
    if (!FAULTY_CLONE_BLOCK) {
      for (int i = 0; i < kParameterWords; ++i) copy->parameters_[i] = parameters_[i];
    }
    copy->AddRef();
    return copy;
  }
  std::uint32_t NORV_CALL GetStatus() noexcept override { return 0; }
  void* NORV_CALL GetParameterBlock() noexcept override { return parameters_; }
  Status NORV_CALL ParametersChanged() noexcept override { return NORV_S_OK; }
#if FAULTY_SHORT_SLOT
  Status NORV_CALL Request() noexcept override { return NORV_E_NOTIMPL; }
#else
  Status NORV_CALL Request(std::uint32_t value) noexcept override {
    if (FAULTY_REQUEST_VALUE && value % 16 == 10) boundHost->ReportError(4242, value);
    return NORV_E_NOTIMPL;
  }
#endif
  std::int16_t NORV_CALL GetClassCode() noexcept override {
    return static_cast<std::int16_t>(kClassCode + (FAULTY_CLASS_CODE ? 1 : 0));
  }
  std::int32_t NORV_CALL Answer(FAULTY_ANSWER_ARGUMENTS) noexcept override { return 42; }
  Status NORV_CALL Evaluate(std::int32_t value, const std::int32_t* in,
                            std::int32_t* out) noexcept override {
    if (FAULTY_EVALUATE_CRASH && value == 0x7FFFFFFF) *nowhere = value;
    if (in == nullptr) return NORV_E_POINTER;
    if (out == nullptr && !FAULTY_EVALUATE_NULL_OUT) return NORV_E_POINTER;
    if (out == nullptr) out = nowhere;
    out[0] = static_cast<std::int32_t>(static_cast<std::uint32_t>(value) +
                                       static_cast<std::uint32_t>(in[0]) +
                                       static_cast<std::uint32_t>(parameters_[0]));
    out[1] = static_cast<std::int32_t>(static_cast<std::uint32_t>(in[1]) +
                                       static_cast<std::uint32_t>(parameters_[1]));
    return NORV_S_OK;
  }

 private:
  std::atomic<std::uint32_t> references_ = 0;
  std::int32_t parameters_[kParameterWords] = {1, 2};
};

class Factory final : public IClassFactory {
 public:
  Factory() {
    if (FAULTY_COUNTED_FACTORY) CountObjects(1);
  }
  ~Factory() {
    if (FAULTY_COUNTED_FACTORY) CountObjects(-1);
  }
  Status NORV_CALL QueryInterface(const Guid* iidPointer, void** object) noexcept override {
    if (object == nullptr) return NORV_E_POINTER;
    *object = nullptr;
    if (iidPointer == nullptr) return NullId(NORV_E_NOINTERFACE);
    const Guid& iid = *iidPointer;
    if (!IsEqualGUID(iid, IID_IUnknown) && !IsEqualGUID(iid, IID_IClassFactory)) {
      return NORV_E_NOINTERFACE;
    }
    *object = static_cast<IClassFactory*>(this);
    AddRef();
    return NORV_S_OK;
  }
  std::uint32_t NORV_CALL AddRef() noexcept override { return ++references_; }
  std::uint32_t NORV_CALL Release() noexcept override {
    const std::uint32_t count = --references_;
    if (count == 0) Delete(this);
    return count;
  }
  Status NORV_CALL CreateInstance(IUnknown* outer, const Guid* iidPointer,
                                  void** object) noexcept override {
    if (object == nullptr) return NORV_E_POINTER;
    *object = nullptr;
    if (iidPointer == nullptr) return NullId(NORV_E_NOINTERFACE);
    const Guid& iid = *iidPointer;
    if (outer != nullptr && !IsEqualGUID(iid, IID_IUnknown)) return NORV_E_NOINTERFACE;
    if (!IsEqualGUID(iid, IID_IUnknown) && !IsEqualGUID(iid, IID_IFaulty))
      return NORV_E_NOINTERFACE;
    if (IsEqualGUID(iid, IID_IFaulty) && FAULTY_HOSTILE(HOSTILE_CREATE)) return NORV_E_NOINTERFACE;
    Object* created = New<Object>();
    if (created == nullptr) return NORV_E_OUTOFMEMORY;
    if (FAULTY_OVERRUN) {
      for (std::size_t i = 0; i < 8; ++i) reinterpret_cast<unsigned char*>(created + 1)[i] = 0;
    }
    CountObjects(1);
    return created->QueryInterface(&IID_IFaulty, object);
  }
  Status NORV_CALL LockServer(std::int32_t lock) noexcept override {
    lockCount += lock != 0 ? 1 : -1;
    return NORV_S_OK;
  }

 private:
  std::atomic<std::uint32_t> references_ = 0;
};

}  // namespace norv::faulty

using norv::Guid;
using norv::Status;

extern "C" FAULTY_EXPORT Status NORV_CALL DllCanUnloadNow() {
  const bool none = norv::faulty::created == norv::faulty::destroyed;
  return none && norv::faulty::lockCount == 0 ? NORV_S_OK : NORV_S_FALSE;
}

extern "C" FAULTY_EXPORT Status NORV_CALL DllGetClassObject(const Guid* classIdPointer,
                                                            const Guid* iidPointer, void** object) {
  if (object == nullptr) return NORV_E_POINTER;
  *object = nullptr;
  if (classIdPointer == nullptr) return norv::faulty::NullId(NORV_E_FAIL);
  if (iidPointer == nullptr) return norv::faulty::NullId(NORV_E_NOINTERFACE);
  const Guid& classId = *classIdPointer;
  const Guid& iid = *iidPointer;
  if (!norv::IsEqualGUID(classId, norv::faulty::CLSID_Faulty)) return NORV_E_FAIL;
  if (!norv::IsEqualGUID(iid, norv::IID_IUnknown) &&
      !norv::IsEqualGUID(iid, norv::IID_IClassFactory)) {
    return NORV_E_NOINTERFACE;
  }
  if (norv::faulty::boundHost != nullptr && FAULTY_HOSTILE(HOSTILE_ENTRY)) return NORV_E_FAIL;
  auto* factory = norv::faulty::New<norv::faulty::Factory>();
  if (factory == nullptr) return NORV_E_OUTOFMEMORY;
  factory->AddRef();
  *object = static_cast<norv::IClassFactory*>(factory);
  return NORV_S_OK;
}

extern "C" FAULTY_EXPORT Status NORV_CALL DllInitNorvCom(norv::IHostServices* host) {
  if (host != nullptr && FAULTY_HOSTILE(HOSTILE_BIND)) return NORV_E_FAIL;
  norv::faulty::Bind(host);
  return NORV_S_OK;
}
