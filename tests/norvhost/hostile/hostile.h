// A hostile copy of the validator's test server: one act of the kind a validator must survive, at
// one point of the conversation, both set by the build (HOSTILE_AT, HOSTILE_DOES). So that the
// validator recognises it beside the real servers without being told its class, the copy serves
// the GradientBackground identifiers (its answers are not that class's, and fail its checks).
#pragma once

#include <cstdio>
#include <cstdlib>

#include <norv/skyfill.h>

// Points of the conversation.
#define HOSTILE_ENTRY 1   // DllGetClassObject for the server's class, once bound to a host
#define HOSTILE_CREATE 2  // CreateInstance for the primary interface
#define HOSTILE_BIND 3    // DllInitNorvCom with a host

// Acts.
#define HOSTILE_CRASH 1   // a write through a null pointer
#define HOSTILE_LOOP 2    // an endless loop
#define HOSTILE_EXIT 3    // exit(0) from inside the call
#define HOSTILE_PRINT 4   // text on standard output and standard error, then the ordinary answer
#define HOSTILE_REFUSE 5  // the call answers E_NOINTERFACE (CreateInstance) with nothing

namespace norv::hostile {

inline constexpr const Guid& kClassId = CLSID_GradientBackground;
inline constexpr const Guid& kPrimaryIid = IID_IGradientBackground;
inline constexpr std::int16_t kClassCode = kGradientBackgroundClassCode;

// Does the build's act when `point` is the build's point; true when the call must be refused.
inline bool Act(int point) {
  if (point != HOSTILE_AT) return false;
  switch (HOSTILE_DOES) {
    case HOSTILE_CRASH: {
      // Through a variable, so that the compiler cannot turn the fault into a trap of its own.
      volatile int* volatile nowhere = nullptr;
      *nowhere = 1;
      return true;
    }
    case HOSTILE_LOOP:
      for (volatile int spin = 0;;) {
        spin = spin + 1;
      }
    case HOSTILE_EXIT:
      std::exit(0);
    case HOSTILE_PRINT:
      std::printf("{\"hostile\": \"a server's own output\"\n");
      std::fflush(stdout);
      std::fprintf(stderr, "hostile: on standard error\n");
      return false;
    default:
      return true;
  }
}

}  // namespace norv::hostile
