// <windows.h> for the host side's platform code, without the parts it never uses and without the
// min and max macros that would break the standard library. Only the .cpp files that call the
// platform include it, so no header of ours spreads its many macros.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
