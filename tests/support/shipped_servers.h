// The shipped classes, each with the library this build made for it: the table the tests that load
// the three servers walk. A test that needs more of a server (its own slots, its reference answers)
// extends an entry rather than writing the class or its path again.
#pragma once

#include <ostream>

#include "host/shipped_classes.h"
#include "server_files.h"

namespace norv::test {

struct ShippedServer : devhost::ServerClass {
  const char* path;
};

// The library file of one shipped class, as this build placed it.
constexpr ShippedServer Shipped(const devhost::ServerClass& shipped) {
  return {shipped, build::ServerPath(shipped.name)};
}

inline constexpr ShippedServer kShippedSkyfill = Shipped(devhost::kGradientBackground);
inline constexpr ShippedServer kShippedHinge = Shipped(devhost::kJointLink);
inline constexpr ShippedServer kShippedKettle = Shipped(devhost::kTeapotModel);
inline constexpr ShippedServer kShippedServers[] = {kShippedSkyfill, kShippedHinge,
                                                    kShippedKettle};

inline void PrintTo(const ShippedServer& server, std::ostream* out) { *out << server.name; }

}  // namespace norv::test
