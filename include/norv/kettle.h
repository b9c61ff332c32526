// kettle: the teapot patch model. The server's one class, TeapotModel, is a fixed piece of
// geometry: 32 bicubic Bezier patches over 306 vertices. On request it hands the 16 control points
// of each patch, one patch at a time, to a function the host supplies.
//
// Interface chain: IUnknown -> IComponentBase -> IComponent -> IPatchModel, 20 slots in all.
// TeapotModel has no parameter block (GetParameterBlock answers null), its class code is -1, and
// Clone gives a new object with nothing to copy: every object delivers the same geometry.
#pragma once

#include <cstddef>
#include <cstdint>

#include <norv/abi.h>
#include <norv/component.h>

namespace norv {

inline constexpr Guid CLSID_TeapotModel = {
    0xAE640B80, 0x86F5, 0x101C, {0x8B, 0xFC, 0xF6, 0x29, 0xD5, 0x0D, 0x26, 0x2B}};
inline constexpr Guid IID_IPatchModel = {
    0xAB40E1C0, 0x3A02, 0x101C, {0x88, 0x5F, 0x04, 0x02, 0x1C, 0x00, 0x70, 0x02}};

// The control points of one patch: four rows of four points, row by row, so point q = 4 * row +
// column (192 bytes). Coordinates are 16.16 raw values.
//
// The record handed to a PatchCallback is followed in the same storage by 20 bytes of zeros (four
// FixedValue and two std::int16_t, 212 bytes in all), for hosts that read them; they are never
// anything but zero.
struct PatchPoints {
  Point3 points[16];
};
static_assert(sizeof(PatchPoints) == 192);
static_assert(offsetof(PatchPoints, points) == 0);
static_assert(sizeof(PatchPoints::points[0]) == 12);

// The value a host passes to ForEachPatch and gets back, unchanged, in every callback. It is 32
// bits on the 32-bit target. On 64-bit builds it is pointer-sized, so that a 64-bit host can pass
// a context pointer through it (cast with reinterpret_cast to and from std::uintptr_t).
using PatchUserValue = std::uintptr_t;
static_assert(sizeof(PatchUserValue) == sizeof(void*));
#if NORV_WIN32_X86
static_assert(sizeof(PatchUserValue) == 4);
#endif

// The host's function that receives each patch. `patch` points to storage owned by the walk: it is
// valid only during the call, and the same address is refilled for the next patch, so copy what
// you keep. `user` is the value given to ForEachPatch. The server does not look at anything the
// callback does; it cannot stop the walk early.
using PatchCallback = void(NORV_CALL*)(const PatchPoints* patch, PatchUserValue user);

// Slots 10 to 19. Slots 10 and 12 to 19 have no behaviour of their own; they exist with these
// argument counts so that a host's calls reach the right entries, answer the constant given, and
// touch none of their arguments.
struct IPatchModel : IComponent {
  // Slot 10. Always 1.
  virtual std::uint8_t NORV_CALL Slot10() noexcept = 0;

  // Slot 11. Calls `callback` once for each of the 32 patches, in the model's order, with the
  // patch's control points and `user`; every call receives the same record address. Each control
  // point is its vertex's single-precision coordinates widened to double and converted to 16.16,
  // rounding halves away from zero (a coordinate beyond +-32767.0 would be reported to the host
  // as error 32000; the teapot's never are), then scaled by the model scale, 1.0. Every walk
  // converts afresh, keeps nothing afterwards and takes no memory from the host. Answers NORV_S_OK
  // after the 32nd callback. A null `callback` answers NORV_E_POINTER and walks nothing.
  virtual Status NORV_CALL ForEachPatch(PatchCallback callback, PatchUserValue user) noexcept = 0;

  // Slot 12. NORV_E_NOTIMPL.
  virtual Status NORV_CALL Slot12(std::uint32_t a, std::uint32_t b, std::uint32_t c) noexcept = 0;
  // Slot 13. NORV_E_NOTIMPL.
  virtual Status NORV_CALL Slot13(std::uint32_t a) noexcept = 0;
  // Slot 14. Always 0.
  virtual std::uint32_t NORV_CALL Slot14() noexcept = 0;
  // Slot 15. NORV_E_NOTIMPL.
  virtual Status NORV_CALL Slot15(std::uint32_t a, std::uint32_t b) noexcept = 0;
  // Slot 16. NORV_E_NOTIMPL.
  virtual Status NORV_CALL Slot16(std::uint32_t a, std::uint32_t b, std::uint32_t c,
                                  std::uint32_t d) noexcept = 0;
  // Slot 17. NORV_E_NOTIMPL.
  virtual Status NORV_CALL Slot17(std::uint32_t a, std::uint32_t b, std::uint32_t c,
                                  std::uint32_t d) noexcept = 0;
  // Slot 18. NORV_E_NOTIMPL.
  virtual Status NORV_CALL Slot18(std::uint32_t a) noexcept = 0;
  // Slot 19. NORV_E_NOTIMPL.
  virtual Status NORV_CALL Slot19(std::uint32_t a, std::uint32_t b, std::uint32_t c,
                                  std::uint32_t d, std::uint32_t e, std::uint32_t f) noexcept = 0;

 protected:
  ~IPatchModel() = default;
};

}  // namespace norv
