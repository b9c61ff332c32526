#include <norv/abi.h> /* first: it stops a compiler of the wrong language at one line */
// kettle: the teapot patch model. The server's one class, TeapotModel, is a fixed piece of
// geometry: 32 bicubic Bezier patches over 306 vertices. On request it hands the 16 control points
// of each patch, one patch at a time, to a function the host supplies.
//
// Interface chain: IUnknown -> IComponentBase -> IComponent -> IPatchModel, 20 slots in all.
// TeapotModel has no parameter block (GetParameterBlock answers null), its class code is -1, and
// Clone gives a new object with nothing to copy: every object delivers the same geometry.
#pragma once

#include <norv/abi.h>
#include <norv/component.h>

NORV_DEFINE_GUID(CLSID_TeapotModel,
                 {0xAE640B80, 0x86F5, 0x101C, {0x8B, 0xFC, 0xF6, 0x29, 0xD5, 0x0D, 0x26, 0x2B}});
NORV_DEFINE_GUID(IID_IPatchModel,
                 {0xAB40E1C0, 0x3A02, 0x101C, {0x88, 0x5F, 0x04, 0x02, 0x1C, 0x00, 0x70, 0x02}});

// The class code TeapotModel answers from GetClassCode (slot 9).
#ifdef __cplusplus
namespace norv {
inline constexpr std::int16_t kTeapotModelClassCode = -1;
}
#define NORV_CLASS_CODE_TEAPOT_MODEL (::norv::kTeapotModelClassCode)
#else
#define NORV_CLASS_CODE_TEAPOT_MODEL ((int16_t)-1)
#endif

// The control points of one patch: four rows of four points, row by row, so point q = 4 * row +
// column (192 bytes). Coordinates are 16.16 raw values.
//
// The record handed to a PatchCallback is followed in the same storage by 20 bytes of zeros (four
// FixedValue and two 16-bit integers, 212 bytes in all), for hosts that read them; they are never
// anything but zero.
typedef struct norv_PatchPoints {
  norv_Point3 points[16];
} norv_PatchPoints;
NORV_STATIC_ASSERT(patch_points_size, sizeof(norv_PatchPoints) == 192);
NORV_STATIC_ASSERT(patch_points_fields, offsetof(norv_PatchPoints, points) == 0);

// The value a host passes to ForEachPatch and gets back, unchanged, in every callback. It is 32
// bits on the 32-bit target. On 64-bit builds it is pointer-sized, so that a 64-bit host can pass
// a context pointer through it (converted to and from uintptr_t).
typedef uintptr_t norv_PatchUserValue;
NORV_STATIC_ASSERT(patch_user_value_size, sizeof(norv_PatchUserValue) == sizeof(void*));
#if NORV_WIN32_X86
NORV_STATIC_ASSERT(patch_user_value_size_x86, sizeof(norv_PatchUserValue) == 4);
#endif

// The host's function that receives each patch. `patch` points to storage owned by the walk: it is
// valid only during the call, and the same address is refilled for the next patch, so copy what
// you keep. `user` is the value given to ForEachPatch. The server does not look at anything the
// callback does; it cannot stop the walk early.
//
// Re-entrancy: the callback runs on the thread that called ForEachPatch. It may call any reading
// operation of the model being walked (ForEachPatch included, GetClassCode, GetParameterBlock,
// ...), AddRef, QueryInterface or Clone it, and release the references it took itself. It must
// not release the reference the walk was called through, nor call ParametersChanged on the model.
// It may use any other object freely.
typedef void(NORV_CALL* norv_PatchCallback)(/*in*/ const norv_PatchPoints* patch,
                                            /*in*/ norv_PatchUserValue user);

// ---- The C view of IPatchModel ----
// Contracts: see the C++ declaration below.
typedef struct norv_IPatchModel norv_IPatchModel;
typedef struct norv_IPatchModelTable {
  NORV_ICOMPONENT_SLOTS(norv_IPatchModel);
  // Slots 10 to 19.
  uint8_t(NORV_CALL* Slot10)(norv_IPatchModel* self);
  norv_Status(NORV_CALL* ForEachPatch)(norv_IPatchModel* self, /*in*/ norv_PatchCallback callback,
                                       /*in*/ norv_PatchUserValue user);
  norv_Status(NORV_CALL* Slot12)(norv_IPatchModel* self, /*in*/ uint32_t a, /*in*/ uint32_t b,
                                 /*in*/ uint32_t c);
  norv_Status(NORV_CALL* Slot13)(norv_IPatchModel* self, /*in*/ uint32_t a);
  uint32_t(NORV_CALL* Slot14)(norv_IPatchModel* self);
  norv_Status(NORV_CALL* Slot15)(norv_IPatchModel* self, /*in*/ uint32_t a, /*in*/ uint32_t b);
  norv_Status(NORV_CALL* Slot16)(norv_IPatchModel* self, /*in*/ uint32_t a, /*in*/ uint32_t b,
                                 /*in*/ uint32_t c, /*in*/ uint32_t d);
  norv_Status(NORV_CALL* Slot17)(norv_IPatchModel* self, /*in*/ uint32_t a, /*in*/ uint32_t b,
                                 /*in*/ uint32_t c, /*in*/ uint32_t d);
  norv_Status(NORV_CALL* Slot18)(norv_IPatchModel* self, /*in*/ uint32_t a);
  norv_Status(NORV_CALL* Slot19)(norv_IPatchModel* self, /*in*/ uint32_t a, /*in*/ uint32_t b,
                                 /*in*/ uint32_t c, /*in*/ uint32_t d, /*in*/ uint32_t e,
                                 /*in*/ uint32_t f);
} norv_IPatchModelTable;
struct norv_IPatchModel {
  const norv_IPatchModelTable* table;
};
NORV_CHECK_ICOMPONENT_SLOTS(norv_IPatchModelTable);
NORV_CHECK_SLOT(norv_IPatchModelTable, Slot10, 10);
NORV_CHECK_SLOT(norv_IPatchModelTable, ForEachPatch, 11);
NORV_CHECK_SLOT(norv_IPatchModelTable, Slot12, 12);
NORV_CHECK_SLOT(norv_IPatchModelTable, Slot13, 13);
NORV_CHECK_SLOT(norv_IPatchModelTable, Slot14, 14);
NORV_CHECK_SLOT(norv_IPatchModelTable, Slot15, 15);
NORV_CHECK_SLOT(norv_IPatchModelTable, Slot16, 16);
NORV_CHECK_SLOT(norv_IPatchModelTable, Slot17, 17);
NORV_CHECK_SLOT(norv_IPatchModelTable, Slot18, 18);
NORV_CHECK_SLOT(norv_IPatchModelTable, Slot19, 19);
NORV_STATIC_ASSERT(ipatchmodel_table_size, sizeof(norv_IPatchModelTable) == 20 * NORV_SLOT_SIZE);

#ifdef __cplusplus
namespace norv {

using PatchPoints = ::norv_PatchPoints;
static_assert(sizeof(PatchPoints::points[0]) == 12);

// Cast with reinterpret_cast to and from std::uintptr_t to carry a pointer.
using PatchUserValue = ::norv_PatchUserValue;
using PatchCallback = ::norv_PatchCallback;

// Slots 10 to 19. Slots 10 and 12 to 19 have no behaviour of their own; they exist with these
// argument counts so that a host's calls reach the right entries, answer the constant given, and
// touch none of their arguments. Every one of them is [any thread].
struct IPatchModel : IComponent {
  // Slot 10. Always 1.
  virtual std::uint8_t NORV_CALL Slot10() noexcept = 0;

  // Slot 11. [any thread, reads] Calls `callback` once for each of the 32 patches, in the
  // model's order, on the calling thread, with the patch's control points and `user`; every call
  // of one walk receives the same record address (storage of the walk, so walks on several
  // threads do not share it). Each control point is its vertex's single-precision coordinates
  // widened to double and converted to 16.16, rounding halves away from zero (a coordinate beyond
  // +-32767.0 would be reported to the host as NORV_REPORT_REAL_OUT_OF_RANGE; the teapot's never
  // are), then scaled by the model scale, 1.0. Every walk converts afresh, keeps nothing afterwards
  // and takes no memory from the host. Answers NORV_S_OK after the 32nd callback. A null `callback`
  // answers NORV_E_POINTER and walks nothing. What the callback may do with the model: see
  // norv_PatchCallback above.
  virtual Status NORV_CALL ForEachPatch(/*in*/ PatchCallback callback,
                                        /*in*/ PatchUserValue user) noexcept = 0;

  // Slot 12. NORV_E_NOTIMPL.
  virtual Status NORV_CALL Slot12(/*in*/ std::uint32_t a, /*in*/ std::uint32_t b,
                                  /*in*/ std::uint32_t c) noexcept = 0;
  // Slot 13. NORV_E_NOTIMPL.
  virtual Status NORV_CALL Slot13(/*in*/ std::uint32_t a) noexcept = 0;
  // Slot 14. Always 0.
  virtual std::uint32_t NORV_CALL Slot14() noexcept = 0;
  // Slot 15. NORV_E_NOTIMPL.
  virtual Status NORV_CALL Slot15(/*in*/ std::uint32_t a, /*in*/ std::uint32_t b) noexcept = 0;
  // Slot 16. NORV_E_NOTIMPL.
  virtual Status NORV_CALL Slot16(/*in*/ std::uint32_t a, /*in*/ std::uint32_t b,
                                  /*in*/ std::uint32_t c, /*in*/ std::uint32_t d) noexcept = 0;
  // Slot 17. NORV_E_NOTIMPL.
  virtual Status NORV_CALL Slot17(/*in*/ std::uint32_t a, /*in*/ std::uint32_t b,
                                  /*in*/ std::uint32_t c, /*in*/ std::uint32_t d) noexcept = 0;
  // Slot 18. NORV_E_NOTIMPL.
  virtual Status NORV_CALL Slot18(/*in*/ std::uint32_t a) noexcept = 0;
  // Slot 19. NORV_E_NOTIMPL.
  virtual Status NORV_CALL Slot19(/*in*/ std::uint32_t a, /*in*/ std::uint32_t b,
                                  /*in*/ std::uint32_t c, /*in*/ std::uint32_t d,
                                  /*in*/ std::uint32_t e, /*in*/ std::uint32_t f) noexcept = 0;

 protected:
  ~IPatchModel() = default;
};
template <>
struct InterfaceId<IPatchModel> {
  static constexpr const Guid& value = IID_IPatchModel;
};

}  // namespace norv
#endif  // __cplusplus
