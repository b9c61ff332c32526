#include <norv/abi.h> /* first: it stops a compiler of the wrong language at one line */
// The host's services interface, as a server library sees it. The host implements it, hands it to
// DllInitNorvCom (or IComponentBase::Init) and keeps it alive while the library may call it; the
// server takes no reference on it.
//
// Threads: a server calls these services on whichever thread called into the server, at the same
// time from several threads if the host calls the library from several threads. Such a host makes
// ReportError, GetHostValue, Allocate and Free thread-safe.
//
// Memory:
//  - Allocate must answer blocks aligned for a pointer and for a 32-bit integer, that is at least
//    alignof(void*) (every object starts with its table pointer); 8 or 16 bytes is recommended.
//  - Every block goes back, exactly once, through Free of the host bound at the moment it is
//    released, which is not necessarily the host that handed it out. Frees go to the host bound at
//    the time: after a rebinding, blocks of older objects are freed through the new host; while
//    the library is unbound they are not freed at all. The server reports a rebinding or unbinding
//    while blocks are outstanding through the host being left, with code
//    NORV_REPORT_BLOCKS_OUTSTANDING, so that the loss is never silent. A host that rebinds or
//    unbinds with live objects therefore either shares one allocator between its hosts or keeps
//    the library bound until every object is released.
#pragma once

#include <norv/abi.h>

// ---- Codes a server sends to ReportError ----
// NORV_REPORT_REAL_OUT_OF_RANGE (32000): a real number outside the 16.16 range (beyond +-32767.0)
// was converted; the conversion goes on with the nearest representable value.
// NORV_REPORT_VERIFY_FAILED (-1): an internal verification failed.
// NORV_REPORT_ARRAY_COUNT_INVALID (-108): an array was destroyed with an element count of -1.
// NORV_REPORT_BLOCKS_OUTSTANDING (-109): the library was rebound to another host, or unbound,
// while blocks from its hosts were still outstanding; sent once, to the host being left (see
// Memory above).
// In C++ the names stand for the constants of namespace norv (no C cast in a C++ host's code).
#ifdef __cplusplus
namespace norv {
inline constexpr std::int32_t kReportRealOutOfRange = 32000;
inline constexpr std::int32_t kReportVerifyFailed = -1;
inline constexpr std::int32_t kReportArrayCountInvalid = -108;
inline constexpr std::int32_t kReportBlocksOutstanding = -109;
}  // namespace norv
#define NORV_REPORT_REAL_OUT_OF_RANGE (::norv::kReportRealOutOfRange)
#define NORV_REPORT_VERIFY_FAILED (::norv::kReportVerifyFailed)
#define NORV_REPORT_ARRAY_COUNT_INVALID (::norv::kReportArrayCountInvalid)
#define NORV_REPORT_BLOCKS_OUTSTANDING (::norv::kReportBlocksOutstanding)
#else
#define NORV_REPORT_REAL_OUT_OF_RANGE ((int32_t)32000)
#define NORV_REPORT_VERIFY_FAILED ((int32_t)-1)
#define NORV_REPORT_ARRAY_COUNT_INVALID ((int32_t)-108)
#define NORV_REPORT_BLOCKS_OUTSTANDING ((int32_t)-109)
#endif
// Besides these, the server's status check reports a non-zero 16-bit status as the code itself,
// widened with its sign; no such status arises in the norv servers.

// ---- The C view ----
// Contracts: see the C++ declarations below, slot by slot. A C host fills one table with all 19
// entries and hands a pointer to a norv_IHostServices whose `table` points to it. Of the fifteen
// slots other than ReportError, GetHostValue, Allocate and Free, no norv server calls any: they
// may be null, and whatever they would answer is never read. Do-nothing functions are the safer
// choice all the same; norv_FillHostServicesTable (norv/helpers.h) provides them.
typedef struct norv_IHostServices norv_IHostServices;
typedef struct norv_IHostServicesTable {
  void(NORV_CALL* HostSlot0)(norv_IHostServices* self);
  void(NORV_CALL* HostSlot1)(norv_IHostServices* self);
  void(NORV_CALL* HostSlot2)(norv_IHostServices* self);
  void(NORV_CALL* HostSlot3)(norv_IHostServices* self);
  void(NORV_CALL* HostSlot4)(norv_IHostServices* self);
  uint32_t(NORV_CALL* HostSlot5)(norv_IHostServices* self);
  void(NORV_CALL* HostSlot6)(norv_IHostServices* self, /*in*/ uint32_t value);
  void(NORV_CALL* HostSlot7)(norv_IHostServices* self);
  void(NORV_CALL* HostSlot8)(norv_IHostServices* self);
  void(NORV_CALL* HostSlot9)(norv_IHostServices* self);
  void(NORV_CALL* HostSlot10)(norv_IHostServices* self);
  void(NORV_CALL* HostSlot11)(norv_IHostServices* self);
  void(NORV_CALL* ReportError)(norv_IHostServices* self, /*in*/ int32_t code,
                               /*in*/ uint32_t detail);
  uint32_t(NORV_CALL* HostSlot13)(norv_IHostServices* self);
  uint32_t(NORV_CALL* GetHostValue)(norv_IHostServices* self);
  void*(NORV_CALL* Allocate)(norv_IHostServices* self, /*in*/ uint32_t size);
  uint32_t(NORV_CALL* HostSlot16)(norv_IHostServices* self, /*in*/ uint32_t a,
                                  /*in*/ uint32_t b);
  uint32_t(NORV_CALL* HostSlot17)(norv_IHostServices* self, /*in*/ uint32_t a,
                                  /*in*/ uint32_t b);
  void(NORV_CALL* Free)(norv_IHostServices* self, /*in*/ void* block);
} norv_IHostServicesTable;
struct norv_IHostServices {
  const norv_IHostServicesTable* table;
};
NORV_CHECK_SLOT(norv_IHostServicesTable, HostSlot0, 0);
NORV_CHECK_SLOT(norv_IHostServicesTable, HostSlot6, 6);
NORV_CHECK_SLOT(norv_IHostServicesTable, HostSlot11, 11);
NORV_CHECK_SLOT(norv_IHostServicesTable, ReportError, 12);
NORV_CHECK_SLOT(norv_IHostServicesTable, HostSlot13, 13);
NORV_CHECK_SLOT(norv_IHostServicesTable, GetHostValue, 14);
NORV_CHECK_SLOT(norv_IHostServicesTable, Allocate, 15);
NORV_CHECK_SLOT(norv_IHostServicesTable, HostSlot16, 16);
NORV_CHECK_SLOT(norv_IHostServicesTable, HostSlot17, 17);
NORV_CHECK_SLOT(norv_IHostServicesTable, Free, 18);
NORV_STATIC_ASSERT(ihostservices_table_size,
                   sizeof(norv_IHostServicesTable) == 19 * NORV_SLOT_SIZE);

#ifdef __cplusplus
namespace norv {

// Nineteen slots in a fixed order. A server calls only ReportError, GetHostValue, Allocate and
// Free; the toolkit forwards to slots 5, 6, 13, 16 and 17 but no server uses those forwarders. The
// remaining slots belong to the host and are never called. So none of the fifteen is ever called
// by the norv servers, and their answers (0 is the natural one) are never read: a host derives
// from norv::HostServicesBase (norv/helpers.h), where they do nothing, and writes the four.
// The interface has no identifier: no one queries for it.
struct IHostServices {
  virtual void NORV_CALL HostSlot0() noexcept = 0;
  virtual void NORV_CALL HostSlot1() noexcept = 0;
  virtual void NORV_CALL HostSlot2() noexcept = 0;
  virtual void NORV_CALL HostSlot3() noexcept = 0;
  virtual void NORV_CALL HostSlot4() noexcept = 0;
  virtual std::uint32_t NORV_CALL HostSlot5() noexcept = 0;
  virtual void NORV_CALL HostSlot6(/*in*/ std::uint32_t value) noexcept = 0;
  virtual void NORV_CALL HostSlot7() noexcept = 0;
  virtual void NORV_CALL HostSlot8() noexcept = 0;
  virtual void NORV_CALL HostSlot9() noexcept = 0;
  virtual void NORV_CALL HostSlot10() noexcept = 0;
  virtual void NORV_CALL HostSlot11() noexcept = 0;
  // Slot 12. A one-way error report; the server carries on after the call returns. `detail` is
  // always 0. `code` is one of the NORV_REPORT_ codes above.
  virtual void NORV_CALL ReportError(/*in*/ std::int32_t code,
                                     /*in*/ std::uint32_t detail) noexcept = 0;
  virtual std::uint32_t NORV_CALL HostSlot13() noexcept = 0;
  // Slot 14. Called once at every binding with a non-null interface; the result is not used.
  virtual std::uint32_t NORV_CALL GetHostValue() noexcept = 0;
  // Slot 15. A block of at least `size` bytes, aligned for a pointer (see Memory above), owned by
  // the server until it comes back through Free; or null to refuse, which the server answers with
  // NORV_E_OUTOFMEMORY or a null object and no other effect. Every factory and component object
  // lives in such a block.
  virtual void* NORV_CALL Allocate(/*in*/ std::uint32_t size) noexcept = 0;
  virtual std::uint32_t NORV_CALL HostSlot16(/*in*/ std::uint32_t a,
                                             /*in*/ std::uint32_t b) noexcept = 0;
  virtual std::uint32_t NORV_CALL HostSlot17(/*in*/ std::uint32_t a,
                                             /*in*/ std::uint32_t b) noexcept = 0;
  // Slot 18. Returns a block that Allocate handed out (possibly through another host, see Memory
  // above); each block comes back exactly once, and never a null pointer.
  virtual void NORV_CALL Free(/*in*/ void* block) noexcept = 0;

 protected:
  ~IHostServices() = default;
};

}  // namespace norv
#endif  // __cplusplus
