// The own slots of each server (10 and up), called with arguments from the fuzzer's bytes: any
// values, null pointers, invalid axes and degree numbers. Each answer is checked against the SDK
// header's contract, including that a refused call writes nothing.
#include <array>
#include <cstring>

#include <norv/hinge.h>
#include <norv/kettle.h>
#include <norv/skyfill.h>

#include "fuzz/server_conversation.h"
#include "host/interface_calls.h"
#include "host/reference_answers.h"
#include "tests/support/joint_reference.h"
#include "tests/support/sky_reference.h"

namespace norv::fuzz {

using namespace devhost::slots;
using devhost::references::kTeapotPatchCount;
namespace ref = test::ref;

namespace {

// Equality here is over the object representation, so a change to a single byte counts even where
// the fields would still compare equal. T must be a plain record that memcmp can read.
template <class T>
bool SameBytes(const T& a, const T& b) {
  return std::memcmp(&a, &b, sizeof(T)) == 0;
}

// Out records start with arbitrary bytes, so that "nothing written" can be seen.
template <class T>
T Arbitrary(ByteReader& in) {
  // The record is filled through its raw bytes, so T must be trivially copyable. Past the end of
  // the input it is all zeros.
  T value;
  in.Bytes(&value, sizeof value);
  return value;
}

// A degree number: the one degree, its neighbours, or any.
std::int16_t PickDegree(ByteReader& in) {
  // Remainders 0 and 3 both give degree 1, remainder 2 gives 0 and remainder 1 reads a full 16-bit
  // value. The one degree that has an effect therefore comes up at least half the time: a byte of
  // 7 leaves 3, and 3 - 2 is 1.
  const std::uint8_t choice = in.U8() % 4;
  return choice == 0 ? 1 : choice == 1 ? in.I16() : static_cast<std::int16_t>(choice - 2);
}

// True for one byte value in eight. Zero is among them, so once the input has run out the pointers
// decided here are null.
bool Null(ByteReader& in) { return in.U8() % 8 == 0; }

// ---- skyfill --------------------------------------------------------------------------------

void SkyfillSlot(FuzzedConversation& c, void* object, void* block, ByteReader& in) {
  // This is a view of the object's own block, so the expected colour follows whatever earlier
  // steps wrote there.
  const auto& parameters = *static_cast<const BackgroundParameters*>(block);
  // A braced list is evaluated left to right, which fixes which input bytes become x, y and z.
  // Separate function arguments would not give that guarantee.
  const Point3 direction = {in.Raw32(), in.Raw32(), in.Raw32()};
  const bool nullDirection = Null(in), nullColour = Null(in);
  // With the sun derived afresh, the whole colour is known; otherwise only its shape.
  const bool derived = in.Bool();
  // The block may have been written without a ParametersChanged call, and the object's sun may
  // then belong to older values. Only after this call does ref::DeriveSun(parameters) describe the
  // same state as the object.
  if (derived) c.Expect("ParametersChanged", ParametersChanged(object), NORV_S_OK);
  const Colour before = Arbitrary<Colour>(in);
  // The call gets a copy, so that `direction` stays as the reference for spotting a write through
  // the pointer.
  Point3 given = direction;
  Colour colour = before;
  const Status status =
      EvaluateColour(object, nullDirection ? nullptr : &given, nullColour ? nullptr : &colour);
  c.Expect("EvaluateColour leaves the direction", SameBytes(given, direction), true);
  // One null pointer is enough to refuse the call, and the other record must then stay untouched,
  // even though its pointer was good.
  if (nullDirection || nullColour) {
    c.Expect("EvaluateColour with a null pointer", status, NORV_E_POINTER);
    c.Expect("EvaluateColour writes nothing", SameBytes(colour, before), true);
    return;
  }
  c.Expect("EvaluateColour", status, NORV_S_OK);
  if (derived) {
    // `before` goes into the reference answer because part of the caller's record can survive the
    // call, as the reserved word does for the sky.
    const Colour want =
        ref::SkyColour(parameters, ref::DeriveSun(parameters), direction, before).colour;
    using Fields = std::array<std::int64_t, 5>;
    // Widening the fields into one array compares them by value and gives a form that Show can
    // print field by field.
    const auto fields = [](const Colour& x) {
      return Fields{x.kind, x.red, x.green, x.blue, x.reserved};
    };
    c.Expect("EvaluateColour colour", fields(colour), fields(want));
  } else if (direction.z < 0) {
    // The ground and sun colours are copied straight from the block, so they can be checked whole
    // even when the sun is out of date. A z of exactly 0 is not below the horizon and falls
    // through to the sky checks.
    c.Expect("below the horizon: the ground colour", SameBytes(colour, parameters.groundColour),
             true);
  } else if (!SameBytes(colour, parameters.sunColour)) {
    // The sky: kind 0, and the reserved word as the caller had it.
    c.Expect("sky kind", colour.kind, 0);
    c.Expect("sky reserved word", colour.reserved, before.reserved);
  }
}

// ---- hinge ----------------------------------------------------------------------------------

bool ValidAxis(const JointParameters& p) { return p.axis >= 1 && p.axis <= 3; }

// The order is the nine matrix cells, then the translation. Both sides of a comparison pass
// through here, so a reported difference can be located by its position.
std::array<std::int64_t, 12> Cells(const JointTransform& t) {
  std::array<std::int64_t, 12> cells;
  for (int n = 0; n < 9; ++n) cells[n] = t.matrix[n];
  cells[9] = t.translation.x, cells[10] = t.translation.y, cells[11] = t.translation.z;
  return cells;
}

void HingeSlot(FuzzedConversation& c, void* object, void* block, ByteReader& in) {
  auto& parameters = *static_cast<JointParameters*>(block);
  // A copy taken before the call, while `parameters` remains a view of the live block. Comparing
  // the two afterwards reveals writes made by the slot.
  const JointParameters start = parameters;
  const std::int16_t degree = PickDegree(in);
  switch (in.U8() % 5) {
    case 0:
      c.Expect("GetDegreeCount", GetDegreeCount(object), std::int16_t{1});
      break;
    case 1: {
      const FixedValue increment = in.Raw32();
      const bool nullIncrement = Null(in);
      const Status status = AddToDegree(object, degree, nullIncrement ? nullptr : &increment);
      JointParameters want = start;
      // A degree other than 1 is answered with success but changes nothing. A null increment is an
      // error whatever the degree.
      if (!nullIncrement && degree == 1) {
        // The sum is formed unsigned because it must wrap and signed overflow is undefined:
        // 0x7FFFFFFF plus 1 gives 0x80000000, the lowest value.
        want.value = static_cast<FixedValue>(static_cast<std::uint32_t>(start.value) +
                                             static_cast<std::uint32_t>(increment));
      }
      c.Expect("AddToDegree", status, nullIncrement ? NORV_E_POINTER : NORV_S_OK);
      c.Expect("AddToDegree leaves the block as documented", SameBytes(parameters, want), true);
      // Leaves early because this slot may change the block, which the check after the switch
      // forbids.
      return;
    }
    case 2: {
      FixedValue lower = in.I32(), upper = in.I32();
      const FixedValue lowerBefore = lower, upperBefore = upper;
      const bool nullLower = Null(in), nullUpper = Null(in);
      const Status status = GetDegreeLimits(object, degree, nullLower ? nullptr : &lower,
                                            nullUpper ? nullptr : &upper);
      // Both limits are written or neither is: one null pointer suppresses the other write too,
      // and a foreign degree succeeds without writing.
      const bool writes = !nullLower && !nullUpper && degree == 1;
      c.Expect("GetDegreeLimits", status, nullLower || nullUpper ? NORV_E_POINTER : NORV_S_OK);
      // Read as signed, 0x80010000 is -0x7FFF0000, so the two limits lie symmetrically around
      // zero.
      c.Expect("GetDegreeLimits lower", lower,
               writes ? static_cast<FixedValue>(0x80010000u) : lowerBefore);
      c.Expect("GetDegreeLimits upper", upper, writes ? FixedValue{0x7FFF0000} : upperBefore);
      break;
    }
    default: {
      const bool derivative = in.Bool();
      const bool nullTransform = Null(in);
      const JointTransform before = Arbitrary<JointTransform>(in);
      JointTransform transform = before;
      JointTransform* out = nullTransform ? nullptr : &transform;
      const Status status =
          derivative ? GetTransformDerivative(object, degree, out) : GetTransform(object, out);
      // The order is part of the check: a null pointer outranks an invalid axis, and an invalid
      // axis outranks a foreign degree, which by itself still succeeds.
      const Status want = nullTransform       ? NORV_E_POINTER
                          : !ValidAxis(start) ? NORV_E_INVALIDARG
                                              : NORV_S_OK;
      c.Expect(derivative ? "GetTransformDerivative" : "GetTransform", status, want);
      // GetTransform takes no degree, so only the derivative can succeed without writing. With
      // axis 2 and degree 0 it answers NORV_S_OK and leaves the record alone.
      const bool writes = want == NORV_S_OK && (!derivative || degree == 1);
      if (!writes) {
        c.Expect("a refused transform writes nothing", SameBytes(transform, before), true);
        break;
      }
      c.Expect(derivative ? "GetTransformDerivative record" : "GetTransform record",
               Cells(transform), Cells(ref::JointModel(start, derivative)));
      break;
    }
  }
  c.Expect("the block is unchanged", SameBytes(parameters, start), true);
}

// ---- kettle ---------------------------------------------------------------------------------

// What the callbacks of one walk saw.
struct Walk {
  int calls = 0;
  const PatchPoints* record = nullptr;
  PatchUserValue user = 0;
  // These flags start true and are only ever narrowed, so one bad patch is remembered to the end
  // of the walk. A walk without calls leaves them true.
  bool sameRecord = true;
  bool sameUser = true;
  bool zerosAfter = true;
  // The host may call the object back from inside the walk: 1 a nested walk, 2 AddRef and Release
  // around each patch, 3 a query and its Release.
  int reentry = 0;
  void* object = nullptr;
  bool reentryAnswered = true;
};
// The user value is arbitrary fuzzer data and cannot carry a pointer to the Walk, so OnPatch finds
// it here. It is set only for the duration of ForEachPatch, and OnPatch reads it without a null
// check.
Walk* currentWalk = nullptr;

// Here the user value does carry an address, that of the counter. Leaving currentWalk alone keeps
// the nested patches out of the outer walk's tally.
void NORV_CALL CountNested(const PatchPoints*, PatchUserValue user) {
  ++*reinterpret_cast<int*>(user);
}

void NORV_CALL OnPatch(const PatchPoints* patch, PatchUserValue user) {
  Walk& walk = *currentWalk;
  // The first call fixes the expected address, and later patches must arrive in that same record.
  if (walk.calls++ == 0) walk.record = patch;
  walk.sameRecord = walk.sameRecord && patch == walk.record;
  walk.sameUser = walk.sameUser && user == walk.user;
  // The points are followed by 20 bytes of zeros in the same storage.
  unsigned char after[20];
  std::memcpy(after, reinterpret_cast<const unsigned char*>(patch) + sizeof(PatchPoints),
              sizeof after);
  for (unsigned char byte : after) walk.zerosAfter = walk.zerosAfter && byte == 0;

  // Nesting at the first patch leaves the rest of the outer walk to show whether the inner one
  // disturbed it.
  if (walk.reentry == 1 && walk.calls == 1) {
    int nested = 0;
    const Status status =
        ForEachPatch(walk.object, &CountNested, reinterpret_cast<PatchUserValue>(&nested));
    walk.reentryAnswered =
        walk.reentryAnswered && status == NORV_S_OK && nested == kTeapotPatchCount;
  } else if (walk.reentry == 2) {
    // The walk does not know the object's absolute count, so only the difference between the two
    // answers is checked.
    const std::uint32_t up = AddRef(walk.object);
    const std::uint32_t down = Release(walk.object);
    walk.reentryAnswered = walk.reentryAnswered && up == down + 1;
  } else if (walk.reentry == 3 && walk.calls == kTeapotPatchCount) {
    void* same = nullptr;
    const Status status = QueryInterface(walk.object, IID_IPatchModel, &same);
    // Release stands last in the chain so that it runs only when the query succeeded and so added
    // a reference.
    walk.reentryAnswered = walk.reentryAnswered && status == NORV_S_OK && same == walk.object &&
                           Release(walk.object) >= 1;
  }
}

void KettleSlot(FuzzedConversation& c, void* object, void*, ByteReader& in) {
  // All six arguments are read before the slot is chosen, so they take the same 24 bytes for each
  // slot and their order does not depend on argument evaluation.
  std::uint32_t a[6];
  for (auto& v : a) v = in.U32();
  switch (in.U8() % 10) {
    case 0:
      c.Expect("slot 10", Slot10(object), std::uint8_t{1});
      break;
    case 1: {
      Walk walk;
      walk.user = static_cast<PatchUserValue>(in.U64());
      walk.reentry = in.U8() % 4;
      walk.object = object;
      const bool nullCallback = Null(in);
      currentWalk = &walk;
      const Status status = ForEachPatch(object, nullCallback ? nullptr : &OnPatch, walk.user);
      currentWalk = nullptr;
      c.Expect("ForEachPatch", status, nullCallback ? NORV_E_POINTER : NORV_S_OK);
      // With a null callback no patch may be seen, and the flags below pass with their starting
      // values.
      c.Expect("patches walked", walk.calls, nullCallback ? 0 : kTeapotPatchCount);
      c.Expect("one record for the walk", walk.sameRecord, true);
      c.Expect("the user value unchanged", walk.sameUser, true);
      c.Expect("zeros after the points", walk.zerosAfter, true);
      c.Expect("calls back into the object during the walk", walk.reentryAnswered, true);
      break;
    }
    case 2:
      // The unimplemented slots must answer the same for arbitrary arguments.
      c.Expect("slot 12", Slot12(object, a[0], a[1], a[2]), NORV_E_NOTIMPL);
      break;
    case 3:
      c.Expect("slot 13", Slot13(object, a[0]), NORV_E_NOTIMPL);
      break;
    case 4:
      c.Expect("slot 14", Slot14(object), 0u);
      break;
    case 5:
      c.Expect("slot 15", Slot15(object, a[0], a[1]), NORV_E_NOTIMPL);
      break;
    case 6:
      c.Expect("slot 16", Slot16(object, a[0], a[1], a[2], a[3]), NORV_E_NOTIMPL);
      break;
    case 7:
      c.Expect("slot 17", Slot17(object, a[0], a[1], a[2], a[3]), NORV_E_NOTIMPL);
      break;
    case 8:
      c.Expect("slot 18", Slot18(object, a[0]), NORV_E_NOTIMPL);
      break;
    default:
      c.Expect("slot 19", Slot19(object, a[0], a[1], a[2], a[3], a[4], a[5]), NORV_E_NOTIMPL);
      break;
  }
}

}  // namespace

// OwnSlot calls the function in the row it was given, so a row must pair a server with the
// function that casts to that server's block type.
const ServerTraits kSkyfillTraits = {devhost::kGradientBackground, SkyfillSlot};
const ServerTraits kHingeTraits = {devhost::kJointLink, HingeSlot};
const ServerTraits kKettleTraits = {devhost::kTeapotModel, KettleSlot};

}  // namespace norv::fuzz
