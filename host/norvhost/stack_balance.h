// `norvhost check` on 32-bit x86: the stack-balance checks. Every entry point and every slot of the
// class factory and of the object is called from the stack probe (host/stack_probe.h) with the
// argument words its declaration gives it, and must take exactly those bytes off the stack under
// __stdcall (none under the C convention of 32-bit Linux) and keep the callee-saved registers.
// Absent from builds for other processors.
#pragma once

#include "host/norvhost/check_report.h"
#include "host/norvhost/validator.h"
#include "host/server_library.h"
#include "host/stack_probe.h"

namespace norv::tool {

#if NORV_HAVE_STACK_PROBE
// Adds one check per entry point and slot, named "stack balance: ...". The class is the first of
// `candidates` the library serves. Its own slots are those its server description declares, or,
// without one, those of a class the tool knows; for another class, slots 0 to 9 only. Answers false
// when a call came back unbalanced: the caller must then make no ordinary call into the library, as
// each would leave its own stack pointer off.
bool CheckStackBalance(const devhost::ServerLibrary& library,
                       const std::vector<ClassDescription>& candidates, CheckReport& report);
#endif

}  // namespace norv::tool
