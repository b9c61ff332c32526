// What a check's child sends its parent on the message channel: one JSON object a line, each with
// one key naming what it is. The child encodes and the parent decodes with these two functions
// only, so that the keys are written in one place.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "host/norvhost/check/check_report.h"

namespace norv::tool {

struct ChannelMessage {
  enum class Kind {
    kStage,  // a stage begins; `text` names it
    kClass,  // the library's class is recognised; `text` names it
    kCheck,  // a check was recorded: `check`
    kError,  // the library could not be loaded; `text` says why
    kEnd,    // the checks are over, `count` of them sent: the child's last message
  };
  Kind kind = Kind::kEnd;
  std::string text;
  CheckResult check = {};
  std::uint64_t count = 0;
};

// The message as one line, with its newline. Bytes that are not UTF-8 become U+FFFD.
std::string EncodeMessage(const ChannelMessage& message);

// One line without its newline; nothing when it is not a message.
std::optional<ChannelMessage> DecodeMessage(std::string_view line);

}  // namespace norv::tool
