// What the class profiles in this folder share: objects made for their checks, the texts of raw
// values, and reading answers kept as raw words.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <norv/component.h>

#include "host/norvhost/check/check_report.h"
#include "host/norvhost/check/class_profile.h"
#include "host/interface_calls.h"

namespace norv::tool::profile {

// A fresh object of the class, asked for its primary interface; released when it goes away.
class Object {
 public:
  Object() = default;
  Object(void* factory, const Guid& primary) { Make(factory, primary); }
  explicit Object(void* adopted) : pointer_(adopted) {}
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;
  ~Object() {
    if (pointer_ != nullptr) devhost::slots::Release(pointer_);
  }
  // An object of the class from `factory` (null when it refuses one); the one held before goes.
  void Make(void* factory, const Guid& primary) {
    if (pointer_ != nullptr) devhost::slots::Release(pointer_);
    if (devhost::slots::CreateInstance(factory, nullptr, primary, &pointer_) != NORV_S_OK)
      pointer_ = nullptr;
  }
  void* get() const { return pointer_; }
  template <class Block>
  Block* block() const {
    return static_cast<Block*>(devhost::slots::GetParameterBlock(pointer_));
  }

 private:
  void* pointer_ = nullptr;
};

// A fresh object for the class's checks: a failed check when the factory refuses it.
inline bool Made(const Object& object, const std::string& purpose, CheckReport& report) {
  return report.Require("an object for " + purpose, object.get() != nullptr,
                        "CreateInstance of the primary interface", "no object");
}

// The start of most of a class's own checks: names `stage`, then makes `object` for `purpose`
// (after the stage is named, so that a crash while making it is reported in that stage). False,
// with a failed check, when the factory refuses it.
inline bool BeginWithObject(const ClassCheckContext& c, const std::string& stage,
                            const Guid& primary, const std::string& purpose, Object& object) {
  c.stage(stage);
  object.Make(c.factory, primary);
  return Made(object, purpose, c.report);
}

// The object's parameter block; null, with the failed check `check`, when it has none.
template <class Block>
Block* RequireBlock(const Object& object, const std::string& check, CheckReport& report) {
  Block* block = object.block<Block>();
  if (block == nullptr) report.Fail(check, "a parameter block", "null");
  return block;
}

// An object of its own for one reference case, and its parameter block: null when the factory
// refuses the object (a failed check) or the object has no block.
template <class Block>
Block* CaseBlock(const ClassCheckContext& c, const Guid& primary, const std::string& name,
                 Object& object) {
  object.Make(c.factory, primary);
  if (!Made(object, name, c.report)) return nullptr;
  return object.block<Block>();
}

// A signed raw value in decimal, as the reference tables write it.
inline std::string Decimal(std::int32_t value) { return std::to_string(value); }

inline std::string Triple(std::int32_t a, std::int32_t b, std::int32_t c) {
  char text[48];
  std::snprintf(text, sizeof text, "(%d, %d, %d)", a, b, c);
  return text;
}

// Appends a reading operation's status and the record it filled, as raw words.
template <class Record>
void AppendAnswer(std::vector<std::uint32_t>& words, Status status, const Record& record) {
  static_assert(sizeof(Record) % 4 == 0);
  words.push_back(static_cast<std::uint32_t>(status));
  const std::size_t at = words.size();
  words.resize(at + sizeof(Record) / 4);
  std::memcpy(&words[at], &record, sizeof(Record));
}

}  // namespace norv::tool::profile
