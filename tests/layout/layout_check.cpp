// Compile-time checks of the binary layout a host relies on, compiled in every build, the cross
// builds included: a target whose compiler lays the objects out differently fails to build, before
// any test program runs under its emulator. The records' own sizes and offsets are checked next to
// each record in include/norv/.
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include <norv/component.h>
#include <norv/hinge.h>
#include <norv/kettle.h>
#include <norv/skyfill.h>

namespace norv {
namespace {

#if defined(__i386__) || defined(_M_IX86)
static_assert(sizeof(void*) == 4 && sizeof(std::uintptr_t) == 4);
static_assert(sizeof(PatchUserValue) == 4);
#endif

// The front of every component object as a host reads it: the table pointer, the signed 32-bit
// reference count, then the parameter block. The blocks need no more than 4-byte alignment, so a
// block starts right after the count: 8 bytes in on 32-bit targets, 12 on 64-bit ones.
template <class Block>
struct ObjectFront {
  const void* table;
  std::int32_t referenceCount;
  Block block;
};
constexpr std::size_t kBlockOffset = sizeof(void*) == 4 ? 8 : 12;
static_assert(offsetof(ObjectFront<BackgroundParameters>, block) == kBlockOffset);
static_assert(offsetof(ObjectFront<JointParameters>, block) == kBlockOffset);

#if NORV_WIN32_X86
// Entry points and host callbacks use the standard component convention (__stdcall), which makes
// their types differ from the same signatures in the C convention.
static_assert(
    !std::is_same_v<DllGetClassObjectFunction, Status (*)(const Guid*, const Guid*, void**)>);
static_assert(!std::is_same_v<DllInitNorvComFunction, Status (*)(IHostServices*)>);
static_assert(!std::is_same_v<PatchCallback, void (*)(const PatchPoints*, PatchUserValue)>);
#endif

}  // namespace
}  // namespace norv
