// The recognised classes' own checks: their operations from slot 10 on, called through the C view
// of their tables, compared with the reference tables of host/class_references.h. Every check
// survives any answer: an object refused, or a null parameter block, is a failed check and the
// checks needing it are skipped.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "host/class_references.h"
#include "host/norvhost/validator.h"
#include "host/server_slots.h"

namespace norv::tool {

using devhost::CallSlot;
using devhost::SlotNumber;
namespace slots = devhost::slots;
using devhost::RecordingHost;
using namespace devhost::references;

namespace {

// A fresh object of the class, asked for its primary interface; released when it goes away.
class Object {
 public:
  // A factory that refuses may still have written to pointer_. Clearing it keeps the destructor
  // from releasing something that was not handed over, and makes get() the one test for success.
  Object(void* factory, const Guid& primary) {
    if (slots::CreateInstance(factory, nullptr, primary, &pointer_) != NORV_S_OK)
      pointer_ = nullptr;
  }
  // Takes over a reference the caller already owns, such as the result of Clone. Null is accepted
  // and shows up through get().
  explicit Object(void* adopted) : pointer_(adopted) {}
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;
  ~Object() {
    if (pointer_ != nullptr) slots::Release(pointer_);
  }
  void* get() const { return pointer_; }
  // Needs an object, so callers test get() or Made first. The caller must name the block type that
  // belongs to the class, because the cast checks nothing. The block is the object's own: nothing
  // here frees it, and it is used only while the Object lives.
  template <class Block>
  Block* block() const {
    return static_cast<Block*>(slots::GetParameterBlock(pointer_));
  }

 private:
  void* pointer_ = nullptr;
};

// A fresh object for the class's checks: a failed check when the factory refuses it.
bool Made(const Object& object, const std::string& purpose, CheckReport& report) {
  // The refusal is recorded here under its purpose, so a caller only has to return or go on to the
  // next case.
  return report.Require("an object for " + purpose, object.get() != nullptr,
                        "CreateInstance of the primary interface", "no object");
}

std::string Raw(std::int32_t value) { return std::to_string(value); }

// Three 32-bit numbers take at most 11 characters each, and the brackets and separators take 6.
// With the terminator that makes 40 bytes, so 48 hold every triple uncut.
std::string Triple(std::int32_t a, std::int32_t b, std::int32_t c) {
  char text[48];
  std::snprintf(text, sizeof text, "(%d, %d, %d)", a, b, c);
  return text;
}

// ---- GradientBackground ----

std::string ColourText(const Colour& c) {
  // Leaves out the reserved word, so comparing defaults with this text says nothing about it;
  // SkyAnswer adds it where it matters.
  return "kind " + Raw(c.kind) + " rgb " + Triple(c.red, c.green, c.blue);
}

// Marks that show whether a record was copied whole, or built and left the caller's word alone.
constexpr std::int32_t kSunKindMark = 2;
// The reserved marks differ from each other and from the caller's, so the word that comes back
// tells which record the answer was taken from.
constexpr std::uint32_t kSunReservedMark = 0x5A5A0001;
constexpr std::int32_t kGroundKindMark = 3;
constexpr std::uint32_t kGroundReservedMark = 0x5A5A0002;
constexpr std::uint32_t kCallerReservedMark = 0xCAFEF00D;

// Puts status, colour and reserved word into one text, so that a single Expect compares them all
// and a mismatch shows the whole answer.
std::string SkyAnswer(Status status, const Colour& c) {
  return StatusName(status) + ", " + ColourText(c) + ", reserved " + Hex(c.reserved);
}

// Each stage makes fresh objects, so an edit made in one cannot reach another. A refused object
// ends the function, except among the sky cases, where only that case is skipped.
void CheckGradientBackground(Conversation& c) {
  void* const factory = c.factory;
  CheckReport& report = c.report;
  const Guid& primary = IID_IGradientBackground;
  {
    c.Stage("GetParameterBlock of a GradientBackground");
    Object object(factory, primary);
    if (!Made(object, "the defaults", report)) return;
    const BackgroundParameters* block = object.block<BackgroundParameters>();
    if (block == nullptr) {
      report.Fail("BackgroundParameters defaults", "a parameter block", "null");
      return;
    }
    const BackgroundParameters& want = kSkyDefaults;
    // One Expect for each field, so that a wrong default does not hide the others.
    report.Expect("default sunColour", ColourText(want.sunColour), ColourText(block->sunColour));
    report.Expect("default sunDiameter", Hex(want.sunDiameter), Hex(block->sunDiameter));
    report.Expect("default sunAzimuth", Hex(want.sunAzimuth), Hex(block->sunAzimuth));
    report.Expect("default zenithColour", ColourText(want.zenithColour),
                  ColourText(block->zenithColour));
    report.Expect("default sunwardColour", ColourText(want.sunwardColour),
                  ColourText(block->sunwardColour));
    report.Expect("default awayColour", ColourText(want.awayColour), ColourText(block->awayColour));
    report.Expect("default groundColour", ColourText(want.groundColour),
                  ColourText(block->groundColour));
  }

  c.Stage("EvaluateColour");
  for (const SkyCase& sky : kSkyCases) {
    Object object(factory, primary);
    if (!Made(object, sky.name, report)) continue;
    BackgroundParameters* block = object.block<BackgroundParameters>();
    if (block == nullptr) continue;
    // The last two edits write the same field and differ only in the notice: without
    // ParametersChanged the object is not told that its block changed. The reference case says
    // which answer belongs to which edit.
    switch (sky.edit) {
      case SkyEdit::kNone:
        break;
      case SkyEdit::kSunDiameterZero:
        block->sunDiameter = 0;
        slots::ParametersChanged(object.get());
        break;
      case SkyEdit::kSunAzimuthZero:
        block->sunAzimuth = 0;
        slots::ParametersChanged(object.get());
        break;
      case SkyEdit::kSunAzimuthZeroUnnotified:
        block->sunAzimuth = 0;
        break;
    }
    // The marks go in after any ParametersChanged call, and no further notice follows. An object
    // that had copied these colour records earlier would answer without the marks and fail, so the
    // block has to be read at the time of the call.
    block->sunColour.kind = kSunKindMark;
    block->sunColour.reserved = kSunReservedMark;
    block->groundColour.kind = kGroundKindMark;
    block->groundColour.reserved = kGroundReservedMark;
    // Starts as the answer for a colour the object builds itself: kind 0, with the caller's
    // reserved word left alone. Where the sun or the ground is the source, the record is copied
    // whole; for the ground that means kind 3 and reserved 0x5A5A0002.
    Colour expected{0, sky.red, sky.green, sky.blue, kCallerReservedMark};
    if (sky.source == SkySource::kSun)
      expected = {kSunKindMark, sky.red, sky.green, sky.blue, kSunReservedMark};
    if (sky.source == SkySource::kGround) {
      expected = {kGroundKindMark, sky.red, sky.green, sky.blue, kGroundReservedMark};
    }
    // The filler 0x7777 shows up in the report if the object leaves a field unwritten, while the
    // reserved word holds the caller's mark and may change only when a record is copied.
    Colour got{0x7777, 0x7777, 0x7777, 0x7777, kCallerReservedMark};
    const Status status = CallSlot<Status>(
        object.get(), &norv_IGradientBackgroundTable::EvaluateColour, &sky.direction, &got);
    report.Expect(std::string("EvaluateColour: ") + sky.name, SkyAnswer(NORV_S_OK, expected),
                  SkyAnswer(status, got));
  }

  {
    c.Stage("EvaluateColour with null pointers");
    Object object(factory, primary);
    if (!Made(object, "null pointers", report)) return;
    // A valid direction for the call whose colour is null. Each of the two calls has exactly one
    // null pointer, so both arguments are tested separately.
    const Point3 up = {0, 0, 0x10000};
    Colour untouched{0x7777, 0x7777, 0x7777, 0x7777, kCallerReservedMark};
    // Taken before either call, so that the byte comparison below catches a write to the record
    // made before the null direction was refused.
    const Colour before = untouched;
    const Status noDirection =
        CallSlot<Status>(object.get(), &norv_IGradientBackgroundTable::EvaluateColour,
                         static_cast<const Point3*>(nullptr), &untouched);
    const Status noColour =
        CallSlot<Status>(object.get(), &norv_IGradientBackgroundTable::EvaluateColour, &up,
                         static_cast<Colour*>(nullptr));
    report.Expect("EvaluateColour with null pointers", "E_POINTER, E_POINTER, nothing written",
                  StatusName(noDirection) + ", " + StatusName(noColour) +
                      (std::memcmp(&before, &untouched, sizeof before) == 0 ? ", nothing written"
                                                                            : ", written"));
    for (const Guid& iid : kSkyUnservedIids) {
      // Begins as a non-null pointer, so that a QueryInterface which refuses but leaves the result
      // alone is caught; a refusal must also set it to null.
      void* out = &untouched;
      const Status status = slots::QueryInterface(object.get(), iid, &out);
      report.Expect("QueryInterface refuses " + GuidText(iid), "E_NOINTERFACE with null",
                    StatusName(status) + (out == nullptr ? " with null" : " with an object"));
    }
  }

  {
    // A clone copies the block and the derived sun as they are, without deriving it again.
    c.Stage("Clone of a GradientBackground");
    Object source(factory, primary);
    if (!Made(source, "a clone", report)) return;
    BackgroundParameters* block = source.block<BackgroundParameters>();
    if (block == nullptr) return;
    // Changed without ParametersChanged, so the block now says azimuth 0 while the sun the object
    // derived still belongs to the default azimuth. The changed zenith shows that the block was
    // copied from this object and not filled with defaults again.
    block->sunAzimuth = 0;
    block->zenithColour.green = 0x1234;
    // The Object takes over the clone's reference, so it is released on the early returns as well.
    Object clone(slots::Clone(source.get()));
    if (!report.Require("Clone of a GradientBackground", clone.get() != nullptr, "an object",
                        "null")) {
      return;
    }
    const BackgroundParameters* copied = clone.block<BackgroundParameters>();
    if (!report.Require("a clone has a parameter block", copied != nullptr, "a parameter block",
                        "null")) {
      return;
    }
    // This is where the sun stood before the edit, one unit along negative y in 16.16 fixed point.
    // Red 0x00010000, or 1.0, is expected only if the clone kept that sun.
    const Point3 towardsOldSun = {0, -0x10000, 0};
    // Zeroed, because the status of the call is not compared: a call that writes nothing shows up
    // as red 0.
    Colour got{};
    CallSlot<Status>(clone.get(), &norv_IGradientBackgroundTable::EvaluateColour, &towardsOldSun,
                     &got);
    report.Expect("a clone copies the block and keeps the old sun",
                  "sunAzimuth 0x00000000, zenith green 0x00001234, sun colour red 0x00010000",
                  "sunAzimuth " + Hex(copied->sunAzimuth) + ", zenith green " +
                      Hex(copied->zenithColour.green) + ", sun colour red " + Hex(got.red));
  }
}

// ---- JointLink ----

std::string TransformText(const JointTransform& t) {
  // The nine matrix elements are printed in storage order, three to a row, as plain decimal
  // integers.
  const FixedValue* m = t.matrix;
  return "rows " + Triple(m[0], m[1], m[2]) + " " + Triple(m[3], m[4], m[5]) + " " +
         Triple(m[6], m[7], m[8]) + " translation " +
         Triple(t.translation.x, t.translation.y, t.translation.z);
}

// Every byte is 0x5A, so a 32-bit field reads 0x5A5A5A5A, which TransformText prints as
// 1515870810. A field left alone can thus be told from one that was written as zero.
JointTransform Sentinel() {
  JointTransform t;
  std::memset(&t, 0x5A, sizeof t);
  return t;
}

// No ParametersChanged is called in these checks. The block is written and the operation follows
// at once, so the answers have to come from the block as it stands.
void CheckJointLink(Conversation& c) {
  void* const factory = c.factory;
  CheckReport& report = c.report;
  const Guid& primary = IID_IJointLink;
  {
    c.Stage("GetParameterBlock of a JointLink");
    Object object(factory, primary);
    if (!Made(object, "the defaults", report)) return;
    const JointParameters* block = object.block<JointParameters>();
    if (block == nullptr) {
      report.Fail("JointParameters defaults", "a parameter block", "null");
      return;
    }
    report.Expect("default JointParameters",
                  "axis " + Raw(kJointDefaults.axis) + ", pitch " + Hex(kJointDefaults.pitch) +
                      ", value " + Hex(kJointDefaults.value),
                  "axis " + Raw(block->axis) + ", pitch " + Hex(block->pitch) + ", value " +
                      Hex(block->value));
    report.Expect("GetDegreeCount", Raw(kJointDegreeCount),
                  Raw(CallSlot<std::int16_t>(object.get(), &norv_IJointLinkTable::GetDegreeCount)));
    // Preset so that a limit the call fails to write is visible in the report.
    FixedValue lower = 0x5A5A5A5A;
    FixedValue upper = 0x5A5A5A5A;
    Status status = CallSlot<Status>(object.get(), &norv_IJointLinkTable::GetDegreeLimits,
                                     std::int16_t{1}, &lower, &upper);
    report.Expect("GetDegreeLimits(1)",
                  "S_OK " + Hex(kJointLowerLimit) + " " + Hex(kJointUpperLimit),
                  StatusName(status) + " " + Hex(lower) + " " + Hex(upper));
    // Preset again, because the call for degree 1 has filled both. Degree 0 has to answer S_OK and
    // still leave both words as they are.
    lower = upper = 0x5A5A5A5A;
    status = CallSlot<Status>(object.get(), &norv_IJointLinkTable::GetDegreeLimits, std::int16_t{0},
                              &lower, &upper);
    report.Expect("GetDegreeLimits(0) writes nothing", "S_OK 0x5A5A5A5A 0x5A5A5A5A",
                  StatusName(status) + " " + Hex(lower) + " " + Hex(upper));
  }

  c.Stage("GetTransform and GetTransformDerivative");
  for (const JointCase& joint : kJointCases) {
    Object object(factory, primary);
    if (!Made(object, joint.name, report)) continue;
    JointParameters* block = object.block<JointParameters>();
    if (block == nullptr) continue;
    *block = {joint.axis, joint.pitch, joint.value};
    // Filled beforehand, so that a case marked untouched can demand that nothing was written.
    JointTransform got = Sentinel();
    // Degree 0 in a case selects GetTransform itself; another number is passed on to
    // GetTransformDerivative.
    const Status status =
        joint.derivativeDegree == 0
            ? CallSlot<Status>(object.get(), &norv_IJointLinkTable::GetTransform, &got)
            : CallSlot<Status>(object.get(), &norv_IJointLinkTable::GetTransformDerivative,
                               joint.derivativeDegree, &got);
    // An untouched case still has to answer S_OK, but with the filler in place of a transform.
    const JointTransform expected = joint.untouched ? Sentinel() : joint.expected;
    report.Expect(joint.name, "S_OK " + TransformText(expected),
                  StatusName(status) + " " + TransformText(got));
  }

  {
    c.Stage("AddToDegree");
    Object object(factory, primary);
    if (!Made(object, "AddToDegree", report)) return;
    JointParameters* block = object.block<JointParameters>();
    if (block == nullptr) return;
    // One half in 16.16 fixed point. From a starting value of 0, two additions to degree 1 give
    // 0x10000. The call for degree 2 must answer S_OK and add nothing; if it counted, the value
    // would read 0x18000.
    const FixedValue half = 0x8000;
    const Status first =
        CallSlot<Status>(object.get(), &norv_IJointLinkTable::AddToDegree, std::int16_t{1}, &half);
    const Status second =
        CallSlot<Status>(object.get(), &norv_IJointLinkTable::AddToDegree, std::int16_t{1}, &half);
    const Status other =
        CallSlot<Status>(object.get(), &norv_IJointLinkTable::AddToDegree, std::int16_t{2}, &half);
    // The sum is read straight from the block, so the check also shows that AddToDegree stores its
    // result there.
    report.Expect("AddToDegree(1, 0.5) twice, then degree 2", "S_OK S_OK S_OK, value 0x00010000",
                  StatusName(first) + " " + StatusName(second) + " " + StatusName(other) +
                      ", value " + Hex(block->value));

    JointTransform got = Sentinel();
    const Status nullRecord = CallSlot<Status>(object.get(), &norv_IJointLinkTable::GetTransform,
                                               static_cast<JointTransform*>(nullptr));
    // The same object goes on with an axis it has to refuse. `got` still holds the filler, since
    // the call before was given a null record, so any change to it comes from this call.
    block->axis = 4;
    const Status badAxis =
        CallSlot<Status>(object.get(), &norv_IJointLinkTable::GetTransform, &got);
    const JointTransform sentinel = Sentinel();
    const bool untouched = std::memcmp(&got, &sentinel, sizeof got) == 0;
    report.Expect("GetTransform with a null record, then with axis 4",
                  "E_POINTER, E_INVALIDARG, nothing written",
                  StatusName(nullRecord) + ", " + StatusName(badAxis) +
                      (untouched ? ", nothing written" : ", written"));

    // All three fields are set anew, which also replaces the refused axis 4. The values differ
    // from one another, so fields swapped in the copy would show.
    c.Stage("Clone of a JointLink");
    *block = {1, 0x20000, 0x1234};
    Object clone(slots::Clone(object.get()));
    // A missing clone and a clone without a block both end as null here and are reported as "no
    // clone".
    const JointParameters* copied =
        clone.get() != nullptr ? clone.block<JointParameters>() : nullptr;
    report.Expect("a clone copies JointParameters", "axis 1, pitch 0x00020000, value 0x00001234",
                  copied == nullptr ? "no clone"
                                    : "axis " + Raw(copied->axis) + ", pitch " +
                                          Hex(copied->pitch) + ", value " + Hex(copied->value));
  }
}

// ---- TeapotModel ----

// The records of one walk, copied as they arrive (the walk refills the same storage). The walk's
// user value is the address of this record, and every callback finds it there.
struct Walk {
  // The three vectors grow together: index i in each of them belongs to callback i.
  std::vector<PatchPoints> records;
  std::vector<const PatchPoints*> addresses;
  std::vector<PatchUserValue> userValues;

  // ForEachPatch carries this address to Collect, so a Walk has to stay in place while its walk
  // runs.
  PatchUserValue user() const { return reinterpret_cast<PatchUserValue>(this); }
};

// Called by the object from inside ForEachPatch. The record is copied at once, as the next
// callback may find other points in the same storage; the address kept beside it is only compared
// later, not read through.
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

bool SamePoint(const Point3& a, const Point3& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

void CheckTeapotModel(Conversation& c) {
  CheckReport& report = c.report;
  const RecordingHost& host = c.host;
  c.Stage("ForEachPatch");
  Object object(c.factory, IID_IPatchModel);
  if (!Made(object, "the walk", report)) return;
  // The host may already hold reports from earlier stages, so only the growth during this walk is
  // counted.
  const std::size_t reportsBefore = host.reports().size();
  Walk walk;
  const Status status = RunWalk(object.get(), walk);
  const std::size_t calls = walk.records.size();
  report.Expect("ForEachPatch", "S_OK after " + Raw(kTeapotPatchCount) + " callbacks",
                StatusName(status) + " after " + std::to_string(calls) + " callbacks");
  // The checks below read the first record, so a walk without callbacks ends here. A wrong count
  // other than zero is reported above, and the checks go on with the records that came.
  if (calls == 0) return;
  bool sameAddress = true;
  bool sameUser = true;
  for (std::size_t i = 0; i < calls; ++i) {
    // Comparing each address with the first is enough: if all equal the first, they equal one
    // another.
    sameAddress = sameAddress && walk.addresses[i] == walk.addresses[0];
    sameUser = sameUser && walk.userValues[i] == walk.user();
  }
  report.Require("every callback gets the same record address", sameAddress, "one address",
                 "several addresses");
  report.Require("every callback gets the user value unchanged", sameUser, "the value given",
                 "another value");
  report.Expect("no reports during the walk", "0",
                std::to_string(host.reports().size() - reportsBefore));

  {
    // The search stops at the first point that differs and describes it. An empty `expected`
    // therefore means that all 16 points agree, and it serves as the condition for Require.
    std::string expected, got;
    for (int q = 0; q < 16; ++q) {
      if (!SamePoint(walk.records[0].points[q], kTeapotFirstPatch[q])) {
        expected = "point " + Raw(q) + " " + PointText(kTeapotFirstPatch[q]);
        got = PointText(walk.records[0].points[q]);
        break;
      }
    }
    report.Require("the first patch holds vertices 1 to 16", expected.empty(), expected, got);
  }
  {
    // Every vertex named twice in the leading patches must arrive as the same point.
    std::string expected, got;
    // The loops below cover patches 0 to 7, or fewer when the walk delivered fewer records.
    const std::size_t patches = std::min<std::size_t>(calls, 8);
    for (std::size_t p = 0; p < patches && expected.empty(); ++p) {
      for (int q = 0; q < 16 && expected.empty(); ++q) {
        // Looks for the vertex of point q in each patch up to p. Patch p itself is included, so a
        // vertex named twice within one patch is compared too. For patch 1, the patches searched
        // are 0 and 1.
        for (std::size_t r = 0; r <= p && expected.empty(); ++r) {
          for (int s = 0; s < 16; ++s) {
            if (kTeapotLeadingIndices[r][s] != kTeapotLeadingIndices[p][q]) continue;
            if (!SamePoint(walk.records[r].points[s], walk.records[p].points[q])) {
              expected = "vertex " + Raw(kTeapotLeadingIndices[p][q]) + " as " +
                         PointText(walk.records[r].points[s]);
              got = PointText(walk.records[p].points[q]) + " in patch " + std::to_string(p);
            }
            // The first match in a patch is enough, whether or not it agreed: later points of
            // patch r with the same vertex were compared with that match when p was r.
            break;
          }
        }
      }
    }
    // Patch 8 lies beyond the loops above. Only its first point is checked, against patch 4's copy
    // of the vertex, and only if a ninth record came and no difference has been found so far.
    if (expected.empty() && calls > 8) {
      // Vertex 57 is point 12 of patch 4.
      if (!SamePoint(walk.records[8].points[0], walk.records[4].points[12])) {
        expected = "patch 8 beginning with vertex " + Raw(kTeapotPatch8FirstIndex) + " " +
                   PointText(walk.records[4].points[12]);
        got = PointText(walk.records[8].points[0]);
      }
    }
    report.Require("patches 0 to 8 share their vertices as indexed", expected.empty(), expected,
                   got);
  }
  {
    Walk again;
    RunWalk(object.get(), again);
    // The counts are compared first, so that memcmp cannot read past the end of a shorter second
    // walk. Comparing bytes covers the whole record, not just its points.
    const bool same = again.records.size() == walk.records.size() &&
                      std::memcmp(again.records.data(), walk.records.data(),
                                  walk.records.size() * sizeof(PatchPoints)) == 0;
    report.Require("a second walk delivers identical records", same, "identical records",
                   "other records");
  }
  report.Expect("ForEachPatch with a null callback", "E_POINTER",
                StatusName(CallSlot<Status>(object.get(), &norv_IPatchModelTable::ForEachPatch,
                                            static_cast<PatchCallback>(nullptr), walk.user())));

  // Slots without behaviour of their own, named by number as the header documents them.
  c.Stage("slots 10 and 12 to 19");
  // The number is derived from the table member, so the name in the report cannot drift from the
  // slot that is called.
  const auto slotName = [](auto member) { return "slot " + std::to_string(SlotNumber(member)); };
  // Slots 10 and 14 are compared with answers from the reference table; the others called below
  // have to answer E_NOTIMPL.
  report.Expect(slotName(&norv_IPatchModelTable::Slot10), Raw(kTeapotSlot10Answer),
                Raw(slots::Slot10(object.get())));
  report.Expect(slotName(&norv_IPatchModelTable::Slot14), Raw(kTeapotSlot14Answer),
                Raw(static_cast<std::int32_t>(slots::Slot14(object.get()))));
  // A filler word for every argument of these slots. Each call passes as many as its slot is given
  // below, from one for slot 13 to six for slot 19.
  const std::uint32_t a = 0xDEAD0001;
  const auto expectNotImplemented = [&](auto member, auto... words) {
    report.Expect(slotName(member), "E_NOTIMPL",
                  StatusName(CallSlot<Status>(object.get(), member, words...)));
  };
  expectNotImplemented(&norv_IPatchModelTable::Slot12, a, a, a);
  expectNotImplemented(&norv_IPatchModelTable::Slot13, a);
  expectNotImplemented(&norv_IPatchModelTable::Slot15, a, a);
  expectNotImplemented(&norv_IPatchModelTable::Slot16, a, a, a, a);
  expectNotImplemented(&norv_IPatchModelTable::Slot17, a, a, a, a);
  expectNotImplemented(&norv_IPatchModelTable::Slot18, a);
  expectNotImplemented(&norv_IPatchModelTable::Slot19, a, a, a, a, a, a);
}

}  // namespace

// A class that is not recognised has no checks of its own, so kNone adds nothing to the report.
// The switch has no default, which lets a compiler warn when a new KnownClass value is not handled
// here.
void CheckClassBehaviour(Conversation& conversation) {
  switch (conversation.description.known) {
    case KnownClass::kGradientBackground:
      CheckGradientBackground(conversation);
      break;
    case KnownClass::kJointLink:
      CheckJointLink(conversation);
      break;
    case KnownClass::kTeapotModel:
      CheckTeapotModel(conversation);
      break;
    case KnownClass::kNone:
      break;
  }
}

}  // namespace norv::tool
