// Calling a class's own slots (10 and up) as its server description declares them: one word per
// argument, buffers for `in` and `out` with guard bytes after them, host callbacks that take the
// declared number of words. Used by the described checks, the random conversations, the thread
// checks and the stack balance.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "host/norvhost/check/server_description.h"
#include "host/norvhost/check/stress_checks.h"
#include "host/loaded_library.h"

namespace norv::tool {

// Whether the table of `object` has an entry at `slot` that the library itself supplies: the entry
// lies in the library's image, where it can be read, and points to the library's code. A
// description naming a slot the table does not have fails here rather than calling whatever lies
// past the table's end.
bool LibraryHasSlot(const devhost::LoadedLibrary& library, void* object, std::uint32_t slot);

// The function at `slot` of the table of `object`.
const void* SlotFunction(void* object, std::uint32_t slot);

// One call of a described slot, its arguments made ready: values as the description gives them,
// `in` buffers filled with a pattern, `out` buffers with a mark, callbacks that count.
class OwnSlotCall {
 public:
  explicit OwnSlotCall(const SlotDescription& slot);
  OwnSlotCall(const OwnSlotCall&) = delete;
  OwnSlotCall& operator=(const OwnSlotCall&) = delete;

  // Passes null for the argument at `index` (an `in` or `out`).
  void SetNull(std::size_t index);
  // Random words for the values and the user value, random bytes in the `in` buffers, and now and
  // then a null `in` or `out` where the description allows it.
  void Randomise(StressRandom& random);

  // Calls the slot on `object` and answers its result, cut to the declared size (0 for nothing).
  std::uint32_t Call(void* object);
  // The words pushed after the object pointer, for the stack balance.
  std::vector<std::uint32_t> Words32() const;

  // The result as a status: true when the slot answers one and it is a failure.
  bool Failed(std::uint32_t result) const;
  bool AnswersStatus() const { return slot_.result.kind == SlotResult::Kind::kStatus; }
  // "" when every `out` buffer still holds its mark; else which was written.
  std::string OutputsWritten() const;
  // "" when nothing was written past the end of any buffer; else which.
  std::string WrittenPastTheEnd() const;
  // The result and the bytes of every `out` buffer, for comparing two calls.
  std::vector<std::uint8_t> Answer(std::uint32_t result) const;

  const SlotDescription& slot() const { return slot_; }
  // "ARGUMENT N (KIND)" for messages, counted from 1.
  std::string ArgumentName(std::size_t index) const;

 private:
  const SlotDescription& slot_;
  std::vector<std::uintptr_t> words_;
  std::vector<std::vector<std::uint8_t>> buffers_;  // one per argument; empty for non-pointers
};

}  // namespace norv::tool
