// The host's services interface, as a server library sees it. The host implements it, hands it to
// DllInitNorvCom (or IComponentBase::Init) and keeps it alive while the library may be called; the
// server takes no reference on it.
#pragma once

#include <norv/abi.h>

namespace norv {

// Nineteen slots in a fixed order. A server calls only ReportError, GetHostValue, Allocate and
// Free; the toolkit forwards to slots 5, 6, 13, 16 and 17 but no server uses those forwarders. The
// remaining slots belong to the host and are never called: a development host may leave them empty.
struct IHostServices {
  virtual void NORV_CALL HostSlot0() noexcept = 0;
  virtual void NORV_CALL HostSlot1() noexcept = 0;
  virtual void NORV_CALL HostSlot2() noexcept = 0;
  virtual void NORV_CALL HostSlot3() noexcept = 0;
  virtual void NORV_CALL HostSlot4() noexcept = 0;
  virtual std::uint32_t NORV_CALL HostSlot5() noexcept = 0;
  virtual void NORV_CALL HostSlot6(std::uint32_t value) noexcept = 0;
  virtual void NORV_CALL HostSlot7() noexcept = 0;
  virtual void NORV_CALL HostSlot8() noexcept = 0;
  virtual void NORV_CALL HostSlot9() noexcept = 0;
  virtual void NORV_CALL HostSlot10() noexcept = 0;
  virtual void NORV_CALL HostSlot11() noexcept = 0;
  // Slot 12. A one-way error report; the server carries on after the call returns. `detail` is
  // always 0. Codes: 32000 a real number out of the fixed-point range, -1 a failed verification,
  // -108 an array destroyed with a count of -1, or a non-zero status handed to the status check.
  virtual void NORV_CALL ReportError(std::int32_t code, std::uint32_t detail) noexcept = 0;
  virtual std::uint32_t NORV_CALL HostSlot13() noexcept = 0;
  // Slot 14. Called once at every binding with a non-null interface; the result is not used.
  virtual std::uint32_t NORV_CALL GetHostValue() noexcept = 0;
  // Slot 15. A block of at least `size` bytes, or null to refuse. Every factory and component
  // object lives in such a block.
  virtual void* NORV_CALL Allocate(std::uint32_t size) noexcept = 0;
  virtual std::uint32_t NORV_CALL HostSlot16(std::uint32_t a, std::uint32_t b) noexcept = 0;
  virtual std::uint32_t NORV_CALL HostSlot17(std::uint32_t a, std::uint32_t b) noexcept = 0;
  // Slot 18. Returns a block that Allocate handed out; each block comes back exactly once.
  virtual void NORV_CALL Free(void* block) noexcept = 0;

 protected:
  ~IHostServices() = default;
};
#define NORV_REPORT_BLOCKS_OUTSTANDING ((int32_t)-109)  // the library left a host holding blocks

}  // namespace norv
