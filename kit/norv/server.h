// The server kit in one header: everything a server library's source file needs.
//
//   the frame     norv/frame/component_model.h   Component<Itself, Interface, Block>,
//                                                NoParameterBlock, NORV_SERVER_CLASS
//                 norv/frame/server_entry.h      the counters, the class registration
//   the toolkit   norv/fixed/fixed.h ...         Fixed, FixedMul, Wide, WideProduct, real
//                                                conversions and functions, the shared constants
//   the geometry  norv/geometry/vec.h ...        Vec2, Vec3, plane curves, segment crossing
//   the host link norv/host_link/host_link.h     the bound host, host memory, reports
//   the SDK       norv/component.h ...           the binary interface the host sees
//
// Compile with the settings the norv::server CMake target or norv-server.pc carries (C++20,
// -ffp-contract=off, SSE2 arithmetic on 32-bit x86, no exceptions or run-time type information)
// and link the kit's static libraries; docs/writing-a-server.md says why each one matters.
//
// The toolkit's surface. The toolkit (fixed/, geometry/) offers every operation a server author
// may need, not only those norv's own three servers call: the rest are kept on purpose and tested
// as closely as the ones in use, not dead code. Some operations come in more than one spelling:
// by value and through pointers, as a member of Fixed and as a free function, with the arguments
// in the other order, or under a second name. Each header gathers those under one heading,
// "Other spellings", after the operations they spell, and each gives the same bits as the
// operation it spells.
#pragma once

#include <norv/abi.h>
#include <norv/component.h>
#include <norv/host_services.h>

#include <norv/host_link/host_link.h>

#include <norv/fixed/constants.h>
#include <norv/fixed/fixed.h>
#include <norv/fixed/real.h>
#include <norv/fixed/wide.h>

#include <norv/geometry/crossing.h>
#include <norv/geometry/curve.h>
#include <norv/geometry/vec.h>

#include <norv/frame/component_model.h>
#include <norv/frame/server_entry.h>
