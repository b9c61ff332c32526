#include <norv/abi.h> /* first: it stops a compiler of the wrong language at one line */
// The skyfill server: one class, GradientBackground, a background for rendering. Given a direction
// it answers the colour seen there, from a small sky model: a sun disc on the horizon, a sky that
// blends from a zenith colour towards a sunward and a far-side colour, and a ground colour below
// the horizon. The vertical axis is z; the horizon is the plane z = 0.
//
// Every number is 16.16 fixed point as a raw signed 32-bit integer (FixedValue: 0x00010000 is 1.0).
// Angles are in degrees.
#pragma once

#include <norv/abi.h>
#include <norv/component.h>

NORV_DEFINE_GUID(CLSID_GradientBackground,
                 {0xACD41BE0, 0x8243, 0x101C, {0x8B, 0xFC, 0xF6, 0x29, 0xD5, 0x0D, 0x26, 0x2B}});
NORV_DEFINE_GUID(IID_IGradientBackground,
                 {0x9D2399C0, 0x3A02, 0x101C, {0x88, 0x5F, 0x04, 0x02, 0x1C, 0x00, 0x70, 0x02}});

// Identifiers the skyfill server defines but does not serve: QueryInterface, CreateInstance and
// DllGetClassObject refuse them. Kept so that a host can name them.
NORV_DEFINE_GUID(GUID_SkyfillUnserved0,
                 {0x99FF7660, 0x3A02, 0x101C, {0x88, 0x5F, 0x04, 0x02, 0x1C, 0x00, 0x70, 0x02}});
NORV_DEFINE_GUID(GUID_SkyfillUnserved1,
                 {0x9D2399C1, 0x3A02, 0x101C, {0x88, 0x5F, 0x04, 0x02, 0x1C, 0x00, 0x70, 0x02}});
NORV_DEFINE_GUID(GUID_SkyfillUnserved2,
                 {0x9D2399C2, 0x3A02, 0x101C, {0x88, 0x5F, 0x04, 0x02, 0x1C, 0x00, 0x70, 0x02}});

// GetClassCode of a GradientBackground.
#ifdef __cplusplus
namespace norv {
inline constexpr std::int16_t kGradientBackgroundClassCode = 135;
}
#define NORV_CLASS_CODE_GRADIENT_BACKGROUND (::norv::kGradientBackgroundClassCode)
#else
#define NORV_CLASS_CODE_GRADIENT_BACKGROUND ((int16_t)135)
#endif

// A colour as the host and the component exchange it (20 bytes).
typedef struct norv_Colour {
  // Colour kind. Every colour the component builds has kind 0; the sun and ground colours are
  // handed on with whatever kind the host put in them.
  int32_t kind;
  // Channels, 1.0 (0x00010000) = full. Never clamped.
  norv_FixedValue red;
  norv_FixedValue green;
  norv_FixedValue blue;
  // Never set nor read by the component; copied along wherever a whole record is copied.
  uint32_t reserved;
} norv_Colour;
NORV_STATIC_ASSERT(colour_size, sizeof(norv_Colour) == 20);
NORV_STATIC_ASSERT(colour_fields,
                   offsetof(norv_Colour, kind) == 0 && offsetof(norv_Colour, red) == 4 &&
                       offsetof(norv_Colour, green) == 8 && offsetof(norv_Colour, blue) == 12 &&
                       offsetof(norv_Colour, reserved) == 16);

// The parameter block of a GradientBackground (108 bytes), answered by GetParameterBlock (slot 6):
// it lives inside the object, right after the table pointer and the 32-bit reference count, and
// stays valid until the object is destroyed. The host reads and writes it in place (writes are
// [exclusive per object]). Colours take effect at the next EvaluateColour; sunDiameter and
// sunAzimuth only after ParametersChanged (slot 7). Defaults in brackets.
typedef struct norv_BackgroundParameters {
  // The colour inside the sun disc, copied whole, kind and reserved word included
  // [kind 0, red 1.0, green 0, blue 0].
  norv_Colour sunColour;
  // The sun's angular diameter in degrees [0.5].
  norv_FixedValue sunDiameter;
  // The sun's azimuth in degrees: 0 towards +y, 90 towards -x, 180 towards -y [180.0]. The sun
  // direction derived from it (and the disc size from sunDiameter) is a 16.16 approximation: its
  // components are rounded sines and cosines of a rounded angle, so even at 180.0 its x is not
  // exactly 0 (see EvaluateColour).
  norv_FixedValue sunAzimuth;
  // The sky straight up, and wherever a direction is square to the sun
  // [kind 0, red 0, green 0, blue 0.5].
  norv_Colour zenithColour;
  // The sky towards the sun [kind 0, red 1.0, green 0.5, blue 0].
  norv_Colour sunwardColour;
  // The sky away from the sun [kind 0, red 0, green 0, blue 0].
  norv_Colour awayColour;
  // Every direction below the horizon, copied whole, kind and reserved word included
  // [kind 0, red raw 0x9999, green raw 0x6666, blue raw 0x3333: 153/255, 102/255, 51/255].
  norv_Colour groundColour;
} norv_BackgroundParameters;
NORV_STATIC_ASSERT(background_parameters_size, sizeof(norv_BackgroundParameters) == 108);
NORV_STATIC_ASSERT(background_parameters_fields,
                   offsetof(norv_BackgroundParameters, sunColour) == 0 &&
                       offsetof(norv_BackgroundParameters, sunDiameter) == 20 &&
                       offsetof(norv_BackgroundParameters, sunAzimuth) == 24 &&
                       offsetof(norv_BackgroundParameters, zenithColour) == 28 &&
                       offsetof(norv_BackgroundParameters, sunwardColour) == 48 &&
                       offsetof(norv_BackgroundParameters, awayColour) == 68 &&
                       offsetof(norv_BackgroundParameters, groundColour) == 88);

// ---- The C view of IGradientBackground ----
// Contracts: see the C++ declaration below.
typedef struct norv_IGradientBackground norv_IGradientBackground;
typedef struct norv_IGradientBackgroundTable {
  NORV_ICOMPONENT_SLOTS(norv_IGradientBackground);
  // Slot 10.
  norv_Status(NORV_CALL* EvaluateColour)(norv_IGradientBackground* self,
                                         /*in*/ const norv_Point3* direction,
                                         /*out*/ norv_Colour* colour);
} norv_IGradientBackgroundTable;
struct norv_IGradientBackground {
  const norv_IGradientBackgroundTable* table;
};
NORV_CHECK_ICOMPONENT_SLOTS(norv_IGradientBackgroundTable);
NORV_CHECK_SLOT(norv_IGradientBackgroundTable, EvaluateColour, 10);
NORV_STATIC_ASSERT(igradientbackground_table_size,
                   sizeof(norv_IGradientBackgroundTable) == 11 * NORV_SLOT_SIZE);

#ifdef __cplusplus
namespace norv {

using Colour = ::norv_Colour;
static_assert(alignof(Colour) == 4);
static_assert(std::is_standard_layout_v<Colour> && std::is_trivially_copyable_v<Colour>);

using BackgroundParameters = ::norv_BackgroundParameters;
static_assert(alignof(BackgroundParameters) == 4);
static_assert(std::is_standard_layout_v<BackgroundParameters> &&
              std::is_trivially_copyable_v<BackgroundParameters>);

// The primary interface of a GradientBackground: IUnknown, IComponentBase, IComponent and one
// slot of its own, 11 slots in all. QueryInterface answers IID_IUnknown, IID_IGradientBackground,
// IID_IComponent and IID_IComponentBase, all with the same pointer.
//
// The shared slots answer: Clone (4) copies the parameter block and the sun direction and disc
// size derived from it, without deriving them again, so a clone taken before ParametersChanged
// keeps the old sun; GetStatus (5) 0; GetParameterBlock (6) the BackgroundParameters above;
// ParametersChanged (7) derives the sun direction from sunAzimuth and the disc size from
// sunDiameter, NORV_S_OK; Request (8) NORV_E_NOTIMPL; GetClassCode (9) 135.
struct IGradientBackground : IComponent {
  // Slot 10. [any thread, reads] Fills *colour with the colour seen in *direction (x, y, z; z is
  // up). The direction need not have unit length; it is not normalised. Both records belong to the
  // caller and are only used during the call.
  //  - Below the horizon (z < 0): the whole groundColour record, all 20 bytes.
  //  - Otherwise, when the direction lies inside the sun disc (its dot product with the sun
  //    direction exceeds the cosine of half sunDiameter): the whole sunColour record.
  //  - Otherwise the sky: kind 0 and channels blended from zenithColour towards sunwardColour
  //    (on the sun's side) or awayColour (on the far side) by that dot product; the reserved word
  //    is left as the caller had it. Channels are not clamped and wrap on overflow; a dot product
  //    too large for 16.16 counts as 0. The sun direction is a 16.16 approximation (see
  //    sunAzimuth), so a direction square to the sun on paper blends a few raw units away from
  //    the zenith colour: with the defaults, (1.0, 0, 0) gives red 33, green 16, blue 32751 raw,
  //    where zenithColour is red 0, green 0, blue 32768. Straight up gives zenithColour exactly.
  // Answers NORV_S_OK. A null `direction` or `colour` answers NORV_E_POINTER and writes nothing.
  // No allocation, no call to the host.
  virtual Status NORV_CALL EvaluateColour(/*in*/ const Point3* direction,
                                          /*out*/ Colour* colour) noexcept = 0;

 protected:
  ~IGradientBackground() = default;
};
template <>
struct InterfaceId<IGradientBackground> {
  static constexpr const Guid& value = IID_IGradientBackground;
};

}  // namespace norv
#endif  // __cplusplus
