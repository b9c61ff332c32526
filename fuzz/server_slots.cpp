// The own slots of each server (10 and up), called with arguments from the fuzzer's bytes: any
// values, null pointers, invalid axes and degree numbers. Each answer is checked against the SDK
// header's contract, including that a refused call writes nothing.
#include <cstring>

#include <norv/hinge.h>
#include <norv/kettle.h>
#include <norv/skyfill.h>

#include "fuzz/server_conversation.h"
#include "host/slot_call.h"

namespace norv::fuzz {

using devhost::CallSlot;

namespace {

// Compares object representations with memcmp, so a write to a reserved word counts as a
// difference. T must be a plain record.
template <class T>
bool SameBytes(const T& a, const T& b) {
  return std::memcmp(&a, &b, sizeof(T)) == 0;
}

// Out records start with arbitrary bytes, so that "nothing written" can be seen.
template <class T>
T Arbitrary(ByteReader& in) {
  // The input's bytes go straight over the object, so T must be a plain record for which every bit
  // pattern is acceptable.
  T value;
  in.Bytes(&value, sizeof value);
  return value;
}

// A degree number: the one degree, its neighbours, or any.
std::int16_t PickDegree(ByteReader& in) {
  // Choices 0 and 3 both give 1 (3 - 2), choice 2 gives 0 and choice 1 reads 16 bits, so at least
  // half the calls use the one valid degree and reach the slot's real work.
  const std::uint8_t choice = in.U8() % 4;
  return choice == 0 ? 1 : choice == 1 ? in.I16() : static_cast<std::int16_t>(choice - 2);
}

// 32 of the 256 byte values give true, so one pointer in eight is null and the other calls get
// past the pointer checks.
bool Null(ByteReader& in) { return in.U8() % 8 == 0; }

// ---- skyfill --------------------------------------------------------------------------------

void SkyfillSlot(Conversation& c, void* object, void* block, ByteReader& in) {
  // The block is dereferenced without a null check, so the caller must pass the object's live
  // parameter block.
  const auto& parameters = *static_cast<const BackgroundParameters*>(block);
  // Braced initialisers are evaluated left to right, so the input bytes map to x, y, z in that
  // order under every compiler and a saved input replays the same call.
  const Point3 direction = {in.Raw32(), in.Raw32(), in.Raw32()};
  const bool nullDirection = Null(in), nullColour = Null(in);
  const Colour before = Arbitrary<Colour>(in);
  Point3 given = direction;
  Colour colour = before;
  const Status status = CallSlot<Status>(object, 10, nullDirection ? nullptr : &given,
                                         nullColour ? nullptr : &colour);
  // Checked before the early return below, so refused calls are covered as well.
  c.Expect("EvaluateColour leaves the direction", SameBytes(given, direction), true);
  if (nullDirection || nullColour) {
    c.Expect("EvaluateColour with a null pointer", status, E_POINTER);
    c.Expect("EvaluateColour writes nothing", SameBytes(colour, before), true);
    return;
  }
  c.Expect("EvaluateColour", status, S_OK);
  // Only the sign of z matters, so z = 0 counts as sky. An answer equal to sunColour byte for byte
  // skips the sky checks, because it carries its own kind and reserved word. The channel values of
  // the gradient are not predicted here.
  if (direction.z < 0) {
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

void HingeSlot(Conversation& c, void* object, void* block, ByteReader& in) {
  auto& parameters = *static_cast<JointParameters*>(block);
  // `parameters` refers to the live block and shows what the call did to it; `start` is the copy
  // from before the call, from which every expectation below is worked out.
  const JointParameters start = parameters;
  const std::int16_t degree = PickDegree(in);
  // Values 3 and 4 both reach the default case, which then picks slot 13 or 14.
  switch (in.U8() % 5) {
    case 0:
      c.Expect("GetDegreeCount", CallSlot<std::int16_t>(object, 10), std::int16_t{1});
      break;
    case 1: {
      const FixedValue increment = in.Raw32();
      const bool nullIncrement = Null(in);
      const Status status =
          CallSlot<Status>(object, 11, degree, nullIncrement ? nullptr : &increment);
      JointParameters want = start;
      if (!nullIncrement && degree == 1) {
        // Added as unsigned because signed overflow is undefined in C++: 0x7FFFFFFF plus 1 must
        // wrap to 0x80000000. A degree other than 1 is still answered S_OK but adds nothing.
        want.value = static_cast<FixedValue>(static_cast<std::uint32_t>(start.value) +
                                             static_cast<std::uint32_t>(increment));
      }
      c.Expect("AddToDegree", status, nullIncrement ? E_POINTER : S_OK);
      c.Expect("AddToDegree leaves the block as documented", SameBytes(parameters, want), true);
      // Returns instead of breaking, since the check after the switch demands an unchanged block
      // and this slot may have changed it.
      return;
    }
    case 2: {
      FixedValue lower = in.I32(), upper = in.I32();
      const FixedValue lowerBefore = lower, upperBefore = upper;
      const bool nullLower = Null(in), nullUpper = Null(in);
      const Status status = CallSlot<Status>(object, 12, degree, nullLower ? nullptr : &lower,
                                             nullUpper ? nullptr : &upper);
      // One null pointer stops both writes. A wrong degree also writes nothing, yet the status
      // stays S_OK.
      const bool writes = !nullLower && !nullUpper && degree == 1;
      c.Expect("GetDegreeLimits", status, nullLower || nullUpper ? E_POINTER : S_OK);
      // In 16.16 the limits are -32767.0 (0x80010000) and 32767.0 (0x7FFF0000), symmetric about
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
      const Status status = derivative ? CallSlot<Status>(object, 14, degree, out)
                                       : CallSlot<Status>(object, 13, out);
      // The order is part of the expectation: a null pointer together with an invalid axis must
      // answer E_POINTER, not E_INVALIDARG.
      const Status want = nullTransform ? E_POINTER : !ValidAxis(start) ? E_INVALIDARG : S_OK;
      c.Expect(derivative ? "GetTransformDerivative" : "GetTransform", status, want);
      // Slot 14 with a degree other than 1 is the one case here that succeeds without writing.
      // Slot 13 takes no degree, so the degree drawn above has no bearing on it.
      const bool writes = want == S_OK && (!derivative || degree == 1);
      if (!writes) {
        c.Expect("a refused transform writes nothing", SameBytes(transform, before), true);
        break;
      }
      // Whatever the angle, the screw axis k keeps its row and column: 1.0 on the diagonal (0 in
      // the derivative), 0 elsewhere; the translation lies along k.
      const int k = start.axis - 1;
      const FixedValue along[3] = {transform.translation.x, transform.translation.y,
                                   transform.translation.z};
      for (int n = 0; n < 3; ++n) {
        const FixedValue diagonal = derivative ? 0 : 0x10000;
        // For axis 2, k is 1: the row is matrix[3], [4], [5] and the column matrix[1], [4], [7].
        // Both meet at index 4, the diagonal entry.
        c.Expect("row k", transform.matrix[3 * k + n], n == k ? diagonal : 0);
        c.Expect("column k", transform.matrix[3 * n + k], n == k ? diagonal : 0);
        if (n != k) c.Expect("translation off the axis", along[n], 0);
      }
      // The pitch is the rate of travel along the axis, so the derivative there does not depend on
      // the joint's value. For the plain transform, the travel along k is left unchecked.
      if (derivative) c.Expect("derivative along the axis", along[k], start.pitch);
      break;
    }
  }
  c.Expect("the block is unchanged", SameBytes(parameters, start), true);
}

// ---- kettle ---------------------------------------------------------------------------------

// What the callbacks of one walk saw.
struct Walk {
  // The flags start true and are only and-ed down, so a single bad callback still shows after the
  // walk. With no callback at all they stay true, which lets the null-callback case share the same
  // checks.
  int calls = 0;
  const PatchPoints* record = nullptr;
  PatchUserValue user = 0;
  bool sameRecord = true;
  bool sameUser = true;
  bool zerosAfter = true;
};
// OnPatch finds its Walk through this global because its user argument is itself under test and
// cannot carry the pointer. It is null outside a walk.
Walk* currentWalk = nullptr;

void NORV_CALL OnPatch(const PatchPoints* patch, PatchUserValue user) {
  Walk& walk = *currentWalk;
  // The post-increment makes only the first call store the record; later calls are compared with
  // it.
  if (walk.calls++ == 0) walk.record = patch;
  walk.sameRecord = walk.sameRecord && patch == walk.record;
  walk.sameUser = walk.sameUser && user == walk.user;
  // The points are followed by 20 bytes of zeros in the same storage.
  unsigned char after[20];
  std::memcpy(after, reinterpret_cast<const unsigned char*>(patch) + sizeof(PatchPoints),
              sizeof after);
  for (unsigned char byte : after) walk.zerosAfter = walk.zerosAfter && byte == 0;
}

void KettleSlot(Conversation& c, void* object, void*, ByteReader& in) {
  // All six words are read before the slot is chosen, so the selector follows them whichever slot
  // is called and however few arguments it takes.
  std::uint32_t a[6];
  for (auto& v : a) v = in.U32();
  switch (in.U8() % 10) {
    case 0:
      c.Expect("slot 10", CallSlot<std::uint8_t>(object, 10), std::uint8_t{1});
      break;
    case 1: {
      Walk walk;
      walk.user = static_cast<PatchUserValue>(in.U64());
      const bool nullCallback = Null(in);
      currentWalk = &walk;
      const Status status =
          CallSlot<Status>(object, 11, nullCallback ? nullptr : &OnPatch, walk.user);
      // Cleared before `walk` goes out of scope, so a callback arriving after the walk would hit a
      // null pointer instead of a dead stack object.
      currentWalk = nullptr;
      c.Expect("ForEachPatch", status, nullCallback ? E_POINTER : S_OK);
      c.Expect("patches walked", walk.calls, nullCallback ? 0 : 32);
      c.Expect("one record for the walk", walk.sameRecord, true);
      c.Expect("the user value unchanged", walk.sameUser, true);
      c.Expect("zeros after the points", walk.zerosAfter, true);
      break;
    }
    case 2:
      // The arguments are arbitrary, which checks that the refusal does not depend on them.
      c.Expect("slot 12", CallSlot<Status>(object, 12, a[0], a[1], a[2]), E_NOTIMPL);
      break;
    case 3:
      c.Expect("slot 13", CallSlot<Status>(object, 13, a[0]), E_NOTIMPL);
      break;
    case 4:
      c.Expect("slot 14", CallSlot<std::uint32_t>(object, 14), 0u);
      break;
    case 5:
      c.Expect("slot 15", CallSlot<Status>(object, 15, a[0], a[1]), E_NOTIMPL);
      break;
    case 6:
      c.Expect("slot 16", CallSlot<Status>(object, 16, a[0], a[1], a[2], a[3]), E_NOTIMPL);
      break;
    case 7:
      c.Expect("slot 17", CallSlot<Status>(object, 17, a[0], a[1], a[2], a[3]), E_NOTIMPL);
      break;
    case 8:
      c.Expect("slot 18", CallSlot<Status>(object, 18, a[0]), E_NOTIMPL);
      break;
    default:
      c.Expect("slot 19", CallSlot<Status>(object, 19, a[0], a[1], a[2], a[3], a[4], a[5]),
               E_NOTIMPL);
      break;
  }
}

}  // namespace

const ServerTraits kSkyfillTraits = {"skyfill",
                                     CLSID_GradientBackground,
                                     IID_IGradientBackground,
                                     kGradientBackgroundClassCode,
                                     sizeof(BackgroundParameters),
                                     SkyfillSlot};
const ServerTraits kHingeTraits = {
    "hinge",  CLSID_JointLink, IID_IJointLink, kJointLinkClassCode, sizeof(JointParameters),
    HingeSlot};
// The parameter size is 0, in line with KettleSlot ignoring its block argument.
const ServerTraits kKettleTraits = {"kettle", CLSID_TeapotModel, IID_IPatchModel, -1,
                                    0,        KettleSlot};

}  // namespace norv::fuzz
