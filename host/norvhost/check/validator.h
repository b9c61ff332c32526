// `norvhost check`: plays a whole host conversation with one server library and, when it
// recognises the class, that class's own checks against its reference answers.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <norv/abi.h>

#include "host/norvhost/check/check_report.h"
#include "host/norvhost/check/check_units.h"
#include "host/norvhost/check/host_memory.h"
#include "host/norvhost/check/class_identity.h"
#include "host/norvhost/check/stress_checks.h"
#include "host/norvhost/check/thread_checks.h"
#include "host/recording_host.h"
#include "host/loaded_library.h"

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

// What the stages of one conversation with a library share.
struct Conversation {
  explicit Conversation(CheckReport& checks) : report(checks) {}
  Conversation(const Conversation&) = delete;
  Conversation& operator=(const Conversation&) = delete;
  // Names the stage about to run. The one place the stage is set: a crash or a time-out inside
  // the library is reported as having happened during the last stage named.
  void Stage(const std::string& name);

  std::string stage;  // the last stage named
  CheckReport& report;
  std::unique_ptr<devhost::LoadedLibrary> library;
  ClassDescription description;
  devhost::RecordingHost host;
  void* factory = nullptr;        // the first factory, one reference held
  void* object = nullptr;         // made for IUnknown, one reference held
  void* primaryObject = nullptr;  // made for the primary interface, one reference held
  std::int16_t classCode = 0;
  std::size_t rebindingReports = 0;  // reports the library may send while rebinding
  MemoryLimits limits;               // the caps of every host the conversation binds
  CheckSelection selection;          // the units played
};

// The checks a server description makes possible on the class's own slots: each declared slot is
// in the table, answers a failure and writes nothing for a null `in` or `out`, and writes only
// within its buffers. Defined in described_checks.cpp.
void CheckDescribedSlots(Conversation& conversation);

// Parses "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" (braces optional); nullopt when malformed.
std::optional<Guid> ParseGuid(const std::string& text);

}  // namespace norv::tool
