// A minimal component class built only for the tests, so the frame is tested as a host sees it.
#pragma once

#include <cstdint>

#include <norv/component.h>

// The C view a host calls it through.
typedef struct norv_IProbe norv_IProbe;
typedef struct norv_IProbeTable {
  NORV_ICOMPONENT_SLOTS(norv_IProbe);
  int32_t(NORV_CALL* Derived)(norv_IProbe* self);
  void(NORV_CALL* Report)(norv_IProbe* self, int32_t code);
} norv_IProbeTable;
struct norv_IProbe {
  const norv_IProbeTable* table;
};
NORV_CHECK_ICOMPONENT_SLOTS(norv_IProbeTable);
NORV_CHECK_SLOT(norv_IProbeTable, Derived, 10);
NORV_CHECK_SLOT(norv_IProbeTable, Report, 11);

namespace norv::probe {

inline constexpr Guid CLSID_Probe = {
    0x6E6F7276, 0x0001, 0x4000, {0x80, 0x00, 0x70, 0x72, 0x6F, 0x62, 0x65, 0x01}};
inline constexpr Guid IID_IProbe = {
    0x6E6F7276, 0x0002, 0x4000, {0x80, 0x00, 0x70, 0x72, 0x6F, 0x62, 0x65, 0x02}};
inline constexpr std::int16_t kProbeClassCode = 77;

struct ProbeParameters {
  std::int32_t input;
  std::int32_t scale;
};

struct IProbe : IComponent {
  // Slot 10. input × scale as of the last ParametersChanged (or construction).
  virtual std::int32_t NORV_CALL Derived() noexcept = 0;
  // Slot 11. Reports `code` to the bound host.
  virtual void NORV_CALL Report(std::int32_t code) noexcept = 0;

 protected:
  ~IProbe() = default;
};

}  // namespace norv::probe
