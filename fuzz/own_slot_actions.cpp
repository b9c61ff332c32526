// The own slots of each server (10 and up), called with arguments from the fuzzer's bytes: any
// values, null pointers, invalid axes and degree numbers. Each answer is checked against the SDK
// header's contract, including that a refused call writes nothing.
#include <array>
#include <cstring>

#include <norv/hinge.h>
#include <norv/kettle.h>
#include <norv/skyfill.h>

#include "fuzz/server_conversation.h"
#include "fuzz/toolkit_reference.h"
#include "host/server_slots.h"

namespace norv::fuzz {

using namespace devhost::slots;

namespace {

template <class T>
bool SameBytes(const T& a, const T& b) {
  return std::memcmp(&a, &b, sizeof(T)) == 0;
}

// Out records start with arbitrary bytes, so that "nothing written" can be seen.
template <class T>
T Arbitrary(ByteReader& in) {
  T value;
  in.Bytes(&value, sizeof value);
  return value;
}

// A degree number: the one degree, its neighbours, or any.
std::int16_t PickDegree(ByteReader& in) {
  const std::uint8_t choice = in.U8() % 4;
  return choice == 0 ? 1 : choice == 1 ? in.I16() : static_cast<std::int16_t>(choice - 2);
}

bool Null(ByteReader& in) { return in.U8() % 8 == 0; }

FixedValue Add(FixedValue a, FixedValue b) { return ref::Wrap32(ref::i128{a} + b); }

// ---- skyfill --------------------------------------------------------------------------------

// The colour EvaluateColour documents for `direction`, with the sun derived from the block as it
// stands (that is, right after ParametersChanged).
Colour SkyModel(const BackgroundParameters& p, const Point3& direction, const Colour& before) {
  // The sun towards (sin -azimuth, cos -azimuth, 0), degrees turned into radians by the 16.16
  // value of π/180; the disc's edge at the cosine of half the diameter.
  const std::int32_t turn = ref::Mul(ref::Wrap32(-ref::i128{p.sunAzimuth}), 0x478);
  const std::int32_t sunX = ref::Sin(turn), sunY = ref::Cos(turn);
  const std::int32_t edge = ref::Cos(ref::Mul(ref::ShiftRight(p.sunDiameter, 1), 0x478));
  const std::int32_t d = ref::Narrow(ref::i128{direction.x} * sunX + ref::i128{direction.y} * sunY);
  if (direction.z < 0) return p.groundColour;
  if (d > edge) return p.sunColour;
  Colour out = before;
  out.kind = 0;
  const FixedValue zenith[3] = {p.zenithColour.red, p.zenithColour.green, p.zenithColour.blue};
  const Colour& other = d > 0 ? p.sunwardColour : p.awayColour;
  const FixedValue far[3] = {other.red, other.green, other.blue};
  FixedValue* channels[3] = {&out.red, &out.green, &out.blue};
  for (int i = 0; i < 3; ++i) {
    *channels[i] = d > 0 ? Add(ref::Mul(zenith[i], Add(0x10000, -d)), ref::Mul(far[i], d))
                         : Add(ref::Mul(zenith[i], Add(0x10000, d)),
                               ref::Mul(ref::Wrap32(-ref::i128{far[i]}), d));
  }
  return out;
}

void SkyfillSlot(Conversation& c, void* object, void* block, ByteReader& in) {
  const auto& parameters = *static_cast<const BackgroundParameters*>(block);
  const Point3 direction = {in.Raw32(), in.Raw32(), in.Raw32()};
  const bool nullDirection = Null(in), nullColour = Null(in);
  // With the sun derived afresh, the whole colour is known; otherwise only its shape.
  const bool derived = in.Bool();
  if (derived) c.Expect("ParametersChanged", ParametersChanged(object), NORV_S_OK);
  const Colour before = Arbitrary<Colour>(in);
  Point3 given = direction;
  Colour colour = before;
  const Status status =
      EvaluateColour(object, nullDirection ? nullptr : &given, nullColour ? nullptr : &colour);
  c.Expect("EvaluateColour leaves the direction", SameBytes(given, direction), true);
  if (nullDirection || nullColour) {
    c.Expect("EvaluateColour with a null pointer", status, NORV_E_POINTER);
    c.Expect("EvaluateColour writes nothing", SameBytes(colour, before), true);
    return;
  }
  c.Expect("EvaluateColour", status, NORV_S_OK);
  if (derived) {
    const Colour want = SkyModel(parameters, direction, before);
    using Fields = std::array<std::int64_t, 5>;
    const auto fields = [](const Colour& x) {
      return Fields{x.kind, x.red, x.green, x.blue, x.reserved};
    };
    c.Expect("EvaluateColour colour", fields(colour), fields(want));
  } else if (direction.z < 0) {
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

std::array<std::int64_t, 12> Cells(const JointTransform& t) {
  std::array<std::int64_t, 12> cells;
  for (int n = 0; n < 9; ++n) cells[n] = t.matrix[n];
  cells[9] = t.translation.x, cells[10] = t.translation.y, cells[11] = t.translation.z;
  return cells;
}

// The record GetTransform (or GetTransformDerivative for degree 1) documents for a valid axis.
JointTransform JointModel(const JointParameters& p, bool derivative) {
  constexpr std::int32_t kTwoPi = 0x0006487F;
  const int k = p.axis - 1, i = (k + 1) % 3, j = (k + 2) % 3;
  const std::int32_t angle = ref::Mul(p.value, kTwoPi);
  const std::int32_t sn = ref::Sin(angle), cs = ref::Cos(angle);
  JointTransform t{};
  FixedValue* along[3] = {&t.translation.x, &t.translation.y, &t.translation.z};
  if (derivative) {
    // The negated constant multiplies, so these products round from -2π.
    t.matrix[3 * i + i] = ref::Mul(-kTwoPi, sn);
    t.matrix[3 * i + j] = ref::Mul(kTwoPi, cs);
    t.matrix[3 * j + i] = ref::Mul(-kTwoPi, cs);
    t.matrix[3 * j + j] = ref::Mul(-kTwoPi, sn);
    *along[k] = p.pitch;
  } else {
    t.matrix[3 * i + i] = cs;
    t.matrix[3 * i + j] = sn;
    t.matrix[3 * j + i] = ref::Wrap32(-ref::i128{sn});
    t.matrix[3 * j + j] = cs;
    t.matrix[3 * k + k] = 0x10000;
    *along[k] = ref::Mul(p.value, p.pitch);
  }
  return t;
}

void HingeSlot(Conversation& c, void* object, void* block, ByteReader& in) {
  auto& parameters = *static_cast<JointParameters*>(block);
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
      if (!nullIncrement && degree == 1) {
        want.value = static_cast<FixedValue>(static_cast<std::uint32_t>(start.value) +
                                             static_cast<std::uint32_t>(increment));
      }
      c.Expect("AddToDegree", status, nullIncrement ? NORV_E_POINTER : NORV_S_OK);
      c.Expect("AddToDegree leaves the block as documented", SameBytes(parameters, want), true);
      return;
    }
    case 2: {
      FixedValue lower = in.I32(), upper = in.I32();
      const FixedValue lowerBefore = lower, upperBefore = upper;
      const bool nullLower = Null(in), nullUpper = Null(in);
      const Status status = GetDegreeLimits(object, degree, nullLower ? nullptr : &lower,
                                            nullUpper ? nullptr : &upper);
      const bool writes = !nullLower && !nullUpper && degree == 1;
      c.Expect("GetDegreeLimits", status, nullLower || nullUpper ? NORV_E_POINTER : NORV_S_OK);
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
      const Status want = nullTransform       ? NORV_E_POINTER
                          : !ValidAxis(start) ? NORV_E_INVALIDARG
                                              : NORV_S_OK;
      c.Expect(derivative ? "GetTransformDerivative" : "GetTransform", status, want);
      const bool writes = want == NORV_S_OK && (!derivative || degree == 1);
      if (!writes) {
        c.Expect("a refused transform writes nothing", SameBytes(transform, before), true);
        break;
      }
      c.Expect(derivative ? "GetTransformDerivative record" : "GetTransform record",
               Cells(transform), Cells(JointModel(start, derivative)));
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
  bool sameRecord = true;
  bool sameUser = true;
  bool zerosAfter = true;
  // The host may call the object back from inside the walk: 1 a nested walk, 2 AddRef and Release
  // around each patch, 3 a query and its Release.
  int reentry = 0;
  void* object = nullptr;
  bool reentryAnswered = true;
};
Walk* currentWalk = nullptr;

void NORV_CALL CountNested(const PatchPoints*, PatchUserValue user) {
  ++*reinterpret_cast<int*>(user);
}

void NORV_CALL OnPatch(const PatchPoints* patch, PatchUserValue user) {
  Walk& walk = *currentWalk;
  if (walk.calls++ == 0) walk.record = patch;
  walk.sameRecord = walk.sameRecord && patch == walk.record;
  walk.sameUser = walk.sameUser && user == walk.user;
  // The points are followed by 20 bytes of zeros in the same storage.
  unsigned char after[20];
  std::memcpy(after, reinterpret_cast<const unsigned char*>(patch) + sizeof(PatchPoints),
              sizeof after);
  for (unsigned char byte : after) walk.zerosAfter = walk.zerosAfter && byte == 0;

  if (walk.reentry == 1 && walk.calls == 1) {
    int nested = 0;
    const Status status =
        ForEachPatch(walk.object, &CountNested, reinterpret_cast<PatchUserValue>(&nested));
    walk.reentryAnswered = walk.reentryAnswered && status == NORV_S_OK && nested == 32;
  } else if (walk.reentry == 2) {
    const std::uint32_t up = AddRef(walk.object);
    const std::uint32_t down = Release(walk.object);
    walk.reentryAnswered = walk.reentryAnswered && up == down + 1;
  } else if (walk.reentry == 3 && walk.calls == 32) {
    void* same = nullptr;
    const Status status = QueryInterface(walk.object, IID_IPatchModel, &same);
    walk.reentryAnswered = walk.reentryAnswered && status == NORV_S_OK && same == walk.object &&
                           Release(walk.object) >= 1;
  }
}

void KettleSlot(Conversation& c, void* object, void*, ByteReader& in) {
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
      c.Expect("patches walked", walk.calls, nullCallback ? 0 : 32);
      c.Expect("one record for the walk", walk.sameRecord, true);
      c.Expect("the user value unchanged", walk.sameUser, true);
      c.Expect("zeros after the points", walk.zerosAfter, true);
      c.Expect("calls back into the object during the walk", walk.reentryAnswered, true);
      break;
    }
    case 2:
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

const ServerTraits kSkyfillTraits = {devhost::kGradientBackground, SkyfillSlot};
const ServerTraits kHingeTraits = {devhost::kJointLink, HingeSlot};
const ServerTraits kKettleTraits = {devhost::kTeapotModel, KettleSlot};

}  // namespace norv::fuzz
