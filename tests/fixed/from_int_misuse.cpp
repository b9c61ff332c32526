// Compiled by ctest, never built: Fixed::FromInt with an int that is not a constant, or with a
// constant out of range, must not compile; case 0, the correct uses, must.
#include <cstdint>

#include <norv/fixed/fixed.h>

namespace norv {

#if FROM_INT_CASE == 0
constexpr Fixed kConstant = Fixed::FromInt(-32768);
static_assert(kConstant.Raw() == INT32_MIN && Fixed::FromInt(32767u).Raw() == 0x7FFF0000);
Fixed FromShort(std::int16_t n) { return Fixed::FromInt(n); }
#elif FROM_INT_CASE == 1
Fixed FromVariable(int n) { return Fixed::FromInt(n); }
#elif FROM_INT_CASE == 2
constexpr Fixed kTooLarge = Fixed::FromInt(32768);
#endif

}  // namespace norv
