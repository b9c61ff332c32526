/*
 * Turns a ChannelMessage into one line of JSON and back. Both directions share the kKeys table and
 * the constants for a check's fields: EncodeMessage looks the key up by kind, while DecodeMessage
 * tries the keys in table order and lets the first one present decide the kind. The kind then
 * settles whether a text, a count or a check's fields are read, and a line that does not fit
 * yields nothing instead of an exception.
 */
#include "host/norvhost/check/channel_message.h"

#include <nlohmann/json.hpp>

namespace norv::tool {

namespace {

using Json = nlohmann::json;
using Kind = ChannelMessage::Kind;

// The key that names each kind of message.
constexpr struct {
  Kind kind;
  const char* key;
} kKeys[] = {{Kind::kStage, "stage"},
             {Kind::kClass, "class"},
             {Kind::kCheck, "check"},
             {Kind::kError, "error"},
             {Kind::kEnd, "end"}};

// A check's other keys.
constexpr const char* kPassed = "passed";
constexpr const char* kExpected = "expected";
constexpr const char* kGot = "got";
constexpr const char* kSkipped = "skipped";

const char* KeyOf(Kind kind) {
  for (const auto& entry : kKeys) {
    if (entry.kind == kind) return entry.key;
  }
  return "end";
}

}  // namespace

std::string EncodeMessage(const ChannelMessage& message) {
  Json line = Json::object();
  const char* key = KeyOf(message.kind);
  switch (message.kind) {
    case Kind::kCheck:
      line = {{key, message.check.name},
              {kPassed, message.check.passed},
              {kExpected, message.check.expected},
              {kGot, message.check.got},
              {kSkipped, message.check.skipped}};
      break;
    case Kind::kEnd:
      line[key] = message.count;
      break;
    default:
      line[key] = message.text;
  }
  // Indent -1 keeps the object on one line and a newline inside a string is escaped, so the
  // appended one is the sole line break. The replace handler is needed because the default one
  // throws on bad UTF-8.
  return line.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
}

std::optional<ChannelMessage> DecodeMessage(std::string_view line) {
  // With exceptions off, malformed text gives a discarded value, which is not an object.
  const Json json = Json::parse(line, nullptr, false);
  if (!json.is_object()) return std::nullopt;
  const auto text = [&](const char* key) -> std::optional<std::string> {
    const auto found = json.find(key);
    if (found == json.end() || !found->is_string()) return std::nullopt;
    return found->get<std::string>();
  };
  for (const auto& entry : kKeys) {
    if (!json.contains(entry.key)) continue;
    ChannelMessage message;
    message.kind = entry.kind;
    if (entry.kind == Kind::kEnd) {
      // Refuses -1, 2.0 and "3"; {"end":12} gives count 12.
      if (!json[entry.key].is_number_unsigned()) return std::nullopt;
      message.count = json[entry.key].get<std::uint64_t>();
      return message;
    }
    const std::optional<std::string> value = text(entry.key);
    if (!value) return std::nullopt;
    if (entry.kind != Kind::kCheck) {
      message.text = *value;
      return message;
    }
    // A missing or non-boolean value counts as false, so {"check":"a"} decodes as a failed,
    // unskipped check with empty texts.
    const auto flag = [&](const char* key) {
      const auto found = json.find(key);
      return found != json.end() && *found == true;
    };
    message.check = {*value, flag(kPassed), text(kExpected).value_or(""), text(kGot).value_or(""),
                     flag(kSkipped)};
    return message;
  }
  return std::nullopt;
}

}  // namespace norv::tool
