// `norvhost check`: plays a whole host conversation with one server library and, when it
// recognises the class, that class's own checks against its reference answers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <norv/abi.h>

#include "host/norvhost/check_report.h"
#include "host/norvhost/class_references.h"
#include "host/norvhost/host_memory.h"
#include "host/norvhost/thread_checks.h"
#include "host/recording_host.h"

namespace norv::tool {

// What the user states about a class the validator does not recognise.
struct ValidatorOptions {
  std::optional<Guid> classId;
  std::optional<Guid> primaryIid;
  std::optional<std::int16_t> classCode;
  MemoryLimits memory;                 // caps on what the server may ask of the host
  int threads = kDefaultCheckThreads;  // 0: no thread checks
  int stress = 0;                      // random conversations; 0: none
  std::uint64_t seed = 0;              // of the random conversations
};

// Runs every check on the library at `path`. Throws ToolError when the file is missing or is not
// a loadable server library.
CheckReport ValidateLibrary(const std::string& path, const ValidatorOptions& options);

// The class's own checks on objects from `factory` (a bound factory of the library). Every object
// they create is released again. Defined in class_checks.cpp.
void CheckClassBehaviour(const ClassDescription& description, void* factory,
                         devhost::RecordingHost& host, CheckReport& report);

// Parses "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" (braces optional); nullopt when malformed.
std::optional<Guid> ParseGuid(const std::string& text);

}  // namespace norv::tool
