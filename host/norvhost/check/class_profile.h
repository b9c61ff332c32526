// What `norvhost check` knows of one component class it recognises, gathered in one record: the
// class's identifiers and class code, its own checks against its reference answers, its operations
// for the random stress, its reading operations for the thread checks and, on 32-bit x86, its own
// slots for the stack balance. Each recognised class has a file of its own in classes/ defining its
// profile; classes/class_profiles.cpp lists them. The rest of the validator reaches a class only
// through its profile, and each part of a profile is handed only what it uses.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include <norv/abi.h>

#include "host/norvhost/check/check_report.h"
#include "host/recording_host.h"
#include "host/shipped_classes.h"

namespace norv::tool {

// What a class's own checks are given: the factory of the conversation (objects they make are
// released again), where results go, the host the library is bound to (for the reports it got),
// and the naming of each stage, so that a crash is reported as happening in it.
struct ClassCheckContext {
  void* factory;
  CheckReport& report;
  const devhost::RecordingHost& host;
  std::function<void(const std::string& stage)> stage;
};

// What a class's random operation may use inside one stress conversation: its generator, and how
// an answer or a problem is noted (each noted answer counts as a call).
class StressCalls {
 public:
  virtual ~StressCalls() = default;
  // 0 to n - 1 (n > 0).
  virtual std::uint32_t Below(std::uint32_t n) = 0;
  // A raw word on an edge of the documented ranges or a fully random one, as often each.
  virtual std::uint32_t EdgeOrRandomWord() = 0;
  // Counts a call, and notes a problem when `status` is not a documented answer.
  virtual void Answered(const char* what, Status status) = 0;
  // Notes a problem (the first one of a conversation is kept).
  virtual void Note(const std::string& what) = 0;
};

// The stack-balance checks' recorder (stack_balance.h); only there on 32-bit x86.
class StackBalance;

struct ClassProfile {
  const devhost::ServerClass& server;  // name, identifiers, class code, parameter block size
  // The class's own checks, on objects from the context's factory.
  void (*checkBehaviour)(const ClassCheckContext& context);
  // One random call (or a few) of the class's own operations on `object`.
  void (*randomOperation)(void* object, StressCalls& calls);
  // Appends the answers of the class's reading operations on `object`, for inputs fixed here, as
  // raw words: the same object must answer the same words on any thread.
  void (*readingAnswers)(void* object, std::vector<std::uint32_t>& words);
  // Calls each of the class's own slots on `object` from the stack probe; null where there is no
  // probe (any build but 32-bit x86).
  void (*probeSlots)(StackBalance& balance, void* object);
};

// Every recognised class's profile, in the order the validator tries them.
std::span<const ClassProfile* const> ClassProfiles();

}  // namespace norv::tool
