// The threading contract of the three servers, played by several host threads on one library at a
// time: the reference counts, the server-wide counters and the binding under concurrent callers,
// and the reading operations on shared objects. Built and run under ThreadSanitizer by the tsan
// preset, where a missing atomic shows up as a reported race; in the other builds the same runs
// check the answers.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <norv/hinge.h>
#include <norv/kettle.h>
#include <norv/skyfill.h>

#include "tests/support/server_host.h"
#include "tests/support/shipped_servers.h"

namespace norv {
namespace {

using namespace devhost::slots;
using devhost::RecordingHost;
using devhost::Report;
using devhost::LoadedLibrary;

constexpr int kThreads = 4;
constexpr int kRounds = 1000;

using Server = test::ShippedServer;

// Runs `body(t)` on kThreads threads at once and collects what each found wrong; gtest assertions
// stay on the main thread.
template <class Body>
std::vector<std::string> OnThreads(Body body) {
  std::vector<std::string> problems(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&body, &problems, t] { problems[t] = body(t); });
  }
  for (std::thread& thread : threads) thread.join();
  std::vector<std::string> found;
  for (const std::string& p : problems) {
    if (!p.empty()) found.push_back(p);
  }
  return found;
}

class Threads : public ::testing::TestWithParam<Server> {
 protected:
  void SetUp() override {
    library = devhost::LoadServer(GetParam().path);
    ASSERT_NE(library, nullptr);
    ASSERT_EQ(library->InitNorvCom(&host), NORV_S_OK);
  }
  void TearDown() override {
    if (library == nullptr) return;
    EXPECT_EQ(library->CanUnloadNow(), NORV_S_OK);
    library->InitNorvCom(nullptr);
    EXPECT_EQ(host.liveBlocks(), 0u);
    EXPECT_EQ(host.badFrees(), 0u);
    EXPECT_EQ(host.unexpectedCalls(), 0u);
    EXPECT_TRUE(host.reports().empty());
  }
  void* Factory() { return devhost::GetFactory(*library, GetParam().classId); }

  RecordingHost host;
  std::unique_ptr<LoadedLibrary> library;
};

// Every thread takes factories, creates, clones, queries and releases its own objects, and at the
// same time takes and drops references to one shared factory and one shared object; all counts
// come back to where they were.
TEST_P(Threads, CreateCloneQueryAndReleaseAtOnce) {
  const Server& server = GetParam();
  void* sharedFactory = Factory();
  void* shared = nullptr;
  ASSERT_EQ(CreateInstance(sharedFactory, nullptr, server.primaryIid, &shared), NORV_S_OK);

  const std::vector<std::string> problems = OnThreads([&](int t) -> std::string {
    for (int round = 0; round < kRounds; ++round) {
      void* factory = nullptr;
      if (library->GetClassObject(server.classId, IID_IClassFactory, &factory) != NORV_S_OK)
        return "DllGetClassObject failed";
      void* object = nullptr;
      void* from = (round + t) % 2 == 0 ? factory : sharedFactory;
      if (CreateInstance(from, nullptr, server.primaryIid, &object) != NORV_S_OK)
        return "CreateInstance failed";
      void* component = nullptr;
      if (QueryInterface(shared, IID_IComponent, &component) != NORV_S_OK || component != shared)
        return "QueryInterface on the shared object";
      if (AddRef(shared) < 3) return "AddRef answered less than the references held";
      void* copies[] = {Clone(shared), Clone(object)};
      for (void* copy : copies) {
        if (copy == nullptr) return "Clone failed";
        if (Release(copy) != 0) return "a clone's only Release did not destroy it";
      }
      if (LockServer(sharedFactory, std::int32_t{1}) != NORV_S_OK ||
          LockServer(sharedFactory, std::int32_t{0}) != NORV_S_OK)
        return "LockServer failed";
      if (Release(shared) == 0 || Release(component) == 0) return "the shared object went away";
      if (Release(object) != 0 || Release(factory) != 0) return "a last Release answered non-zero";
    }
    return "";
  });
  EXPECT_TRUE(problems.empty()) << problems.front();
  EXPECT_EQ(library->CanUnloadNow(), NORV_S_FALSE);
  EXPECT_EQ(AddRef(shared), 2u);
  EXPECT_EQ(Release(shared), 1u);
  EXPECT_EQ(Release(shared), 0u);
  EXPECT_EQ(Release(sharedFactory), 0u);
  EXPECT_EQ(host.allocationCalls(), host.freeCalls());
}

// Rebinding while other threads create: every host call goes to the host bound at that moment, so a
// block may come back to the other host (a bad free there, and the block kept by the host that gave
// it); nothing is lost or freed twice. Each switch made while the shared factory and object are out
// tells the host being left, once. Binding the same host again and again changes nothing.
TEST_P(Threads, BindingWhileOthersCreate) {
  const Server& server = GetParam();
  for (const bool twoHosts : {false, true}) {
    SCOPED_TRACE(twoHosts ? "two hosts" : "one host");
    RecordingHost first, second;
    RecordingHost& other = twoHosts ? second : first;
    library->InitNorvCom(&first);
    void* factory = Factory();
    void* shared = nullptr;
    ASSERT_EQ(CreateInstance(factory, nullptr, server.primaryIid, &shared), NORV_S_OK);

    constexpr int kSwitches = 2 * kRounds;
    const std::vector<std::string> problems = OnThreads([&](int t) -> std::string {
      if (t == 0) {
        // To the other host and back, alternately through the entry point and through Init.
        for (int i = 0; i < kSwitches; ++i) {
          IHostServices* to = i % 2 == 0 ? &other : &first;
          const Status bound = i % 4 < 2 ? library->InitNorvCom(to) : Init(shared, to);
          if (bound != NORV_S_OK) return "binding failed";
        }
        return "";
      }
      for (int round = 0; round < kRounds; ++round) {
        void* object = nullptr;
        if (CreateInstance(factory, nullptr, server.primaryIid, &object) != NORV_S_OK)
          return "CreateInstance failed";
        void* copy = Clone(object);
        if (copy == nullptr) return "Clone failed";
        if (Release(copy) != 0 || Release(object) != 0) return "a last Release answered non-zero";
      }
      return "";
    });
    EXPECT_TRUE(problems.empty()) << problems.front();
    // An even number of switches: the first host is bound again, and the shared pair it gave goes
    // back to it. Then the library leaves it holding nothing, which tells it nothing.
    EXPECT_EQ(Release(shared), 0u);
    EXPECT_EQ(Release(factory), 0u);
    library->InitNorvCom(&host);

    EXPECT_EQ(first.allocationCalls() + second.allocationCalls(),
              first.freeCalls() + second.freeCalls());
    EXPECT_EQ(first.liveBlocks() + second.liveBlocks(), first.badFrees() + second.badFrees());
    if (!twoHosts) {
      EXPECT_EQ(first.liveBlocks(), 0u);
    }
    const std::size_t told = twoHosts ? kSwitches / 2 : 0;
    const Report leaving = {NORV_REPORT_BLOCKS_OUTSTANDING, 0};
    EXPECT_EQ(first.reports(), std::vector<Report>(told, leaving));
    EXPECT_EQ(second.reports(), std::vector<Report>(told, leaving));
  }
}

INSTANTIATE_TEST_SUITE_P(Servers, Threads, ::testing::ValuesIn(test::kShippedServers),
                         [](const auto& info) { return std::string(info.param.name); });

using Records = std::vector<PatchPoints>;
void NORV_CALL CollectPatch(const PatchPoints* patch, PatchUserValue user) {
  reinterpret_cast<Records*>(user)->push_back(*patch);
}

// Reading operations on objects shared by every thread, while the same threads take and drop
// references and clone: each thread's answers are bit for bit those of one thread alone.
class SharedReads : public ::testing::Test {
 protected:
  void* Open(const Server& server) {
    libraries.push_back(devhost::LoadServer(server.path));
    if (libraries.back() == nullptr) return nullptr;
    libraries.back()->InitNorvCom(&host);
    void* factory = devhost::GetFactory(*libraries.back(), server.classId);
    void* object = devhost::CreateObject(factory, server.primaryIid);
    Release(factory);
    return object;
  }
  void TearDown() override {
    for (auto& library : libraries) {
      if (library != nullptr) {
        EXPECT_EQ(library->CanUnloadNow(), NORV_S_OK);
      }
    }
    EXPECT_EQ(host.liveBlocks(), 0u);
    EXPECT_EQ(host.badFrees(), 0u);
    EXPECT_TRUE(host.reports().empty());
    for (auto& library : libraries) {
      if (library != nullptr) library->InitNorvCom(nullptr);
    }
  }
  // References and a clone around every read: the shared slots marked for any thread.
  static bool Churn(void* object) {
    AddRef(object);
    void* copy = Clone(object);
    const bool ok = copy != nullptr && Release(copy) == 0;
    return Release(object) != 0 && ok;
  }

  RecordingHost host;
  std::vector<std::unique_ptr<LoadedLibrary>> libraries;
};

TEST_F(SharedReads, EvaluateColour) {
  void* sky = Open(test::kShippedSkyfill);
  ASSERT_NE(sky, nullptr);
  std::vector<Point3> directions;
  for (std::int32_t i = -8; i <= 8; ++i) {
    directions.push_back({i * 0x2000, 0x10000 - i * 0x1000, i * 0x1800});
    directions.push_back({0x10000, i * 0x2000, -i * 0x800});
  }
  const auto evaluate = [&](std::vector<Colour>* colours) {
    colours->assign(directions.size(), Colour{});
    for (std::size_t i = 0; i < directions.size(); ++i) {
      if (EvaluateColour(sky, &directions[i], &(*colours)[i]) != NORV_S_OK) return false;
    }
    return true;
  };
  std::vector<Colour> reference;
  ASSERT_TRUE(evaluate(&reference));
  const std::vector<std::string> problems = OnThreads([&](int) -> std::string {
    std::vector<Colour> colours;
    for (int round = 0; round < kRounds / 4; ++round) {
      if (!evaluate(&colours)) return "EvaluateColour failed";
      if (std::memcmp(colours.data(), reference.data(), reference.size() * sizeof(Colour)) != 0)
        return "a colour differs from one thread's answer";
      if (!Churn(sky)) return "references or Clone failed";
    }
    return "";
  });
  EXPECT_TRUE(problems.empty()) << problems.front();
  EXPECT_EQ(Release(sky), 0u);
}

TEST_F(SharedReads, TransformDerivativeAndLimits) {
  void* joint = Open(test::kShippedHinge);
  ASSERT_NE(joint, nullptr);
  // The joint's value is set before the threads share it (a write needs the object to itself).
  const FixedValue increment = 0x5A3C;
  ASSERT_EQ(AddToDegree(joint, 1, &increment), NORV_S_OK);
  struct Answers {
    JointTransform transform, derivative;
    FixedValue lower, upper;
  };
  const auto read = [&](Answers* a) {
    *a = Answers{};
    return GetTransform(joint, &a->transform) == NORV_S_OK &&
           GetTransformDerivative(joint, 1, &a->derivative) == NORV_S_OK &&
           GetDegreeLimits(joint, 1, &a->lower, &a->upper) == NORV_S_OK;
  };
  Answers reference;
  ASSERT_TRUE(read(&reference));
  const std::vector<std::string> problems = OnThreads([&](int) -> std::string {
    Answers answers;
    for (int round = 0; round < kRounds; ++round) {
      if (!read(&answers)) return "a reading operation failed";
      if (std::memcmp(&answers, &reference, sizeof(Answers)) != 0)
        return "an answer differs from one thread's answer";
      if (!Churn(joint)) return "references or Clone failed";
    }
    return "";
  });
  EXPECT_TRUE(problems.empty()) << problems.front();
  EXPECT_EQ(Release(joint), 0u);
}

TEST_F(SharedReads, ForEachPatch) {
  void* teapot = Open(test::kShippedKettle);
  ASSERT_NE(teapot, nullptr);
  // Each walk collects its records through the user value, a pointer to its own list.
  const PatchCallback collect = &CollectPatch;
  const auto walk = [&](Records* records) {
    records->clear();
    return ForEachPatch(teapot, collect, reinterpret_cast<PatchUserValue>(records)) == NORV_S_OK;
  };
  Records reference;
  ASSERT_TRUE(walk(&reference));
  ASSERT_EQ(reference.size(), 32u);
  const std::vector<std::string> problems = OnThreads([&](int) -> std::string {
    Records records;
    for (int round = 0; round < kRounds / 8; ++round) {
      if (!walk(&records)) return "ForEachPatch failed";
      if (records.size() != reference.size() ||
          std::memcmp(records.data(), reference.data(), reference.size() * sizeof(PatchPoints)))
        return "a walk differs from one thread's walk";
      if (!Churn(teapot)) return "references or Clone failed";
    }
    return "";
  });
  EXPECT_TRUE(problems.empty()) << problems.front();
  EXPECT_EQ(Release(teapot), 0u);
}

}  // namespace
}  // namespace norv
