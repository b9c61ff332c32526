// The JointLink class (hinge): its defaults, degree and limits, GetTransform and
// GetTransformDerivative against the reference table, AddToDegree and its Clone; every operation
// with random degrees and increments for the stress; the transforms and limits as the reading
// operations of the thread checks.
#include <cstring>
#include <string>
#include <vector>

#include <norv/hinge.h>

#include "host/interface_calls.h"
#include "host/norvhost/check/class_profile.h"
#include "host/norvhost/check/classes/profile_support.h"
#include "host/norvhost/check/stack_balance.h"
#include "host/reference_answers.h"

namespace norv::tool {

using devhost::CallSlot;
namespace slots = devhost::slots;
using namespace devhost::references;
using namespace profile;

namespace {

// Checks a JointLink server by writing joint parameters straight into an object's block, calling
// its slots and handing the expected and received answers to the report as text. Out records are
// filled with a known pattern beforehand, so a slot that writes nothing can be told from one that
// writes a wrong value. CheckBehaviour needs the defaults stage to succeed before it goes on to
// the transforms, AddToDegree and the clone. The stress operation changes the object it is given,
// while the thread readings leave its parameters as they are.
std::string TransformText(const JointTransform& t) {
  const FixedValue* m = t.matrix;
  return "rows " + Triple(m[0], m[1], m[2]) + " " + Triple(m[3], m[4], m[5]) + " " +
         Triple(m[6], m[7], m[8]) + " translation " +
         Triple(t.translation.x, t.translation.y, t.translation.z);
}

// Each 32-bit word filled this way is 0x5A5A5A5A, which TransformText prints as 1515870810. The
// same record serves as the filling before a call and as the expected answer where nothing may be
// written.
JointTransform Sentinel() {
  JointTransform t;
  std::memset(&t, 0x5A, sizeof t);
  return t;
}

// The defaults of a new object's block, its degree and limits; false when the later checks cannot
// be made.
bool Defaults(const ClassCheckContext& c) {
  Object object;
  if (!BeginWithObject(c, "GetParameterBlock of a JointLink", IID_IJointLink, "the defaults",
                       object)) {
    return false;
  }
  const auto* block = RequireBlock<JointParameters>(object, "JointParameters defaults", c.report);
  if (block == nullptr) return false;
  CheckReport& report = c.report;
  report.Expect("default JointParameters",
                "axis " + Decimal(kJointDefaults.axis) + ", pitch " + Hex(kJointDefaults.pitch) +
                    ", value " + Hex(kJointDefaults.value),
                "axis " + Decimal(block->axis) + ", pitch " + Hex(block->pitch) + ", value " +
                    Hex(block->value));
  report.Expect(
      "GetDegreeCount", Decimal(kJointDegreeCount),
      Decimal(CallSlot<std::int16_t>(object.get(), &norv_IJointLinkTable::GetDegreeCount)));
  // Both limits start from the pattern, so a limit the slot does not write shows as 0x5A5A5A5A.
  FixedValue lower = 0x5A5A5A5A;
  FixedValue upper = 0x5A5A5A5A;
  Status status = CallSlot<Status>(object.get(), &norv_IJointLinkTable::GetDegreeLimits,
                                   std::int16_t{1}, &lower, &upper);
  report.Expect("GetDegreeLimits(1)", "S_OK " + Hex(kJointLowerLimit) + " " + Hex(kJointUpperLimit),
                StatusName(status) + " " + Hex(lower) + " " + Hex(upper));
  // The call for degree 1 has overwritten the pattern. Without this reset its limits would still
  // be here, and the check for degree 0 could not tell whether anything was written.
  lower = upper = 0x5A5A5A5A;
  status = CallSlot<Status>(object.get(), &norv_IJointLinkTable::GetDegreeLimits, std::int16_t{0},
                            &lower, &upper);
  report.Expect("GetDegreeLimits(0) writes nothing", "S_OK 0x5A5A5A5A 0x5A5A5A5A",
                StatusName(status) + " " + Hex(lower) + " " + Hex(upper));
  return true;
}

// GetTransform and GetTransformDerivative for each reference case, on an object of its own.
void TransformCases(const ClassCheckContext& c) {
  CheckReport& report = c.report;
  c.stage("GetTransform and GetTransformDerivative");
  for (const JointCase& joint : kJointCases) {
    Object object;
    JointParameters* block = CaseBlock<JointParameters>(c, IID_IJointLink, joint.name, object);
    if (block == nullptr) continue;
    *block = {joint.axis, joint.pitch, joint.value};
    // The block has just been rewritten without a ParametersChanged call, so the answer must
    // follow the axis, pitch and value now in it.
    JointTransform got = Sentinel();
    // A derivative degree of 0 in the table selects GetTransform; another value, such as 1, goes
    // to GetTransformDerivative as its degree.
    const Status status =
        joint.derivativeDegree == 0
            ? CallSlot<Status>(object.get(), &norv_IJointLinkTable::GetTransform, &got)
            : CallSlot<Status>(object.get(), &norv_IJointLinkTable::GetTransformDerivative,
                               joint.derivativeDegree, &got);
    // An untouched case still expects S_OK, with the record left at the pattern, so the status
    // alone does not tell a caller that a transform was delivered.
    const JointTransform expected = joint.untouched ? Sentinel() : joint.expected;
    report.Expect(joint.name, "S_OK " + TransformText(expected),
                  StatusName(status) + " " + TransformText(got));
  }
}

// AddToDegree, GetTransform's refusals, then a Clone of the object they changed.
void AddToDegreeAndClone(const ClassCheckContext& c) {
  Object object;
  if (!BeginWithObject(c, "AddToDegree", IID_IJointLink, "AddToDegree", object)) return;
  CheckReport& report = c.report;
  JointParameters* block = object.block<JointParameters>();
  if (block == nullptr) return;
  // 0x8000 is 0.5 in this fixed-point form, so two additions make 0x8000 + 0x8000 = 0x10000, or
  // 1.0.
  const FixedValue half = 0x8000;
  const Status first =
      CallSlot<Status>(object.get(), &norv_IJointLinkTable::AddToDegree, std::int16_t{1}, &half);
  const Status second =
      CallSlot<Status>(object.get(), &norv_IJointLinkTable::AddToDegree, std::int16_t{1}, &half);
  // Degree 2 is accepted but must add nothing. Were it added as well, the value would come to
  // 0x18000.
  const Status other =
      CallSlot<Status>(object.get(), &norv_IJointLinkTable::AddToDegree, std::int16_t{2}, &half);
  // The value is read through the block pointer taken before the calls, so the additions must
  // appear in that same block. The expected sum also relies on a new object's value being 0.
  report.Expect("AddToDegree(1, 0.5) twice, then degree 2", "S_OK S_OK S_OK, value 0x00010000",
                StatusName(first) + " " + StatusName(second) + " " + StatusName(other) +
                    ", value " + Hex(block->value));

  JointTransform got = Sentinel();
  const Status nullRecord = CallSlot<Status>(object.get(), &norv_IJointLinkTable::GetTransform,
                                             static_cast<JointTransform*>(nullptr));
  // Written directly to the block, leaving GetTransform itself to refuse the axis when it is
  // called.
  block->axis = 4;
  const Status badAxis = CallSlot<Status>(object.get(), &norv_IJointLinkTable::GetTransform, &got);
  const JointTransform sentinel = Sentinel();
  // Compares the bytes of the whole record, so even a partial write before the refusal counts as
  // written.
  const bool untouched = std::memcmp(&got, &sentinel, sizeof got) == 0;
  report.Expect("GetTransform with a null record, then with axis 4",
                "E_POINTER, E_INVALIDARG, nothing written",
                StatusName(nullRecord) + ", " + StatusName(badAxis) +
                    (untouched ? ", nothing written" : ", written"));

  // The block is then given a full new set of values, which also replaces the refused axis 4. They
  // differ from what the earlier steps left, so a clone holding older values does not match.
  c.stage("Clone of a JointLink");
  *block = {1, 0x20000, 0x1234};
  Object clone(slots::Clone(object.get()));
  // The clone is tested before its block is asked for, because block() passes the pointer on to
  // GetParameterBlock. A clone without a block ends up as "no clone" too.
  const JointParameters* copied = clone.get() != nullptr ? clone.block<JointParameters>() : nullptr;
  report.Expect("a clone copies JointParameters", "axis 1, pitch 0x00020000, value 0x00001234",
                copied == nullptr ? "no clone"
                                  : "axis " + Decimal(copied->axis) + ", pitch " +
                                        Hex(copied->pitch) + ", value " + Hex(copied->value));
}

// Defaults must succeed first, since the later stages write through the parameter block it
// requires. The last two stages report their own failures and have no result to pass on.
void CheckBehaviour(const ClassCheckContext& c) {
  if (!Defaults(c)) return;
  TransformCases(c);
  AddToDegreeAndClone(c);
}

void RandomOperation(void* object, StressCalls& calls) {
  // Below(4) gives 0 to 3, so the degree runs from -1 to 2: degree 1 and its neighbours on both
  // sides. The cast to int comes before the subtraction because an unsigned 0 - 1 would wrap.
  const auto degree = static_cast<std::int16_t>(static_cast<int>(calls.Below(4)) - 1);
  const auto increment = static_cast<FixedValue>(calls.EdgeOrRandomWord());
  JointTransform transform{};
  FixedValue lower = 0, upper = 0;
  // Comes first so that the transforms below are computed from the changed value. The changes stay
  // in the object and add up over repeated calls.
  calls.Answered("AddToDegree", slots::AddToDegree(object, degree, &increment));
  calls.Answered("GetTransform", slots::GetTransform(object, &transform));
  calls.Answered("GetTransformDerivative",
                 slots::GetTransformDerivative(object, degree, &transform));
  calls.Answered("GetDegreeLimits", slots::GetDegreeLimits(object, degree, &lower, &upper));
}

// Asks for the transform, its derivative and the limits at the fixed degree 1. AddToDegree is left
// out because it would change the value the transforms depend on.
void ReadingAnswers(void* object, std::vector<std::uint32_t>& words) {
  JointTransform transform{};
  AppendAnswer(words, slots::GetTransform(object, &transform), transform);
  // The record is not cleared in between: a derivative call that writes nothing repeats the
  // transform's words, which are still the same on each run.
  AppendAnswer(words, slots::GetTransformDerivative(object, 1, &transform), transform);
  // An array lets AppendAnswer copy both limits as one record. It takes the record by reference
  // and reads it after the slot has returned, so the filled limits are what gets appended.
  FixedValue limits[2] = {0, 0};
  AppendAnswer(words, slots::GetDegreeLimits(object, 1, &limits[0], &limits[1]), limits);
}

#if NORV_HAVE_STACK_PROBE
void ProbeSlots(StackBalance& balance, void* object) {
  // Adding zero exercises AddToDegree without moving the joint for the slots probed after it.
  const FixedValue zero = 0;
  FixedValue lower = 0, upper = 0;
  JointTransform transform{};
  const std::int16_t degree = 1;
  balance.Slot(NORV_PROBED_SLOT(IJointLink, GetDegreeCount), object);
  balance.Slot(NORV_PROBED_SLOT(IJointLink, AddToDegree), object, degree, &zero);
  balance.Slot(NORV_PROBED_SLOT(IJointLink, GetDegreeLimits), object, degree, &lower, &upper);
  balance.Slot(NORV_PROBED_SLOT(IJointLink, GetTransform), object, &transform);
  balance.Slot(NORV_PROBED_SLOT(IJointLink, GetTransformDerivative), object, degree, &transform);
}
#endif

}  // namespace

// Declared extern because a namespace-scope const would otherwise be local to its source file and
// out of reach of the table in class_profiles.cpp. The functions stand in the member order of
// ClassProfile.
extern const ClassProfile kJointLinkProfile = {devhost::kJointLink, CheckBehaviour, RandomOperation,
                                               ReadingAnswers, NORV_PROBE_SLOTS(ProbeSlots)};

}  // namespace norv::tool
