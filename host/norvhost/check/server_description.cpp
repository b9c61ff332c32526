/*
 * Turns the JSON text beside a server library into a checked ServerDescription, or throws
 * ToolError naming the place that is wrong. DescriptionBeside finds the file,
 * LoadServerDescription reads it, and ParseServerDescription walks the document, handing list
 * entries to Slot, which hands on to Argument and Result. The helpers pass along a `where` path
 * built by At, so that a message can point at the exact value. Keys has to run on an object before
 * its members are indexed, because operator[] on a constant JSON object requires the key to be
 * there.
 */
#include "host/norvhost/check/server_description.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <limits>
#include <set>
#include <sstream>

#include <nlohmann/json.hpp>

#include "host/norvhost/common/tool_error.h"
#include "host/norvhost/check/validator.h"

namespace norv::tool {

namespace {

using Json = nlohmann::json;

// Where in the document a value is, for messages: "slots[2].arguments[0]".
std::string At(const std::string& where, const std::string& key) {
  // An empty `where` is the top level, so a key there is named without a leading dot: "class", not
  // ".class".
  return where.empty() ? key : where + "." + key;
}
std::string At(const std::string& where, std::size_t index) {
  return where + "[" + std::to_string(index) + "]";
}

// Being noreturn, it can end a function that returns a value, as in Result, without a return
// statement after it.
[[noreturn]] void Wrong(const std::string& where, const std::string& expected) {
  throw ToolError((where.empty() ? std::string("the document") : where) + ": expected " + expected);
}

// An object holding exactly the keys `required` and some of `optional`.
void Keys(const Json& value, const std::string& where, std::initializer_list<const char*> required,
          std::initializer_list<const char*> optional = {}) {
  if (!value.is_object()) Wrong(where, "an object");
  // Missing keys are looked for before unknown ones, so a misspelt required key, "nmae" for
  // "name", is reported as "name" missing.
  for (const char* key : required) {
    if (!value.contains(key)) Wrong(At(where, key), "a value (the key is missing)");
  }
  for (const auto& [key, item] : value.items()) {
    bool known = false;
    for (const auto& list : {required, optional}) {
      for (const char* name : list) known = known || key == name;
    }
    if (!known) throw ToolError(At(where, key) + ": unknown key");
  }
}

std::string Text(const Json& value, const std::string& where) {
  if (!value.is_string() || value.get<std::string>().empty()) Wrong(where, "a non-empty string");
  return value.get<std::string>();
}

std::int64_t Whole(const Json& value, const std::string& where, std::int64_t low,
                   std::int64_t high) {
  // The type is tested first because get throws the JSON library's own exception on a string or an
  // object, not a ToolError. A number written 3.0 is parsed as floating point and is refused here.
  if (!value.is_number_integer() || value.get<std::int64_t>() < low ||
      value.get<std::int64_t>() > high) {
    Wrong(where, "a whole number from " + std::to_string(low) + " to " + std::to_string(high));
  }
  return value.get<std::int64_t>();
}

Guid Identifier(const Json& value, const std::string& where) {
  // ParseGuid is reached for strings alone; a value of another type takes the same path as a
  // malformed identifier and gets the same message.
  const std::optional<Guid> guid =
      value.is_string() ? ParseGuid(value.get<std::string>()) : std::nullopt;
  if (!guid) Wrong(where, "an identifier {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}");
  return *guid;
}

// "value", "in", "out", "callback", "user", or an object with one of those keys and its number,
// and for "in" and "out" optionally "nullAllowed".
SlotArgument Argument(const Json& value, const std::string& where) {
  static const std::pair<const char*, SlotArgument::Kind> kKinds[] = {
      {"value", SlotArgument::Kind::kValue},
      {"in", SlotArgument::Kind::kIn},
      {"out", SlotArgument::Kind::kOut},
      {"callback", SlotArgument::Kind::kCallback},
      {"user", SlotArgument::Kind::kUser}};
  const std::string kinds = "\"value\", \"in\", \"out\", \"callback\" or \"user\"";
  SlotArgument argument;
  argument.size = 0;
  std::string kind;
  if (value.is_string()) {
    kind = value.get<std::string>();
  } else if (value.is_object()) {
    // Takes the last key other than "nullAllowed" as the kind, without judging it yet. With both
    // "in" and "out" present the kind becomes "out", since keys are iterated in sorted order, and
    // Keys then rejects "in" as unknown.
    for (const auto& [key, item] : value.items()) {
      if (key != "nullAllowed") kind = key;
    }
    // Reached for {} and for an object holding nothing but "nullAllowed".
    if (kind.empty()) Wrong(where, "one of the keys " + kinds);
    Keys(value, where, {kind.c_str()}, {"nullAllowed"});
  } else {
    Wrong(where, kinds + ", or an object with one of those keys");
  }
  bool found = false;
  for (const auto& [name, k] : kKinds) {
    if (kind == name) {
      argument.kind = k;
      found = true;
    }
  }
  // An unknown word passes the Keys call above, which was given that very word as its required
  // key, so it has to be caught here.
  if (!found) Wrong(where, kinds + ", not \"" + kind + "\"");
  const bool pointer =
      argument.kind == SlotArgument::Kind::kIn || argument.kind == SlotArgument::Kind::kOut;
  // The sizes for the short string form: 2 words for a callback, kDefaultBufferSize bytes for a
  // buffer, 0 for the rest. An object's number replaces them below.
  if (argument.kind == SlotArgument::Kind::kCallback) argument.size = 2;
  if (pointer) argument.size = kDefaultBufferSize;
  if (value.is_object()) {
    const std::string inner = At(where, kind);
    switch (argument.kind) {
      case SlotArgument::Kind::kValue:
        // The range spans signed and unsigned 32-bit numbers because the slot receives a bare
        // word: -1 and 4294967295 both become 0xFFFFFFFF.
        argument.size = static_cast<std::uint32_t>(
            Whole(value[kind], inner, std::numeric_limits<std::int32_t>::min(),
                  std::numeric_limits<std::uint32_t>::max()));
        break;
      case SlotArgument::Kind::kIn:
      case SlotArgument::Kind::kOut:
        argument.size = static_cast<std::uint32_t>(Whole(value[kind], inner, 1, kLargestBuffer));
        break;
      case SlotArgument::Kind::kCallback:
        argument.size =
            static_cast<std::uint32_t>(Whole(value[kind], inner, 0, kMostCallbackWords));
        break;
      case SlotArgument::Kind::kUser:
        // "user" is accepted as a plain string only; the object form ends here whatever its number
        // is.
        Wrong(where, "\"user\" (it takes no number)");
    }
    if (value.contains("nullAllowed")) {
      // The key's presence is what counts: {"value": 1, "nullAllowed": false} is an error too.
      if (!pointer) throw ToolError(At(where, "nullAllowed") + ": only for \"in\" and \"out\"");
      if (!value["nullAllowed"].is_boolean()) Wrong(At(where, "nullAllowed"), "true or false");
      argument.nullAllowed = value["nullAllowed"].get<bool>();
    }
  }
  return argument;
}

SlotResult Result(const Json& value, const std::string& where) {
  SlotResult result;
  // Comparing with a string is false for a JSON value of another type, so no type test is needed.
  // The default SlotResult already means a status.
  if (value == "status") return result;
  if (value == "nothing") {
    result.kind = SlotResult::Kind::kNothing;
    return result;
  }
  if (value.is_object() && value.size() == 1 && value.contains("value")) {
    const std::int64_t bytes = Whole(value["value"], At(where, "value"), 1, 4);
    // Whole accepts 1 to 4, which leaves 3 as the one size to turn away.
    if (bytes == 3) Wrong(At(where, "value"), "1, 2 or 4 bytes");
    result.kind = SlotResult::Kind::kValue;
    result.bytes = static_cast<std::uint32_t>(bytes);
    return result;
  }
  Wrong(where, "\"status\", \"nothing\" or {\"value\": BYTES}");
}

SlotDescription Slot(const Json& value, const std::string& where) {
  Keys(value, where, {"slot", "name", "arguments"}, {"returns", "reads"});
  SlotDescription slot;
  // Numbering starts at 10 because slots 0 to 9 are the ones all components share.
  slot.slot = static_cast<std::uint32_t>(Whole(value["slot"], At(where, "slot"), 10, 1023));
  slot.name = Text(value["name"], At(where, "name"));
  const Json& arguments = value["arguments"];
  const std::string list = At(where, "arguments");
  if (!arguments.is_array() || arguments.size() > kMostSlotArguments) {
    Wrong(list, "a list of at most " + std::to_string(kMostSlotArguments) + " arguments");
  }
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    slot.arguments.push_back(Argument(arguments[i], At(list, i)));
  }
  // Without "returns" the slot keeps the default, a status; without "reads" it counts as one that
  // may change the object.
  if (value.contains("returns")) slot.result = Result(value["returns"], At(where, "returns"));
  if (value.contains("reads")) {
    if (!value["reads"].is_boolean()) Wrong(At(where, "reads"), "true or false");
    slot.reads = value["reads"].get<bool>();
  }
  return slot;
}

}  // namespace

ServerDescription ParseServerDescription(const std::string& text) {
  // The false turns parse exceptions off: bad text gives a discarded value, which the next line
  // turns into a ToolError.
  const Json document = Json::parse(text, nullptr, false);
  if (document.is_discarded()) throw ToolError("not JSON");
  Keys(document, "", {"class", "interface", "parameterBlock", "slots"}, {"$schema"});
  ServerDescription description;
  const Json& classPart = document["class"];
  Keys(classPart, "class", {"name", "id", "code"});
  description.className = Text(classPart["name"], "class.name");
  description.classId = Identifier(classPart["id"], "class.id");
  description.classCode =
      static_cast<std::int16_t>(Whole(classPart["code"], "class.code", -32768, 32767));
  const Json& interfacePart = document["interface"];
  Keys(interfacePart, "interface", {"name", "id"});
  description.interfaceName = Text(interfacePart["name"], "interface.name");
  description.interfaceId = Identifier(interfacePart["id"], "interface.id");
  Keys(document["parameterBlock"], "parameterBlock", {"size"});
  description.parameterBlockSize = static_cast<std::size_t>(
      Whole(document["parameterBlock"]["size"], "parameterBlock.size", 0, kLargestBuffer));
  const Json& slots = document["slots"];
  if (!slots.is_array()) Wrong("slots", "a list");
  std::set<std::uint32_t> seen;
  for (std::size_t i = 0; i < slots.size(); ++i) {
    SlotDescription slot = Slot(slots[i], At("slots", i));
    // insert reports false for a number already present, so the second entry of a pair is the one
    // named in the message.
    if (!seen.insert(slot.slot).second) {
      throw ToolError(At(At("slots", i), "slot") + ": slot " + std::to_string(slot.slot) +
                      " described twice");
    }
    description.slots.push_back(std::move(slot));
  }
  // The file may list slots in any order, while ServerDescription promises slot order. Numbers are
  // unique by now, so the order is fully determined.
  std::sort(description.slots.begin(), description.slots.end(),
            [](const SlotDescription& a, const SlotDescription& b) { return a.slot < b.slot; });
  return description;
}

ServerDescription LoadServerDescription(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw ToolError(path + ": cannot read the server description");
  std::ostringstream text;
  // An empty file leaves the text empty, which ends as the path followed by ": not JSON".
  text << in.rdbuf();
  try {
    return ParseServerDescription(text.str());
  } catch (const ToolError& error) {
    // Thrown anew to put the path in front: "mix.norv.json: slots[0].slot: expected ...".
    throw ToolError(path + ": " + error.what());
  }
}

std::optional<std::string> DescriptionBeside(const std::string& libraryPath) {
  namespace fs = std::filesystem;
  fs::path beside = fs::path(libraryPath);
  // Replaces the last extension alone: "folder/mix.dll" gives "folder/mix.norv.json", but
  // "mix.so.1" gives "mix.so.norv.json".
  beside.replace_extension(".norv.json");
  std::error_code error;
  // With the error code argument a path that cannot be examined counts as having no description,
  // instead of throwing.
  if (!fs::is_regular_file(beside, error)) return std::nullopt;
  return beside.string();
}

}  // namespace norv::tool
