// The three server libraries as the hardening tests drive them: where each is built, its
// identifiers, and two uses of its own slots — an ordinary round of calls that allocates nothing,
// and one documented reference answer that only comes out right when the library's constants and
// tables are in place.
#pragma once

#include <ostream>
#include <string>

#include <norv/component.h>

#include "host/interface_calls.h"
#include "tests/support/shipped_servers.h"

namespace norv::hardening {

// A shipped class with its library, and what these tests call on it.
struct Server : test::ShippedServer {
  // Calls every own slot of `object` once or more with ordinary arguments; reports a wrong answer
  // through gtest.
  void (*useOwnSlots)(void* object);
  // True when `object`, fresh from CreateInstance, gives the documented answer of one own slot.
  bool (*referenceAnswer)(void* object);
};

extern const Server kSkyfill;
extern const Server kHinge;
extern const Server kKettle;
inline const Server* const kServers[] = {&kSkyfill, &kHinge, &kKettle};

// gtest names and messages.
inline void PrintTo(const Server* server, std::ostream* out) { *out << server->name; }
inline std::string ServerName(const Server* server) { return server->name; }

}  // namespace norv::hardening
