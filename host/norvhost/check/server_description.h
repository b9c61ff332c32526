// A server description: what the binary of a server library cannot tell a validator about its
// class (identifiers, class code, parameter block, each own slot's arguments), read from the small
// JSON file `NAME.norv.json` beside `NAME.so` / `NAME.dll`. The format is documented in
// docs/server-description.md and docs/server-description.schema.json.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <norv/abi.h>

namespace norv::tool {

// One argument of an own slot, as the host passes it: one word each.
struct SlotArgument {
  enum class Kind {
    kValue,     // a 32-bit integer or 16.16 number
    kIn,        // the address of `size` bytes the slot reads
    kOut,       // the address of `size` bytes the slot writes
    kCallback,  // a host function the slot may call with `size` words
    kUser,      // the value passed back to the callback
  };
  Kind kind = Kind::kValue;
  // kIn, kOut: bytes (kDefaultBufferSize when the description gives none); kCallback: words the
  // host function takes; kValue: the word passed in the fixed calls (null checks, threads).
  std::uint32_t size = 0;
  bool nullAllowed = false;  // kIn, kOut: null is a documented argument, not a failure
};

// What an own slot answers.
struct SlotResult {
  enum class Kind { kStatus, kValue, kNothing };
  Kind kind = Kind::kStatus;
  std::uint32_t bytes = 4;  // kValue: 1, 2 or 4
};

struct SlotDescription {
  std::uint32_t slot = 0;  // 10 and up
  std::string name;
  std::vector<SlotArgument> arguments;
  SlotResult result;
  bool reads = false;  // only reads the object: callable on a shared object from any thread
};

struct ServerDescription {
  std::string className;
  Guid classId{};
  std::int16_t classCode = 0;
  std::string interfaceName;
  Guid interfaceId{};
  std::size_t parameterBlockSize = 0;
  std::vector<SlotDescription> slots;  // in slot order
};

// Bytes the validator passes for an `in` or `out` argument that gives no size.
inline constexpr std::uint32_t kDefaultBufferSize = 256;
// The most arguments an own slot may take, and the largest buffer a description may ask for.
inline constexpr std::size_t kMostSlotArguments = 8;
inline constexpr std::uint32_t kLargestBuffer = 65536;
inline constexpr std::uint32_t kMostCallbackWords = 4;

// Reads a description from JSON text; throws ToolError naming what is wrong
// ("slots[0].arguments[1]: expected ..."). Unknown keys are errors, so that a misspelt key never
// goes unnoticed.
ServerDescription ParseServerDescription(const std::string& text);

// Reads the file at `path`; throws ToolError beginning with the path.
ServerDescription LoadServerDescription(const std::string& path);

// `NAME.norv.json` beside the library `folder/NAME.EXT`, when that file exists.
std::optional<std::string> DescriptionBeside(const std::string& libraryPath);

}  // namespace norv::tool
