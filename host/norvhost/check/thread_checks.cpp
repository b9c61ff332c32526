/*
 * Plays one library from several threads and judges it by counts and answers that stay predictable
 * however the threads interleave. CheckThreads binds a host of its own, makes the shared factory
 * and object, and takes the reading answers on one thread before PlayTogether starts the others.
 * Each thread runs PlayRounds and writes only to its own Worker, so the report is touched by the
 * calling thread alone, after the joins. ReleaseAndCheckRest comes last, because its counts mean
 * something only once no thread holds a reference.
 */
#include "host/norvhost/check/thread_checks.h"

#include <atomic>
#include <string>
#include <thread>

#include "host/interface_calls.h"
#include "host/norvhost/check/own_slots.h"

namespace norv::tool {

using devhost::RecordingHost;
namespace slots = devhost::slots;

namespace {

// Rounds each thread plays: enough for a missing lock to show on two cores, few enough to cost
// well under a second on the shipped servers.
constexpr int kRounds = 64;

// Each thread's part: the problems it saw, the first of each kind.
struct Worker {
  // Empty means nothing went wrong; Note relies on that to keep the first problem and drop later
  // ones.
  std::string problem;
  bool readsDiffer = false;
  void Note(const std::string& what) {
    if (problem.empty()) problem = what;
  }
};

// A failed creation ends the thread's rounds before this round touches the shared object or the
// lock. Other problems are only noted and the round goes on, so that the references it took are
// still given back.
void PlayRounds(void* factory, void* shared, const ClassDescription& description,
                const std::vector<const SlotDescription*>& reading,
                const std::vector<std::uint32_t>& expected, Worker& worker) {
  const Guid& primary = description.primaryIid ? *description.primaryIid : IID_IUnknown;
  for (int round = 0; round < kRounds; ++round) {
    void* object = nullptr;
    Status status = slots::CreateInstance(factory, nullptr, primary, &object);
    if (status != NORV_S_OK || object == nullptr) {
      worker.Note("CreateInstance answered " + StatusName(status));
      return;
    }
    void* component = nullptr;
    status = slots::QueryInterface(object, IID_IComponent, &component);
    // The component must come back at the same address as the object, not merely with a success
    // status.
    if (status != NORV_S_OK || component != object) {
      worker.Note("QueryInterface IComponent answered " + StatusName(status));
    }
    // Creation holds one reference and the query adds a second, so this Release must answer 1. The
    // exact number can be asked for because no other thread knows this object.
    if (component != nullptr && slots::Release(component) != 1) {
      worker.Note("a queried reference's Release did not answer 1");
    }
    void* clone = slots::Clone(object);
    if (clone == nullptr) worker.Note("Clone answered null");
    // The set-up reference keeps the count at 1 or more, so AddRef must answer at least 2. Other
    // threads may hold references at the same moment, hence a lower bound here and no check of the
    // Release below.
    if (slots::AddRef(shared) < 2) worker.Note("AddRef on the shared object answered below 2");
    slots::Release(shared);
    // Lock and unlock are paired within the round, so that no lock is left to keep DllCanUnloadNow
    // from answering S_OK at the end.
    slots::LockServer(factory, 1);
    slots::LockServer(factory, 0);
    if (!expected.empty() && ReadingAnswers(description, reading, shared) != expected) {
      worker.readsDiffer = true;
    }
    if (clone != nullptr && slots::Release(clone) != 0)
      worker.Note("a clone's last Release did not answer 0");
    if (slots::Release(object) != 0) worker.Note("an object's last Release did not answer 0");
  }
}

// Plays the rounds on `threads` threads at once, started together; answers what each saw.
std::vector<Worker> PlayTogether(RecordingHost& host, int threads, void* factory, void* shared,
                                 const ClassDescription& description,
                                 const std::vector<const SlotDescription*>& reading,
                                 const std::vector<std::uint32_t>& expected) {
  // Sized before any thread starts and never grown, so the Worker addresses handed to the threads
  // stay valid.
  std::vector<Worker> workers(static_cast<std::size_t>(threads));
  std::atomic<int> ready = 0;
  {
    std::vector<std::thread> running;
    for (Worker& worker : workers) {
      // The address of this thread's Worker is captured by value, while the rest is shared by
      // reference and outlives the threads, which are joined before the function returns.
      running.emplace_back([&, w = &worker] {
        host.SetCallSite("thread checks, a thread's round");
        // With 4 threads, the first three yield here until the fourth raises the count to 4.
        ++ready;
        while (ready.load() < threads) std::this_thread::yield();  // start together
        PlayRounds(factory, shared, description, reading, expected, *w);
      });
    }
    // A std::thread destroyed while still joinable ends the process, so all are joined before the
    // vector goes out of scope.
    for (std::thread& t : running) t.join();
  }
  return workers;
}

// Releases the shared object and the factory, unbinds, and checks `name`: the last releases, the
// library free to unload and the host's memory at rest (reports belong to the conversation).
void ReleaseAndCheckRest(const devhost::LoadedLibrary& library, RecordingHost& host, void* factory,
                         void* shared, const std::string& name, CheckReport& report) {
  host.SetCallSite("thread checks, releasing");
  const std::uint32_t sharedLast = slots::Release(shared);
  const std::uint32_t factoryLast = slots::Release(factory);
  // Asked after the last releases but before the host is unbound, so the answer reflects the
  // counts alone.
  const Status unload = library.CanUnloadNow();
  library.InitNorvCom(nullptr);
  // The memory at rest, once unbound; the reports belong to the conversation's own checks.
  const devhost::Leftovers left = host.Remains();
  std::string memory = MemoryProblems(left.memoryFaults);
  if (memory.empty() && left.badFrees != 0) memory = std::to_string(left.badFrees) + " bad frees";
  // Both texts have one form and agree only when every part is at rest: three blocks left gives "3
  // live blocks" where "0 live blocks" is expected.
  report.Expect(name, "last Releases 0 0, DllCanUnloadNow S_OK, 0 live blocks, memory intact",
                "last Releases " + std::to_string(sharedLast) + " " + std::to_string(factoryLast) +
                    ", DllCanUnloadNow " + StatusName(unload) + ", " +
                    std::to_string(left.liveBlocks) + " live blocks, " +
                    (memory.empty() ? "memory intact" : memory));
}

}  // namespace

// Each answer byte becomes a word of its own, so bytes 0x12 0x34 add two words. Slots go in the
// order of `reading` and the profile's words follow, which lets two results be compared position
// by position.
std::vector<std::uint32_t> ReadingAnswers(const ClassDescription& description,
                                          const std::vector<const SlotDescription*>& reading,
                                          void* object) {
  std::vector<std::uint32_t> words;
  for (const SlotDescription* slot : reading) {
    OwnSlotCall call(*slot);
    for (std::uint8_t byte : call.Answer(call.Call(object))) words.push_back(byte);
  }
  if (description.profile != nullptr) description.profile->readingAnswers(object, words);
  return words;
}

void CheckThreads(const devhost::LoadedLibrary& library, const ClassDescription& description,
                  int threads, const MemoryLimits& limits, CheckReport& report) {
  if (threads <= 0) return;
  const std::string prefix = "threads: ";
  const std::string many = std::to_string(static_cast<std::uint64_t>(threads)) + " threads";
  // Both ways out below unbind the library before this local host is destroyed.
  RecordingHost host;
  ApplyLimits(host, limits);
  host.SetCallSite("thread checks, setting up");
  library.InitNorvCom(&host);
  void* factory = nullptr;
  Status status = library.GetClassObject(description.classId, IID_IClassFactory, &factory);
  void* shared = nullptr;
  if (status == NORV_S_OK && factory != nullptr) {
    const Guid& primary = description.primaryIid ? *description.primaryIid : IID_IUnknown;
    status = slots::CreateInstance(factory, nullptr, primary, &shared);
  }
  if (!report.Require(prefix + "a factory and an object to share", shared != nullptr,
                      "S_OK with an object", StatusName(status))) {
    // The factory may exist although no object came of it; it is released while the host is still
    // bound.
    if (factory != nullptr) slots::Release(factory);
    library.InitNorvCom(nullptr);
    return;
  }
  std::vector<const SlotDescription*> reading;
  for (const SlotDescription& slot : description.slots) {
    // These pointers lead into `description.slots`, which must not change while the threads run.
    if (slot.reads && LibraryHasSlot(library, shared, slot.slot)) reading.push_back(&slot);
  }
  // Taken before any other thread exists, this is the baseline for every round; when it is empty,
  // the rounds skip the comparison and the check is reported as skipped.
  const std::vector<std::uint32_t> expected = ReadingAnswers(description, reading, shared);

  const std::vector<Worker> workers =
      PlayTogether(host, threads, factory, shared, description, reading, expected);
  std::string problem;
  bool readsDiffer = false;
  for (std::size_t i = 0; i < workers.size(); ++i) {
    // The lowest-numbered thread with a problem is named, not the earliest in time: if threads 2
    // and 4 noted one, the text starts with "thread 2: ".
    if (problem.empty() && !workers[i].problem.empty())
      problem = "thread " + std::to_string(i + 1) + ": " + workers[i].problem;
    readsDiffer = readsDiffer || workers[i].readsDiffer;
  }
  report.Require(prefix + many + " creating, querying, cloning and releasing", problem.empty(),
                 "every call answered as on one thread", problem);
  const std::string reads = prefix + "reading operations on a shared object from " + many;
  if (!expected.empty()) {
    report.Require(reads, !readsDiffer, "the same bits as on one thread", "other bits");
  } else {
    report.Skip(reads,
                "no reading operation known (a slot marked \"reads\" in a server "
                "description)");
  }

  // Reached even when the checks above failed, so the references are given back and the host
  // unbound in any case.
  ReleaseAndCheckRest(library, host, factory, shared, prefix + "back at rest after " + many,
                      report);
}

}  // namespace norv::tool
