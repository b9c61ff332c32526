// The TeapotModel class (kettle): its walk of the patches against the reference vertices, the
// walk's callbacks and its refusals, and the slots without behaviour of their own; the walk for
// the stress and as the reading operation of the thread checks; every slot for the stack balance.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <norv/kettle.h>

#include "host/interface_calls.h"
#include "host/norvhost/check/class_profile.h"
#include "host/norvhost/check/classes/profile_support.h"
#include "host/norvhost/check/stack_balance.h"
#include "host/reference_answers.h"

namespace norv::tool {

using devhost::CallSlot;
using devhost::RecordingHost;
using devhost::SlotNumber;
namespace slots = devhost::slots;
using namespace devhost::references;
using namespace profile;

namespace {

// The records of one walk, copied as they arrive (the walk refills the same storage). The walk's
// user value is the address of this record, and every callback finds it there.
struct Walk {
  std::vector<PatchPoints> records;
  std::vector<const PatchPoints*> addresses;
  std::vector<PatchUserValue> userValues;

  PatchUserValue user() const { return reinterpret_cast<PatchUserValue>(this); }
};

void NORV_CALL Collect(const PatchPoints* patch, PatchUserValue user) {
  Walk& walk = *reinterpret_cast<Walk*>(user);
  walk.records.push_back(*patch);
  walk.addresses.push_back(patch);
  walk.userValues.push_back(user);
}

Status RunWalk(void* object, Walk& walk) {
  return CallSlot<Status>(object, &norv_IPatchModelTable::ForEachPatch, &Collect, walk.user());
}

std::string PointText(const Point3& p) { return Triple(p.x, p.y, p.z); }

// "S_OK after 32 callbacks": a walk's status and its number of callbacks.
std::string WalkAnswer(const std::string& status, std::size_t callbacks) {
  return status + " after " + std::to_string(callbacks) + " callbacks";
}

bool SamePoint(const Point3& a, const Point3& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

// The walk's callbacks: as many as there are patches, each with the same record and user value,
// and no report. Answers the records (none when the walk failed).
std::vector<PatchPoints> CheckWalk(const ClassCheckContext& c, void* object) {
  CheckReport& report = c.report;
  const RecordingHost& host = c.host;
  const std::size_t reportsBefore = host.reports().size();
  Walk walk;
  const Status status = RunWalk(object, walk);
  const std::size_t calls = walk.records.size();
  report.Expect("ForEachPatch", WalkAnswer("S_OK", kTeapotPatchCount),
                WalkAnswer(StatusName(status), calls));
  if (calls == 0) return {};
  bool sameAddress = true;
  bool sameUser = true;
  for (std::size_t i = 0; i < calls; ++i) {
    sameAddress = sameAddress && walk.addresses[i] == walk.addresses[0];
    sameUser = sameUser && walk.userValues[i] == walk.user();
  }
  report.Require("every callback gets the same record address", sameAddress, "one address",
                 "several addresses");
  report.Require("every callback gets the user value unchanged", sameUser, "the value given",
                 "another value");
  report.Expect("no reports during the walk", "0",
                std::to_string(host.reports().size() - reportsBefore));
  return walk.records;
}

// The records against the reference vertices: the first patch, and the vertices patches 0 to 8
// share.
void CheckVertices(CheckReport& report, const std::vector<PatchPoints>& records) {
  const std::size_t calls = records.size();
  {
    std::string expected, got;
    for (int q = 0; q < 16; ++q) {
      if (!SamePoint(records[0].points[q], kTeapotFirstPatch[q])) {
        expected = "point " + Decimal(q) + " " + PointText(kTeapotFirstPatch[q]);
        got = PointText(records[0].points[q]);
        break;
      }
    }
    report.Require("the first patch holds vertices 1 to 16", expected.empty(), expected, got);
  }
  {
    // Every vertex named twice in the leading patches must arrive as the same point.
    std::string expected, got;
    const std::size_t patches = std::min<std::size_t>(calls, 8);
    for (std::size_t p = 0; p < patches && expected.empty(); ++p) {
      for (int q = 0; q < 16 && expected.empty(); ++q) {
        for (std::size_t r = 0; r <= p && expected.empty(); ++r) {
          for (int s = 0; s < 16; ++s) {
            if (kTeapotLeadingIndices[r][s] != kTeapotLeadingIndices[p][q]) continue;
            if (!SamePoint(records[r].points[s], records[p].points[q])) {
              expected = "vertex " + Decimal(kTeapotLeadingIndices[p][q]) + " as " +
                         PointText(records[r].points[s]);
              got = PointText(records[p].points[q]) + " in patch " + std::to_string(p);
            }
            break;
          }
        }
      }
    }
    if (expected.empty() && calls > 8) {
      // Vertex 57 is point 12 of patch 4.
      if (!SamePoint(records[8].points[0], records[4].points[12])) {
        expected = "patch 8 beginning with vertex " + Decimal(kTeapotPatch8FirstIndex) + " " +
                   PointText(records[4].points[12]);
        got = PointText(records[8].points[0]);
      }
    }
    report.Require("patches 0 to 8 share their vertices as indexed", expected.empty(), expected,
                   got);
  }
}

// The slots without behaviour of their own, named by number as the header documents them.
void NumberedSlots(const ClassCheckContext& c, void* object) {
  CheckReport& report = c.report;
  c.stage("slots 10 and 12 to 19");
  const auto slotName = [](auto member) { return "slot " + std::to_string(SlotNumber(member)); };
  report.Expect(slotName(&norv_IPatchModelTable::Slot10), Decimal(kTeapotSlot10Answer),
                Decimal(slots::Slot10(object)));
  report.Expect(slotName(&norv_IPatchModelTable::Slot14), Decimal(kTeapotSlot14Answer),
                Decimal(static_cast<std::int32_t>(slots::Slot14(object))));
  const std::uint32_t a = 0xDEAD0001;
  const auto expectNotImplemented = [&](auto member, auto... words) {
    report.Expect(slotName(member), "E_NOTIMPL",
                  StatusName(CallSlot<Status>(object, member, words...)));
  };
  expectNotImplemented(&norv_IPatchModelTable::Slot12, a, a, a);
  expectNotImplemented(&norv_IPatchModelTable::Slot13, a);
  expectNotImplemented(&norv_IPatchModelTable::Slot15, a, a);
  expectNotImplemented(&norv_IPatchModelTable::Slot16, a, a, a, a);
  expectNotImplemented(&norv_IPatchModelTable::Slot17, a, a, a, a);
  expectNotImplemented(&norv_IPatchModelTable::Slot18, a);
  expectNotImplemented(&norv_IPatchModelTable::Slot19, a, a, a, a, a, a);
}

void CheckBehaviour(const ClassCheckContext& c) {
  Object object;
  if (!BeginWithObject(c, "ForEachPatch", IID_IPatchModel, "the walk", object)) return;
  const std::vector<PatchPoints> records = CheckWalk(c, object.get());
  if (records.empty()) return;
  CheckVertices(c.report, records);
  CheckReport& report = c.report;
  Walk again;
  RunWalk(object.get(), again);
  const bool same =
      again.records.size() == records.size() &&
      std::memcmp(again.records.data(), records.data(), records.size() * sizeof(PatchPoints)) == 0;
  report.Require("a second walk delivers identical records", same, "identical records",
                 "other records");
  report.Expect("ForEachPatch with a null callback", "E_POINTER",
                StatusName(CallSlot<Status>(object.get(), &norv_IPatchModelTable::ForEachPatch,
                                            static_cast<PatchCallback>(nullptr), again.user())));
  NumberedSlots(c, object.get());
}

void NORV_CALL CountPatch(const PatchPoints*, PatchUserValue user) {
  ++*reinterpret_cast<std::uint32_t*>(user);
}

void RandomOperation(void* object, StressCalls& calls) {
  std::uint32_t patches = 0;
  const Status status =
      slots::ForEachPatch(object, CountPatch, reinterpret_cast<PatchUserValue>(&patches));
  calls.Answered("ForEachPatch", status);
  if (status == NORV_S_OK && patches != static_cast<std::uint32_t>(kTeapotPatchCount)) {
    calls.Note("ForEachPatch walked " + std::to_string(patches));
  }
}

void NORV_CALL CollectPatch(const PatchPoints* patch, PatchUserValue user) {
  auto& words = *reinterpret_cast<std::vector<std::uint32_t>*>(user);
  const std::size_t at = words.size();
  words.resize(at + sizeof(PatchPoints) / 4);
  std::memcpy(&words[at], patch, sizeof(PatchPoints));
}

void ReadingAnswers(void* object, std::vector<std::uint32_t>& words) {
  words.push_back(static_cast<std::uint32_t>(
      slots::ForEachPatch(object, CollectPatch, reinterpret_cast<PatchUserValue>(&words))));
}

#if NORV_HAVE_STACK_PROBE
// The walk's callback: the check is only about how it is called.
void NORV_CALL IgnorePatch(const PatchPoints*, PatchUserValue) {}
constexpr PatchUserValue kUserValue = 0x5A5A;

void ProbeSlots(StackBalance& balance, void* object) {
  const std::uint32_t x = 0;
  balance.Slot(NORV_PROBED_SLOT(IPatchModel, Slot10), object);
  balance.Slot(NORV_PROBED_SLOT(IPatchModel, ForEachPatch), object, &IgnorePatch, kUserValue);
  balance.Slot(NORV_PROBED_SLOT(IPatchModel, Slot12), object, x, x, x);
  balance.Slot(NORV_PROBED_SLOT(IPatchModel, Slot13), object, x);
  balance.Slot(NORV_PROBED_SLOT(IPatchModel, Slot14), object);
  balance.Slot(NORV_PROBED_SLOT(IPatchModel, Slot15), object, x, x);
  balance.Slot(NORV_PROBED_SLOT(IPatchModel, Slot16), object, x, x, x, x);
  balance.Slot(NORV_PROBED_SLOT(IPatchModel, Slot17), object, x, x, x, x);
  balance.Slot(NORV_PROBED_SLOT(IPatchModel, Slot18), object, x);
  balance.Slot(NORV_PROBED_SLOT(IPatchModel, Slot19), object, x, x, x, x, x, x);
}
#endif

}  // namespace

extern const ClassProfile kTeapotModelProfile = {devhost::kTeapotModel, CheckBehaviour,
                                                 RandomOperation, ReadingAnswers,
                                                 NORV_PROBE_SLOTS(ProbeSlots)};

}  // namespace norv::tool
