// The interface of the Ramp class, what a host compiles against (C and C++): a ramp from `start`
// to `end` that a host evaluates at t, where t = 0 gives start and t = 1.0 gives end. An example of
// a server with an interface of its own; its identifiers and names are acme's, not norv's.
//
// Every number is 16.16 fixed point as a raw signed 32-bit integer (norv_FixedValue).
#pragma once

#include <norv/abi.h>
#include <norv/component.h>

// New identifiers, made once for this class and interface (uuidgen) and never reused.
NORV_DEFINE_GUID_IN(acme, acme_, CLSID_Ramp,
                    {0x3F1C2E6A, 0x5B7D, 0x4C21, {0x9A, 0x0E, 0x61, 0x2D, 0x7B, 0x44, 0x10, 0x01}});
NORV_DEFINE_GUID_IN(acme, acme_, IID_IRamp,
                    {0x3F1C2E6A, 0x5B7D, 0x4C21, {0x9A, 0x0E, 0x61, 0x2D, 0x7B, 0x44, 0x10, 0x02}});

// GetClassCode of a Ramp.
#define ACME_CLASS_CODE_RAMP ((int16_t)3101)

// The parameter block of a Ramp (8 bytes), answered by GetParameterBlock (slot 6): read and written
// in place by the host, which calls ParametersChanged (slot 7) after writing. Defaults in brackets.
typedef struct acme_RampParameters {
  norv_FixedValue start;  // the value at t = 0 [0]
  norv_FixedValue end;    // the value at t = 1.0 [1.0]
} acme_RampParameters;
NORV_STATIC_ASSERT(ramp_parameters_size, sizeof(acme_RampParameters) == 8);
NORV_STATIC_ASSERT(ramp_parameters_fields, offsetof(acme_RampParameters, start) == 0 &&
                                               offsetof(acme_RampParameters, end) == 4);

// ---- The C view of IRamp ----
typedef struct acme_IRamp acme_IRamp;
typedef struct acme_IRampTable {
  NORV_ICOMPONENT_SLOTS(acme_IRamp);
  // Slot 10.
  norv_Status(NORV_CALL* Evaluate)(acme_IRamp* self, /*in*/ norv_FixedValue t,
                                   /*out*/ norv_FixedValue* value);
} acme_IRampTable;
struct acme_IRamp {
  const acme_IRampTable* table;
};
NORV_CHECK_ICOMPONENT_SLOTS(acme_IRampTable);
NORV_CHECK_SLOT(acme_IRampTable, Evaluate, 10);
NORV_STATIC_ASSERT(iramp_table_size, sizeof(acme_IRampTable) == 11 * NORV_SLOT_SIZE);

#ifdef __cplusplus
namespace acme {

using RampParameters = ::acme_RampParameters;
inline constexpr std::int16_t kRampClassCode = ACME_CLASS_CODE_RAMP;

// The primary interface of a Ramp: IComponent and one slot of its own, 11 slots in all.
// QueryInterface answers IID_IUnknown, IID_IRamp, IID_IComponent and IID_IComponentBase with the
// same pointer. Clone (4) copies the block and the slope derived from it; ParametersChanged (7)
// derives the slope, end - start; GetClassCode (9) 3101.
struct IRamp : norv::IComponent {
  // Slot 10. [any thread, reads] *value = start + slope·t, the product rounded toward minus
  // infinity and the sum wrapping as the toolkit's FixedMul and + do; slope as of the last
  // ParametersChanged. NORV_S_OK; a null `value` answers NORV_E_POINTER and writes nothing.
  virtual norv::Status NORV_CALL Evaluate(/*in*/ norv::FixedValue t,
                                          /*out*/ norv::FixedValue* value) noexcept = 0;

 protected:
  ~IRamp() = default;
};

}  // namespace acme

template <>
struct norv::InterfaceId<acme::IRamp> {
  static constexpr const norv::Guid& value = acme::IID_IRamp;
};
#endif  // __cplusplus
