/*
 * Plays random but repeatable conversations with a server library and reports them all as one
 * check. CheckStress derives a seed for each conversation and gives it a new StressPlayer with its
 * own recording host. Play binds the library, gets the class factory, takes random steps until one
 * shows a problem or the count runs out, then has Finish give everything back and examine what the
 * host still holds. The steps share `held_`, one entry for each reference owned, and `locks_`, the
 * factory locks outstanding; both must match what the server was asked to do, or the final counts
 * mean nothing.
 */
#include "host/norvhost/check/stress_checks.h"

#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "host/interface_calls.h"
#include "host/norvhost/check/own_slots.h"

namespace norv::tool {

using devhost::RecordingHost;
namespace slots = devhost::slots;

namespace {

// Raw words that sit on the edges of the documented ranges, drawn as often as fully random ones.
constexpr std::uint32_t kEdgeWords[] = {0,          1,          2,          3,          4,
                                        0xFFFFFFFF, 0x10000,    0x8000,     0xFFFF0000, 0x7FFFFFFF,
                                        0x80000000, 0x7FFF0000, 0x80010000, 180u << 16, 360u << 16};

// A status outside this list is a problem in itself, whichever call answered it; whether a listed
// one suits the call is left to the caller.
bool Documented(Status status) {
  for (Status known : {NORV_S_OK, NORV_S_FALSE, NORV_E_NOTIMPL, NORV_E_NOINTERFACE, NORV_E_POINTER,
                       NORV_E_FAIL, NORV_E_OUTOFMEMORY, NORV_E_INVALIDARG}) {
    if (status == known) return true;
  }
  return false;
}

// Report codes a server may send during a conversation; Finish lets these pass and notes the
// others.
bool DocumentedReport(std::int32_t code) {
  return code == NORV_REPORT_REAL_OUT_OF_RANGE || code == NORV_REPORT_VERIFY_FAILED ||
         code == NORV_REPORT_ARRAY_COUNT_INVALID || code == NORV_REPORT_BLOCKS_OUTSTANDING;
}

// Plays one random conversation. Answers the first problem seen, or an empty text.
class StressPlayer : private StressCalls {
 public:
  StressPlayer(const devhost::LoadedLibrary& library, const ClassDescription& description,
               std::uint64_t seed, const MemoryLimits& limits)
      : library_(library), description_(description), random_(seed) {
    // The limits are set before Play binds the library, so they hold from the server's first
    // allocation.
    ApplyLimits(host_, limits);
  }

  std::string Play() {
    host_.SetCallSite("stress: DllInitNorvCom");
    library_.InitNorvCom(&host_);
    host_.SetCallSite("stress: DllGetClassObject");
    const Status status =
        library_.GetClassObject(description_.classId, IID_IClassFactory, &factory_);
    if (status != NORV_S_OK || factory_ == nullptr) {
      // The library must not stay bound to `host_`, which is destroyed with this player.
      library_.InitNorvCom(nullptr);
      return "DllGetClassObject answered " + StatusName(status);
    }
    // Below(n) answers 0 to n - 1, so a conversation has 8 to 47 steps.
    const std::uint32_t steps = 8 + random_.Below(40);
    for (std::uint32_t step = 0; step < steps && problem_.empty(); ++step) Step();
    // Runs after a problem as well, because the next conversation uses the same loaded library and
    // needs it at rest.
    Finish();
    return problem_;
  }

 private:
  std::uint32_t Below(std::uint32_t n) override { return random_.Below(n); }
  std::uint32_t EdgeOrRandomWord() override {
    return random_.Below(2) == 0 ? kEdgeWords[random_.Below(std::size(kEdgeWords))]
                                 : random_.Word();
  }
  // Keeps the first problem, as later ones are often its consequences. Answered counts a call
  // before judging it, so the number given there includes the failing call.
  void Note(const std::string& what) override {
    if (problem_.empty()) problem_ = what + " (after " + std::to_string(calls_) + " calls)";
  }
  void Answered(const char* what, Status status) override {
    ++calls_;
    if (!Documented(status)) Note(std::string(what) + " answered " + StatusName(status));
  }
  // Needs at least one held reference; Step draws the actions that use it only when `held_` is not
  // empty.
  void* Pick() { return held_[random_.Below(static_cast<std::uint32_t>(held_.size()))]; }
  const Guid& PickIid() {
    // A class without a primary interface gets IUnknown in its place, which is then drawn two
    // times in six.
    const Guid& primary = description_.primaryIid ? *description_.primaryIid : IID_IUnknown;
    const Guid* choices[] = {&IID_IUnknown,       &primary,           &IID_IComponent,
                             &IID_IComponentBase, &IID_IClassFactory, &kUnknownIid};
    return *choices[random_.Below(6)];
  }

  void Step() {
    // The answer is dropped on purpose: asking starts a new period, so that Create and CloneOne
    // see refusals from their own step and not from an earlier one.
    host_.RefusedSinceLastAsked();
    // With nothing held, the draw is 0 to 3: create (two in four), lock, or arm a refusal.
    // Otherwise it is 0 to 11, where 10 and 11 fall to the default, giving the class's own
    // operations two chances in twelve.
    switch (random_.Below(held_.empty() ? 4 : 12)) {
      case 0:
      case 1:
        Create();
        break;
      case 2:
        Lock();
        break;
      case 3:
        // Arms a refusal with 1, 2 or 3 for later steps to run into; Finish disarms it with 0.
        host_.RefuseAllocation(1 + random_.Below(3));
        break;
      case 4:
        Query();
        break;
      case 5:
        CloneOne();
        break;
      case 6:
        ReleaseOne();
        break;
      case 7:
        References();
        break;
      case 8:
        Rebind();
        break;
      case 9:
        Parameters();
        break;
      default:
        OwnOperation();
        break;
    }
  }

  void Create() {
    host_.SetCallSite("stress: CreateInstance");
    const Guid& iid = PickIid();
    void* object = nullptr;
    const Status status = slots::CreateInstance(factory_, nullptr, iid, &object);
    Answered("CreateInstance", status);
    // Asked right after the call, since the answer decides whether running out of memory was a
    // fair excuse.
    const bool refused = host_.RefusedSinceLastAsked();
    if (status == NORV_S_OK && object != nullptr) {
      // The new object comes with one reference, which this entry now owns and ReleaseOne or
      // Finish gives back.
      held_.push_back(object);
    } else if (object != nullptr) {
      Note("a failed CreateInstance left an object");
    } else if (status == NORV_E_OUTOFMEMORY && !refused) {
      Note("CreateInstance answered E_OUTOFMEMORY with memory to spare");
    }
  }
  void Query() {
    void* object = Pick();
    // Starts as a pointer that is not null, so that a refusal which fails to clear it can be told
    // from one that does.
    void* out = &host_;
    const Status status = slots::QueryInterface(object, PickIid(), &out);
    Answered("QueryInterface", status);
    if (status == NORV_S_OK && out != object) Note("QueryInterface answered another pointer");
    // The same pointer may now be in the list twice. That is right, as the successful query added
    // a reference that needs its own Release.
    if (status == NORV_S_OK && out != nullptr) held_.push_back(out);
    if (status != NORV_S_OK && out != nullptr)
      Note("a refused QueryInterface left its out pointer");
  }
  void CloneOne() {
    host_.SetCallSite("stress: Clone");
    void* copy = slots::Clone(Pick());
    ++calls_;
    const bool refused = host_.RefusedSinceLastAsked();
    if (copy != nullptr) held_.push_back(copy);
    // A null copy is accepted only when the host refused memory during this step.
    if (copy == nullptr && !refused) Note("Clone answered null with memory to spare");
  }
  void ReleaseOne() {
    host_.SetCallSite("stress: Release");
    const std::size_t at = random_.Below(static_cast<std::uint32_t>(held_.size()));
    slots::Release(held_[at]);
    ++calls_;
    // Removes by position, not by value, because other entries may hold further references to the
    // same object.
    held_.erase(held_.begin() + static_cast<std::ptrdiff_t>(at));
  }
  void References() {
    void* object = Pick();
    const std::uint32_t up = slots::AddRef(object);
    const std::uint32_t down = slots::Release(object);
    calls_ += 2;
    // AddRef answers the new count and Release the count left, so with two references held before,
    // they must answer 3 and 2.
    if (down + 1 != up)
      Note("AddRef answered " + std::to_string(up) + ", Release " + std::to_string(down));
  }
  void Lock() {
    // With no lock outstanding the choice is forced to locking, so the factory is never unlocked
    // more often than it was locked.
    const bool lock = locks_ == 0 || random_.Below(2) == 0;
    Answered("LockServer", slots::LockServer(factory_, lock ? 1 : 0));
    locks_ += lock ? 1 : -1;
  }
  void Rebind() {
    host_.SetCallSite("stress: rebinding");
    // Binds again to the host already in use, either the whole library or one object; live objects
    // must bear both.
    const Status status =
        random_.Below(2) == 0 ? library_.InitNorvCom(&host_) : slots::Init(Pick(), &host_);
    Answered("rebinding to the same host", status);
  }
  void Parameters() {
    void* object = Pick();
    // An unknown size becomes 0, which skips the writes and leaves a plain ParametersChanged call.
    const std::size_t size = description_.parameterBlockSize.value_or(0);
    auto* block = static_cast<unsigned char*>(slots::GetParameterBlock(object));
    ++calls_;
    if (block != nullptr && size >= 4) {
      for (std::uint32_t writes = 1 + random_.Below(4); writes > 0; --writes) {
        const std::uint32_t word = random_.Below(2) == 0
                                       ? kEdgeWords[random_.Below(std::size(kEdgeWords))]
                                       : random_.Word();
        // Offsets are whole words inside the block: a size of 22 gives 22 / 4 = 5 words, offsets 0
        // to 16, and the last two bytes are left alone. The size test above keeps Below from being
        // given 0.
        const std::size_t at = 4 * random_.Below(static_cast<std::uint32_t>(size / 4));
        std::memcpy(block + at, &word, 4);
      }
    }
    host_.SetCallSite("stress: ParametersChanged");
    // Called after the raw words are in place, so the server has to cope with values out of range,
    // and must still answer a documented status.
    Answered("ParametersChanged", slots::ParametersChanged(object));
  }
  void OwnOperation() {
    void* object = Pick();
    host_.SetCallSite("stress: the class's operations");
    switch (random_.Below(3)) {
      case 0:
        Answered("Request", slots::Request(object, random_.Word()));
        return;
      case 1:
        // These two answers are not judged; the calls are made for their effect on the object and
        // the count.
        slots::GetStatus(object);
        slots::GetClassCode(object);
        calls_ += 2;
        return;
      default:
        break;
    }
    // A class both known and described plays either kind of call.
    if (!description_.slots.empty() && (description_.profile == nullptr || random_.Below(2) == 0)) {
      DescribedOperation(object);
    } else if (description_.profile != nullptr) {
      description_.profile->randomOperation(object, *this);
    }
  }
  // One slot the server description declares, with random arguments; the slots the table does
  // not have (which the described checks name) are left alone.
  void DescribedOperation(void* object) {
    // Filled from the first object picked and kept for the whole conversation, as the objects all
    // come from one factory. The pointers refer into `description_`, which must outlive the
    // player.
    if (callable_.empty()) {
      for (const SlotDescription& slot : description_.slots) {
        if (LibraryHasSlot(library_, object, slot.slot)) callable_.push_back(&slot);
      }
      if (callable_.empty()) return;
    }
    const SlotDescription& slot =
        *callable_[random_.Below(static_cast<std::uint32_t>(callable_.size()))];
    OwnSlotCall call(slot);
    // Arguments are drawn before the call, and the buffers are examined after it, so `call` has to
    // live across both.
    call.Randomise(random_);
    const std::uint32_t result = call.Call(object);
    // Only a slot declared to answer a status can be held to the documented list; any other result
    // is just counted.
    if (call.AnswersStatus())
      Answered(slot.name.c_str(), static_cast<Status>(result));
    else
      ++calls_;
    const std::string past = call.WrittenPastTheEnd();
    if (!past.empty()) Note(slot.name + ": " + past);
  }

  void Finish() {
    // Disarms a pending refusal first, so that giving things back does not run into one.
    host_.RefuseAllocation(0);
    host_.SetCallSite("stress: releasing");
    // The order matters: objects, then locks, then the factory, and only then the question whether
    // the library can unload, asked while it is still bound to the host.
    for (void* object : held_) slots::Release(object);
    held_.clear();
    for (; locks_ > 0; --locks_) slots::LockServer(factory_, 0);
    const std::uint32_t last = slots::Release(factory_);
    const Status unload = library_.CanUnloadNow();
    library_.InitNorvCom(nullptr);
    // Judged after everything is given back, so that an early problem cannot cut the cleanup
    // short. Note drops these if a step already found something.
    if (last != 0) Note("the factory's last Release answered " + std::to_string(last));
    if (unload != NORV_S_OK) Note("DllCanUnloadNow answered " + StatusName(unload) + " at the end");
    // At rest but for reports, which may be any of the documented codes.
    const devhost::Leftovers left = host_.Remains();
    if (left.liveBlocks != 0) Note(std::to_string(left.liveBlocks) + " blocks not returned");
    const std::string memory = MemoryProblems(left.memoryFaults);
    if (!memory.empty()) Note(memory);
    if (left.badFrees != 0) Note(std::to_string(left.badFrees) + " bad frees");
    for (const devhost::Report& r : left.reports) {
      if (!DocumentedReport(r.code)) Note("an undocumented report, code " + std::to_string(r.code));
    }
  }

  const devhost::LoadedLibrary& library_;
  const ClassDescription& description_;
  StressRandom random_;
  RecordingHost host_;
  void* factory_ = nullptr;
  std::vector<void*> held_;  // one reference each
  // Locks taken less locks undone; Finish unlocks this many times.
  int locks_ = 0;
  std::uint64_t calls_ = 0;
  // Empty while all is well; a text here also ends the loop in Play.
  std::string problem_;
  std::vector<const SlotDescription*> callable_;  // the described slots the table has
};

}  // namespace

void CheckStress(const devhost::LoadedLibrary& library, const ClassDescription& description,
                 int conversations, std::uint64_t seed, const MemoryLimits& limits,
                 CheckReport& report) {
  // Zero or fewer conversations add no check at all, rather than one that passes without having
  // tried anything.
  if (conversations <= 0) return;
  std::string first;
  int failed = 0;
  for (int i = 0; i < conversations; ++i) {
    // Depends on the seed and the index alone, so conversation 7 plays the same draws whatever
    // happened in the first six. Passing the mix through the generator keeps neighbouring indexes
    // from starting with neighbouring seeds.
    const std::uint64_t own = StressRandom(seed ^ static_cast<std::uint64_t>(i)).Next();
    const std::string problem = StressPlayer(library, description, own, limits).Play();
    if (problem.empty()) continue;
    // Keeps the text of the first failure while still counting the rest. Conversations are
    // numbered from 1, so index 0 is "conversation 1".
    if (failed++ == 0)
      first = "conversation " + std::to_string(static_cast<std::uint64_t>(i) + 1) + ": " + problem;
  }
  // The seed stays out of the name, so that a check keeps its name from one run to the next.
  const std::string name =
      "random stress: " + std::to_string(static_cast<std::uint64_t>(conversations)) +
      " conversations";
  // The seed goes into the failure text instead, where it is needed to play the same run again.
  report.Require(name, failed == 0, "every answer documented, every count at rest, memory intact",
                 std::to_string(static_cast<std::uint64_t>(failed)) + " failed; " + first +
                     " (replay with --seed " + std::to_string(seed) + ")");
}

}  // namespace norv::tool
