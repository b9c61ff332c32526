// The GradientBackground class (skyfill): its defaults and EvaluateColour against the reference
// table, its refusals and its Clone; EvaluateColour in any direction for the stress and as the
// reading operation of the thread checks.
#include <cstring>
#include <string>
#include <vector>

#include <norv/skyfill.h>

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

// Checks a GradientBackground server by calling its slots and handing the expected and received
// answers to the report as text. CheckBehaviour runs the stages in a fixed order, each on objects
// made fresh from the factory, and stops early when a stage that later ones depend on cannot get
// its object. The stress and thread operations instead work on an object their caller supplies,
// and leave its parameter block alone. The profile at the end hands these functions to the
// validator as plain pointers.
std::string ColourText(const Colour& c) {
  return "kind " + Decimal(c.kind) + " rgb " + Triple(c.red, c.green, c.blue);
}

// Marks that show whether a record was copied whole, or built and left the caller's word alone.
constexpr std::int32_t kSunKindMark = 2;
// The reserved marks differ from each other and from the caller's mark, so an answer shows which
// record its reserved word came from.
constexpr std::uint32_t kSunReservedMark = 0x5A5A0001;
constexpr std::int32_t kGroundKindMark = 3;
constexpr std::uint32_t kGroundReservedMark = 0x5A5A0002;
// Put in the out record before a call. It survives when the object builds a colour, and gives way
// to 0x5A5A0001 or 0x5A5A0002 when the sun or ground colour is copied whole.
constexpr std::uint32_t kCallerReservedMark = 0xCAFEF00D;

// Adds the status and the reserved word to ColourText, which leaves the reserved word out. The
// comparison of defaults uses ColourText alone and so does not look at that word.
std::string SkyAnswer(Status status, const Colour& c) {
  return StatusName(status) + ", " + ColourText(c) + ", reserved " + Hex(c.reserved);
}

// The defaults of a new object's block; false when the later checks cannot be made.
bool Defaults(const ClassCheckContext& c) {
  Object object;
  if (!BeginWithObject(c, "GetParameterBlock of a GradientBackground", IID_IGradientBackground,
                       "the defaults", object)) {
    return false;
  }
  const auto* block =
      RequireBlock<BackgroundParameters>(object, "BackgroundParameters defaults", c.report);
  // RequireBlock has already noted the failure. Returning false ends the class's checks, since the
  // later stages write through this block.
  if (block == nullptr) return false;
  CheckReport& report = c.report;
  const BackgroundParameters& want = kSkyDefaults;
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
  return true;
}

// EvaluateColour for each reference case, on an object of its own.
void EvaluateCases(const ClassCheckContext& c) {
  CheckReport& report = c.report;
  c.stage("EvaluateColour");
  for (const SkyCase& sky : kSkyCases) {
    // A new object for each case keeps one case's edits and derived sun from reaching the next.
    Object object;
    BackgroundParameters* block =
        CaseBlock<BackgroundParameters>(c, IID_IGradientBackground, sky.name, object);
    if (block == nullptr) continue;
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
      // The block now says azimuth 0, but the object has not been told through ParametersChanged.
      // The case shows what EvaluateColour answers while block and derived sun disagree.
      case SkyEdit::kSunAzimuthZeroUnnotified:
        block->sunAzimuth = 0;
        break;
    }
    // The marks go in after any ParametersChanged call and are not announced, so a copied sun or
    // ground colour must come from the block as it stands at the time of the call.
    block->sunColour.kind = kSunKindMark;
    block->sunColour.reserved = kSunReservedMark;
    block->groundColour.kind = kGroundKindMark;
    block->groundColour.reserved = kGroundReservedMark;
    // The expectation for a built colour: kind 0, and the caller's reserved word untouched. The
    // two sources that are copied whole replace it below, with the kind and reserved marks of
    // their own record.
    Colour expected{0, sky.red, sky.green, sky.blue, kCallerReservedMark};
    if (sky.source == SkySource::kSun)
      expected = {kSunKindMark, sky.red, sky.green, sky.blue, kSunReservedMark};
    if (sky.source == SkySource::kGround) {
      expected = {kGroundKindMark, sky.red, sky.green, sky.blue, kGroundReservedMark};
    }
    // The 0x7777 filling makes a component the slot fails to write visible: it prints as 30583
    // instead of the reference value.
    Colour got{0x7777, 0x7777, 0x7777, 0x7777, kCallerReservedMark};
    const Status status = CallSlot<Status>(
        object.get(), &norv_IGradientBackgroundTable::EvaluateColour, &sky.direction, &got);
    report.Expect(std::string("EvaluateColour: ") + sky.name, SkyAnswer(NORV_S_OK, expected),
                  SkyAnswer(status, got));
  }
}

// EvaluateColour with null pointers, and the interfaces the class does not serve; false when no
// object can be had.
bool NullPointersAndRefusals(const ClassCheckContext& c) {
  Object object;
  if (!BeginWithObject(c, "EvaluateColour with null pointers", IID_IGradientBackground,
                       "null pointers", object)) {
    return false;
  }
  CheckReport& report = c.report;
  const Point3 up = {0, 0, 0x10000};
  Colour untouched{0x7777, 0x7777, 0x7777, 0x7777, kCallerReservedMark};
  const Colour before = untouched;
  // The out record is valid here, so a server that writes a colour before testing the direction is
  // caught by the memcmp below. The second call has no record to inspect, and its status alone is
  // checked.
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
    // Starts non-null so that a refusal which leaves the out pointer alone is told apart from one
    // that clears it; the former reads "with an object".
    void* out = &untouched;
    const Status status = slots::QueryInterface(object.get(), iid, &out);
    report.Expect("QueryInterface refuses " + GuidText(iid), "E_NOINTERFACE with null",
                  StatusName(status) + (out == nullptr ? " with null" : " with an object"));
  }
  return true;
}

// A clone copies the block and the derived sun as they are, without deriving it again.
void CloneKeepsTheSun(const ClassCheckContext& c) {
  Object source;
  if (!BeginWithObject(c, "Clone of a GradientBackground", IID_IGradientBackground, "a clone",
                       source)) {
    return;
  }
  CheckReport& report = c.report;
  BackgroundParameters* block = source.block<BackgroundParameters>();
  if (block == nullptr) return;
  // Changed without ParametersChanged, so the source still holds the sun derived from its earlier
  // azimuth. A clone that derived its sun from the copied block would use azimuth 0 instead.
  block->sunAzimuth = 0;
  block->zenithColour.green = 0x1234;
  // The wrapper adopts the returned pointer and releases it at the end of the scope; a null one is
  // held without harm until the Require below reports it.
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
  // Points at the sun as it stood before the azimuth was set to 0, so the full red of 0x00010000
  // shows that the clone still has it there.
  const Point3 towardsOldSun = {0, -0x10000, 0};
  // Zeroed, and the status is not looked at: a call that fails without writing shows up as sun
  // colour red 0x00000000.
  Colour got{};
  CallSlot<Status>(clone.get(), &norv_IGradientBackgroundTable::EvaluateColour, &towardsOldSun,
                   &got);
  report.Expect("a clone copies the block and keeps the old sun",
                "sunAzimuth 0x00000000, zenith green 0x00001234, sun colour red 0x00010000",
                "sunAzimuth " + Hex(copied->sunAzimuth) + ", zenith green " +
                    Hex(copied->zenithColour.green) + ", sun colour red " + Hex(got.red));
}

// Defaults comes first because it establishes that objects and their blocks can be had. A mismatch
// in an answer does not stop the sequence; a missing object or block in Defaults, or a missing
// object in NullPointersAndRefusals, does.
void CheckBehaviour(const ClassCheckContext& c) {
  if (!Defaults(c)) return;
  EvaluateCases(c);
  if (!NullPointersAndRefusals(c)) return;
  CloneKeepsTheSun(c);
}

// Raw words become signed coordinates, so 0xFFFF0000 is passed as -0x10000. The braces evaluate
// left to right, which ties the x, y and z words to the generator's order.
void RandomOperation(void* object, StressCalls& calls) {
  const Point3 direction = {static_cast<FixedValue>(calls.EdgeOrRandomWord()),
                            static_cast<FixedValue>(calls.EdgeOrRandomWord()),
                            static_cast<FixedValue>(calls.EdgeOrRandomWord())};
  Colour colour{};
  calls.Answered("EvaluateColour", slots::EvaluateColour(object, &direction, &colour));
}

// Takes the directions from the reference cases but not their edits, since writing to the block
// could change what the same object answers on another thread.
void ReadingAnswers(void* object, std::vector<std::uint32_t>& words) {
  for (const SkyCase& c : kSkyCases) {
    // Refilled for each case, so a field the slot leaves unwritten adds a fixed 7 to the words and
    // not a leftover from the case before.
    Colour colour = {7, 7, 7, 7, 7};
    AppendAnswer(words, slots::EvaluateColour(object, &c.direction, &colour), colour);
  }
}

#if NORV_HAVE_STACK_PROBE
// Passes valid pointers for both arguments; the colour that comes back is not examined.
void ProbeSlots(StackBalance& balance, void* object) {
  const Point3 up = {0, 0, 0x10000};
  Colour colour{};
  balance.Slot(NORV_PROBED_SLOT(IGradientBackground, EvaluateColour), object, &up, &colour);
}
#endif

}  // namespace

// A const object at namespace scope has internal linkage by default; extern lets the table in
// class_profiles.cpp refer to this one. The values follow the member order of ClassProfile, and
// NORV_PROBE_SLOTS stands in for ProbeSlots where that function is not compiled.
extern const ClassProfile kGradientBackgroundProfile = {
    devhost::kGradientBackground, CheckBehaviour, RandomOperation, ReadingAnswers,
    NORV_PROBE_SLOTS(ProbeSlots)};

}  // namespace norv::tool
