// `norvhost check`: plays a whole host conversation with one server library and, when it
// recognises the class, that class's own checks against its reference answers.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <norv/abi.h>

#include "host/loaded_library.h"
#include "host/norvhost/check/check_report.h"
#include "host/norvhost/check/check_units.h"
#include "host/norvhost/check/class_identity.h"
#include "host/norvhost/check/host_memory.h"
#include "host/norvhost/check/stress_checks.h"
#include "host/norvhost/check/thread_checks.h"
#include "host/recording_host.h"

namespace norv::tool {

// Everything `norvhost check` is told for one library.
struct ValidatorOptions {
  StatedClass stated;                  // a class the tool does not recognise, as the user states it
  std::string description;             // the server description's file; empty: none
  MemoryLimits memory;                 // caps on what the server may ask of the host
  int threads = kDefaultCheckThreads;  // 0: no thread checks
  int stress = kDefaultStress;         // random conversations; 0: none
  std::uint64_t seed = 0;              // of the random conversations
  std::vector<std::string> only, skip;  // patterns choosing the units played (check_units.h)
  friend bool operator==(const ValidatorOptions&, const ValidatorOptions&) = default;
};

// Runs every check on the library at `path`, telling `listener` (when given) of each stage and
// result as it happens. Throws ToolError when the file is missing or is not a loadable server
// library.
CheckReport ValidateLibrary(const std::string& path, const ValidatorOptions& options,
                            ReportListener* listener = nullptr);

}  // namespace norv::tool
