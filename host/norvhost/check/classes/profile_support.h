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
#include "host/interface_calls.h"

namespace norv::tool::profile {

// A fresh object of the class, asked for its primary interface; released when it goes away.
class Object {
 public:
  Object(void* factory, const Guid& primary) {
    if (devhost::slots::CreateInstance(factory, nullptr, primary, &pointer_) != NORV_S_OK)
      pointer_ = nullptr;
  }
  explicit Object(void* adopted) : pointer_(adopted) {}
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;
  ~Object() {
    if (pointer_ != nullptr) devhost::slots::Release(pointer_);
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

inline std::string Raw(std::int32_t value) { return std::to_string(value); }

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
