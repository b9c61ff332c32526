#include <norv/abi.h> /* first: it stops a compiler of the wrong language at one line */
// The joint link server (hinge.so): one component class, JointLink, a link with one degree of
// freedom that screws about one coordinate axis. At joint value v (in turns) the link is turned by
// the angle 2π·v about the axis and moved pitch·v along it.
//
// A host creates it through DllGetClassObject(CLSID_JointLink, ...) and CreateInstance for
// IID_IUnknown or IID_IJointLink, and edits its JointParameters in place through GetParameterBlock.
// Every number is a raw 16.16 FixedValue.
#pragma once

#include <norv/abi.h>
#include <norv/component.h>

NORV_DEFINE_GUID(CLSID_JointLink,
                 {0xD87962A0, 0xF1ED, 0x11CE, {0xA4, 0xF7, 0x00, 0x00, 0xE2, 0x02, 0xD5, 0xA5}});
NORV_DEFINE_GUID(IID_IJointLink,
                 {0x5C9601A0, 0x7CC3, 0x101C, {0x88, 0x5F, 0x04, 0x02, 0x1C, 0x00, 0x70, 0x02}});

// The class code JointLink answers from GetClassCode (slot 9).
#ifdef __cplusplus
namespace norv {
inline constexpr std::int16_t kJointLinkClassCode = 141;
}
#define NORV_CLASS_CODE_JOINT_LINK (::norv::kJointLinkClassCode)
#else
#define NORV_CLASS_CODE_JOINT_LINK ((int16_t)141)
#endif

// The parameter block of a JointLink (GetParameterBlock, slot 6). A new object holds axis 3,
// pitch 1.0 (0x00010000) and value 0.0; Clone copies all three. The host may write any field
// while no other call on the object runs ([exclusive per object]); ParametersChanged is accepted
// but not needed, as nothing is derived from the block.
typedef struct norv_JointParameters {
  // The screw axis: 1 = x, 2 = y, 3 = z. No other value has a transform: while the block holds
  // one, GetTransform and GetTransformDerivative answer NORV_E_INVALIDARG and write nothing.
  int32_t axis;
  // Distance moved along the axis per unit of joint value, that is per full turn.
  norv_FixedValue pitch;
  // The joint value of degree of freedom 1, in turns. Never clamped to the limits.
  norv_FixedValue value;
} norv_JointParameters;
NORV_STATIC_ASSERT(joint_parameters_size, sizeof(norv_JointParameters) == 12);
NORV_STATIC_ASSERT(joint_parameters_fields, offsetof(norv_JointParameters, axis) == 0 &&
                                                offsetof(norv_JointParameters, pitch) == 4 &&
                                                offsetof(norv_JointParameters, value) == 8);

// What the transform operations fill: a 3×3 matrix and a translation. Read with row vectors,
// p' = p·M + t turns a point by the joint angle in the right-handed sense about the axis, then
// moves it along the axis.
typedef struct norv_JointTransform {
  // Row by row: the cell in row m and column n (both 0 to 2) is matrix[3 * m + n].
  norv_FixedValue matrix[9];
  norv_Point3 translation;
} norv_JointTransform;
NORV_STATIC_ASSERT(joint_transform_size, sizeof(norv_JointTransform) == 48);
NORV_STATIC_ASSERT(joint_transform_fields, offsetof(norv_JointTransform, matrix) == 0 &&
                                               offsetof(norv_JointTransform, translation) == 36);

// ---- The C view of IJointLink ----
// Contracts: see the C++ declaration below.
typedef struct norv_IJointLink norv_IJointLink;
typedef struct norv_IJointLinkTable {
  NORV_ICOMPONENT_SLOTS(norv_IJointLink);
  // Slots 10 to 14.
  int16_t(NORV_CALL* GetDegreeCount)(norv_IJointLink* self);
  norv_Status(NORV_CALL* AddToDegree)(norv_IJointLink* self, /*in*/ int16_t degree,
                                      /*in*/ const norv_FixedValue* increment);
  norv_Status(NORV_CALL* GetDegreeLimits)(norv_IJointLink* self, /*in*/ int16_t degree,
                                          /*out*/ norv_FixedValue* lower,
                                          /*out*/ norv_FixedValue* upper);
  norv_Status(NORV_CALL* GetTransform)(norv_IJointLink* self,
                                       /*out*/ norv_JointTransform* transform);
  norv_Status(NORV_CALL* GetTransformDerivative)(norv_IJointLink* self, /*in*/ int16_t degree,
                                                 /*out*/ norv_JointTransform* transform);
} norv_IJointLinkTable;
struct norv_IJointLink {
  const norv_IJointLinkTable* table;
};
NORV_CHECK_ICOMPONENT_SLOTS(norv_IJointLinkTable);
NORV_CHECK_SLOT(norv_IJointLinkTable, GetDegreeCount, 10);
NORV_CHECK_SLOT(norv_IJointLinkTable, AddToDegree, 11);
NORV_CHECK_SLOT(norv_IJointLinkTable, GetDegreeLimits, 12);
NORV_CHECK_SLOT(norv_IJointLinkTable, GetTransform, 13);
NORV_CHECK_SLOT(norv_IJointLinkTable, GetTransformDerivative, 14);
NORV_STATIC_ASSERT(ijointlink_table_size, sizeof(norv_IJointLinkTable) == 15 * NORV_SLOT_SIZE);

#ifdef __cplusplus
namespace norv {

using JointParameters = ::norv_JointParameters;
static_assert(std::is_standard_layout_v<JointParameters> &&
              std::is_trivially_copyable_v<JointParameters>);

using JointTransform = ::norv_JointTransform;
static_assert(offsetof(JointTransform, translation.x) == 36);
static_assert(offsetof(JointTransform, translation.y) == 40);
static_assert(offsetof(JointTransform, translation.z) == 44);
static_assert(std::is_standard_layout_v<JointTransform> &&
              std::is_trivially_copyable_v<JointTransform>);

// The primary interface of JointLink: slots 10 to 14 after IComponent, 15 slots in all.
//
// Degrees of freedom are numbered from 1; this link has only degree 1. A call for any other degree
// number is not an error: it answers NORV_S_OK and writes nothing.
//
// Order of the answers when several arguments are wrong: a null pointer (NORV_E_POINTER) first,
// then an axis outside 1 to 3 (NORV_E_INVALIDARG, transform operations only), then the degree
// number (NORV_S_OK, nothing written). A failing call writes nothing and leaves the object as it
// was. Every record pointer belongs to the caller and is only used during the call.
struct IJointLink : IComponent {
  // Slot 10. [any thread] The number of degrees of freedom: always 1.
  virtual std::int16_t NORV_CALL GetDegreeCount() noexcept = 0;
  // Slot 11. [exclusive per object] For degree 1, value += *increment, wrapping modulo 2^32 like
  // every 16.16 sum and never held to the limits. Another degree changes nothing. NORV_E_POINTER
  // for a null `increment`; otherwise NORV_S_OK.
  virtual Status NORV_CALL AddToDegree(/*in*/ std::int16_t degree,
                                       /*in*/ const FixedValue* increment) noexcept = 0;
  // Slot 12. [any thread, reads] For degree 1, *lower = -32767.0 (0x80010000) and *upper =
  // 32767.0 (0x7FFF0000). Another degree leaves both as they were. NORV_E_POINTER, writing
  // neither, when either is null; otherwise NORV_S_OK.
  virtual Status NORV_CALL GetDegreeLimits(/*in*/ std::int16_t degree, /*out*/ FixedValue* lower,
                                           /*out*/ FixedValue* upper) noexcept = 0;
  // Slot 13. [any thread, reads] Fills all twelve values for the current axis, pitch and value.
  // With (i, j, k) the cyclic order of the axes ending in the screw axis k (axis 1: 1, 2, 0;
  // axis 2: 2, 0, 1; axis 3: 0, 1, 2), θ = value × 2π (0x0006487F), s and c the double-precision
  // sine and cosine of θ rounded half away from zero to 16.16, and d = value × pitch (16.16
  // products round toward minus infinity and wrap):
  //   row i = (c at column i, s at column j), row j = (-s at column i, c at column j),
  //   row k = 1.0 at column k, every other cell 0; translation d along k, 0 elsewhere.
  // NORV_E_POINTER for a null `transform`, NORV_E_INVALIDARG when axis is not 1 to 3 (nothing
  // written); otherwise NORV_S_OK.
  virtual Status NORV_CALL GetTransform(/*out*/ JointTransform* transform) noexcept = 0;
  // Slot 14. [any thread, reads] For degree 1, fills all twelve values with the derivative of
  // GetTransform by the joint value. With q = -2π (the constant negated before it is multiplied,
  // so products round toward minus infinity from the negated operand):
  //   row i = (q × s at column i, 2π × c at column j), row j = (q × c at column i, q × s at
  //   column j), every other cell 0; translation pitch along k, 0 elsewhere.
  // Another degree leaves the record as it was. NORV_E_POINTER for a null `transform`, then
  // NORV_E_INVALIDARG when axis is not 1 to 3, whatever the degree (nothing written); otherwise
  // NORV_S_OK.
  virtual Status NORV_CALL GetTransformDerivative(/*in*/ std::int16_t degree,
                                                  /*out*/ JointTransform* transform) noexcept = 0;

 protected:
  ~IJointLink() = default;
};
template <>
struct InterfaceId<IJointLink> {
  static constexpr const Guid& value = IID_IJointLink;
};

}  // namespace norv
#endif  // __cplusplus
