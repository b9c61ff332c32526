// What a patch callback may do with the model it is walking: call its reading operations (a walk
// inside the walk among them), take references, query, clone, and release what it took itself, and
// use other objects freely. The outer walk still hands out the 32 patches, bit for bit.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <norv/kettle.h>

#include "server_files.h"
#include "tests/support/server_host.h"

namespace norv {
namespace {

using namespace devhost::slots;
using devhost::RecordingHost;
using devhost::LoadedLibrary;

using Records = std::vector<PatchPoints>;

struct Walk;
using Action = bool (*)(Walk& walk);

// The callback's context, reached through the user value.
struct Walk {
  void* model;
  void* factory;
  Action action;
  Records records;
  bool ok = true;
};

void NORV_CALL Collect(const PatchPoints* patch, PatchUserValue user) {
  reinterpret_cast<Records*>(user)->push_back(*patch);
}

Status WalkInto(void* model, Records* records) {
  return ForEachPatch(model, &Collect, reinterpret_cast<PatchUserValue>(records));
}

void NORV_CALL Visit(const PatchPoints* patch, PatchUserValue user) {
  Walk& walk = *reinterpret_cast<Walk*>(user);
  walk.records.push_back(*patch);
  walk.ok = walk.action(walk) && walk.ok;
}

Records reference;

bool SameAsReference(const Records& records) {
  return records.size() == reference.size() &&
         std::memcmp(records.data(), reference.data(), reference.size() * sizeof(PatchPoints)) == 0;
}

// Each action runs at every patch of the outer walk.
bool ReadingOperations(Walk& walk) {
  Records inner;
  return WalkInto(walk.model, &inner) == NORV_S_OK && SameAsReference(inner) &&
         GetClassCode(walk.model) == -1 && GetStatus(walk.model) == 0 &&
         GetParameterBlock(walk.model) == nullptr && Slot10(walk.model) == 1;
}

bool References(Walk& walk) {
  void* component = nullptr;
  const bool queried = QueryInterface(walk.model, IID_IComponent, &component) == NORV_S_OK &&
                       component == walk.model;
  // The walk's own reference plus the query's: an AddRef answers 3, each Release one less.
  return queried && AddRef(walk.model) == 3 && Release(walk.model) == 2 && Release(component) == 1;
}

bool CloneWalkAndRelease(Walk& walk) {
  void* copy = Clone(walk.model);
  if (copy == nullptr) return false;
  Records inner;
  const bool walked = WalkInto(copy, &inner) == NORV_S_OK && SameAsReference(inner);
  return Release(copy) == 0 && walked;
}

bool OtherObject(Walk& walk) {
  void* other = nullptr;
  if (CreateInstance(walk.factory, nullptr, IID_IPatchModel, &other) != NORV_S_OK) return false;
  Records inner;
  const bool walked = WalkInto(other, &inner) == NORV_S_OK && SameAsReference(inner);
  return Release(other) == 0 && walked;
}

class Reentrancy : public devhost::ServerHost {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(Open(norv::build::ServerPath("kettle"), devhost::kTeapotModel));
    ASSERT_EQ(CreateInstance(factory, nullptr, IID_IPatchModel, &model), NORV_S_OK);
    reference.clear();
    ASSERT_EQ(WalkInto(model, &reference), NORV_S_OK);
    ASSERT_EQ(reference.size(), 32u);
  }
  void TearDown() override {
    EXPECT_EQ(Release(model), 0u);
    ServerHost::TearDown();
  }

  void* model = nullptr;
};

TEST_F(Reentrancy, CallbackMayUseTheModelItWalks) {
  struct Case {
    const char* name;
    Action action;
    std::uint64_t allocations;  // by the whole walk
  };
  const Case cases[] = {
      {"reading operations, a walk among them", ReadingOperations, 0},
      {"AddRef, QueryInterface and Release of its own references", References, 0},
      {"Clone, walk the clone and release it", CloneWalkAndRelease, 32},
      {"another object of the library", OtherObject, 32},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::uint64_t allocations = host.allocationCalls();
    Walk walk{model, factory, c.action, {}};
    EXPECT_EQ(ForEachPatch(model, &Visit, reinterpret_cast<PatchUserValue>(&walk)), NORV_S_OK);
    EXPECT_TRUE(walk.ok);
    EXPECT_TRUE(SameAsReference(walk.records));
    // The model's count is where it was, and whatever the callback made is gone again.
    EXPECT_EQ(AddRef(model), 2u);
    EXPECT_EQ(Release(model), 1u);
    EXPECT_EQ(host.allocationCalls() - allocations, c.allocations);
    EXPECT_EQ(host.liveBlocks(), 2u);  // the factory and the model
  }
}

}  // namespace
}  // namespace norv
