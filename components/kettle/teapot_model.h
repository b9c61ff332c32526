// TeapotModel: the one class of the kettle server. It has no fields of its own; every object walks
// the same teapot tables (teapot_tables.h).
#pragma once

#include <cstddef>
#include <cstdint>

#include <norv/kettle.h>

#include <norv/fixed/fixed.h>
#include <norv/frame/component_model.h>

namespace norv {

// The factor every control point is scaled by: 1.0, fixed for the life of the library.
inline constexpr Fixed kModelScale = Fixed::FromInt(1);
static_assert(kModelScale.Raw() == 0x00010000);

// The storage one walk hands to the callback: the patch's points, then zeros that a host reading
// past the points finds (set once per walk, never read).
struct PatchWalkRecord {
  PatchPoints patch;
  FixedValue trailingFixed[4];
  std::int16_t trailingShort[2];
};
static_assert(sizeof(PatchWalkRecord) == 212);
static_assert(offsetof(PatchWalkRecord, patch) == 0);
static_assert(offsetof(PatchWalkRecord, trailingFixed) == 192);
static_assert(offsetof(PatchWalkRecord, trailingShort) == 208);

class TeapotModel final : public Component<TeapotModel, IPatchModel, NoParameterBlock> {
 public:
  static constexpr Guid kClassId = CLSID_TeapotModel;
  static constexpr Guid kPrimaryIid = IID_IPatchModel;
  static constexpr std::int16_t kClassCode = kTeapotModelClassCode;

  // No state at all: Clone copies nothing, ParametersChanged derives nothing.
  void CopyStateFrom(const TeapotModel&) {}
  void Recompute() {}

  std::uint8_t NORV_CALL Slot10() noexcept override { return 1; }
  Status NORV_CALL ForEachPatch(PatchCallback callback, PatchUserValue user) noexcept override;
  Status NORV_CALL Slot12(std::uint32_t, std::uint32_t, std::uint32_t) noexcept override {
    return NORV_E_NOTIMPL;
  }
  Status NORV_CALL Slot13(std::uint32_t) noexcept override { return NORV_E_NOTIMPL; }
  std::uint32_t NORV_CALL Slot14() noexcept override { return 0; }
  Status NORV_CALL Slot15(std::uint32_t, std::uint32_t) noexcept override { return NORV_E_NOTIMPL; }
  Status NORV_CALL Slot16(std::uint32_t, std::uint32_t, std::uint32_t,
                          std::uint32_t) noexcept override {
    return NORV_E_NOTIMPL;
  }
  Status NORV_CALL Slot17(std::uint32_t, std::uint32_t, std::uint32_t,
                          std::uint32_t) noexcept override {
    return NORV_E_NOTIMPL;
  }
  Status NORV_CALL Slot18(std::uint32_t) noexcept override { return NORV_E_NOTIMPL; }
  Status NORV_CALL Slot19(std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t,
                          std::uint32_t) noexcept override {
    return NORV_E_NOTIMPL;
  }
};

}  // namespace norv
