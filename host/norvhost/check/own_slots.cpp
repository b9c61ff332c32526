#include "host/norvhost/check/own_slots.h"

#include <cstring>
#include <iterator>

#if NORV_WINDOWS
#include "host/windows_platform.h"
#else
#include <link.h>
#endif

namespace norv::tool {

namespace {

using Word = std::uintptr_t;

constexpr std::size_t kGuardBytes = 16;
constexpr std::uint8_t kGuardMark = 0xA5;
constexpr std::uint8_t kOutMark = 0xCD;
constexpr Word kUserValue = 0x5A5A;

// The words on the edges of the ranges, drawn as often as fully random ones (as in the random
// conversations).
constexpr std::uint32_t kEdgeWords[] = {0,          1,          2,          3,          4,
                                        0xFFFFFFFF, 0x10000,    0x8000,     0xFFFF0000, 0x7FFFFFFF,
                                        0x80000000, 0x7FFF0000, 0x80010000, 180u << 16, 360u << 16};

// The host functions a slot may call back, by the words they take. They only return: the checks are
// about how the slot calls them.
void NORV_CALL Callback0() {}
void NORV_CALL Callback1(Word) {}
void NORV_CALL Callback2(Word, Word) {}
void NORV_CALL Callback3(Word, Word, Word) {}
void NORV_CALL Callback4(Word, Word, Word, Word) {}
const void* const kCallbacks[kMostCallbackWords + 1] = {
    reinterpret_cast<const void*>(&Callback0), reinterpret_cast<const void*>(&Callback1),
    reinterpret_cast<const void*>(&Callback2), reinterpret_cast<const void*>(&Callback3),
    reinterpret_cast<const void*>(&Callback4)};

bool Pointer(const SlotArgument& argument) {
  return argument.kind == SlotArgument::Kind::kIn || argument.kind == SlotArgument::Kind::kOut;
}

template <class... Words>
Word Invoke(const void* function, void* object, Words... words) {
  using Function = Word(NORV_CALL*)(void*, Words...);
  return reinterpret_cast<Function>(const_cast<void*>(function))(object, words...);
}

// What the library's image holds at an address.
enum class Access { kNone, kData, kCode };

#if NORV_WINDOWS
Access InImage(const void* inLibrary, const void* address) {
  MEMORY_BASIC_INFORMATION library{}, at{};
  if (VirtualQuery(inLibrary, &library, sizeof library) == 0 ||
      VirtualQuery(address, &at, sizeof at) == 0) {
    return Access::kNone;
  }
  if (at.State != MEM_COMMIT || at.AllocationBase != library.AllocationBase ||
      (at.Protect & (PAGE_NOACCESS | PAGE_GUARD)) != 0) {
    return Access::kNone;
  }
  const DWORD code =
      PAGE_EXECUTE | PAGE_EXECUTE_READ | PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY;
  return (at.Protect & code) != 0 ? Access::kCode : Access::kData;
}
#else
struct Search {
  std::uintptr_t library;  // an address inside the library
  std::uintptr_t address;
  Access access = Access::kNone;
};

Access InImage(const void* inLibrary, const void* address) {
  Search search{reinterpret_cast<std::uintptr_t>(inLibrary),
                reinterpret_cast<std::uintptr_t>(address)};
  dl_iterate_phdr(
      [](dl_phdr_info* info, std::size_t, void* data) {
        Search& s = *static_cast<Search*>(data);
        const auto holds = [&](std::uintptr_t where, const ElfW(Phdr) & segment) {
          const std::uintptr_t start = info->dlpi_addr + segment.p_vaddr;
          return segment.p_type == PT_LOAD && where >= start && where - start < segment.p_memsz;
        };
        bool ours = false;
        for (int i = 0; i < info->dlpi_phnum; ++i)
          ours = ours || holds(s.library, info->dlpi_phdr[i]);
        if (!ours) return 0;
        for (int i = 0; i < info->dlpi_phnum; ++i) {
          const ElfW(Phdr)& segment = info->dlpi_phdr[i];
          if (!holds(s.address, segment) || (segment.p_flags & PF_R) == 0) continue;
          s.access = (segment.p_flags & PF_X) != 0 ? Access::kCode : Access::kData;
        }
        return 1;
      },
      &search);
  return search.access;
}
#endif

const void* const* TableOf(void* object) { return *static_cast<const void* const* const*>(object); }

// A table entry, read without AddressSanitizer's guard: a description may declare more slots than
// the table has, and the entry is read only once it is known to lie in the library's image, but a
// sanitized server's table ends in a redzone of its own.
#if defined(__GNUC__)
__attribute__((noinline, no_sanitize_address))
#endif
const void* ReadEntry(const void* const* entry) {
  return *entry;
}

}  // namespace

bool LibraryHasSlot(const devhost::LoadedLibrary& library, void* object, std::uint32_t slot) {
  const void* const inLibrary = library.EntryPoint(NORV_DLL_GET_CLASS_OBJECT_ORDINAL);
  const void* const* entry = TableOf(object) + slot;
  if (InImage(inLibrary, entry) == Access::kNone) return false;
  return InImage(inLibrary, ReadEntry(entry)) == Access::kCode;
}

const void* SlotFunction(void* object, std::uint32_t slot) {
  return ReadEntry(TableOf(object) + slot);
}

OwnSlotCall::OwnSlotCall(const SlotDescription& slot) : slot_(slot) {
  for (const SlotArgument& argument : slot.arguments) {
    std::vector<std::uint8_t> buffer;
    Word word = 0;
    switch (argument.kind) {
      case SlotArgument::Kind::kValue:
        word = argument.size;
        break;
      case SlotArgument::Kind::kIn:
        buffer.resize(argument.size + kGuardBytes, kGuardMark);
        for (std::uint32_t i = 0; i < argument.size; ++i)
          buffer[i] = static_cast<std::uint8_t>(i * 31 + 7);
        break;
      case SlotArgument::Kind::kOut:
        buffer.resize(argument.size + kGuardBytes, kGuardMark);
        std::memset(buffer.data(), kOutMark, argument.size);
        break;
      case SlotArgument::Kind::kCallback:
        word = reinterpret_cast<Word>(kCallbacks[argument.size]);
        break;
      case SlotArgument::Kind::kUser:
        word = kUserValue;
        break;
    }
    buffers_.push_back(std::move(buffer));
    words_.push_back(word);
  }
  for (std::size_t i = 0; i < buffers_.size(); ++i) {
    if (!buffers_[i].empty()) words_[i] = reinterpret_cast<Word>(buffers_[i].data());
  }
}

void OwnSlotCall::SetNull(std::size_t index) { words_[index] = 0; }

void OwnSlotCall::Randomise(StressRandom& random) {
  const auto edge = [&] {
    return random.Below(2) == 0 ? kEdgeWords[random.Below(std::size(kEdgeWords))] : random.Word();
  };
  for (std::size_t i = 0; i < words_.size(); ++i) {
    const SlotArgument& argument = slot_.arguments[i];
    switch (argument.kind) {
      case SlotArgument::Kind::kValue:
      case SlotArgument::Kind::kUser:
        words_[i] = edge();
        break;
      case SlotArgument::Kind::kIn:
        for (std::uint32_t at = 0; at + 4 <= argument.size; at += 4) {
          const std::uint32_t word = edge();
          std::memcpy(&buffers_[i][at], &word, 4);
        }
        [[fallthrough]];
      case SlotArgument::Kind::kOut:
        // Null is a documented answer-with-failure argument; one call in eight gets it.
        words_[i] = random.Below(8) == 0 ? 0 : reinterpret_cast<Word>(buffers_[i].data());
        break;
      case SlotArgument::Kind::kCallback:
        break;
    }
  }
}

std::uint32_t OwnSlotCall::Call(void* object) {
  const void* function = SlotFunction(object, slot_.slot);
  const std::vector<Word>& w = words_;
  Word result = 0;
  switch (w.size()) {
    case 0:
      result = Invoke(function, object);
      break;
    case 1:
      result = Invoke(function, object, w[0]);
      break;
    case 2:
      result = Invoke(function, object, w[0], w[1]);
      break;
    case 3:
      result = Invoke(function, object, w[0], w[1], w[2]);
      break;
    case 4:
      result = Invoke(function, object, w[0], w[1], w[2], w[3]);
      break;
    case 5:
      result = Invoke(function, object, w[0], w[1], w[2], w[3], w[4]);
      break;
    case 6:
      result = Invoke(function, object, w[0], w[1], w[2], w[3], w[4], w[5]);
      break;
    case 7:
      result = Invoke(function, object, w[0], w[1], w[2], w[3], w[4], w[5], w[6]);
      break;
    default:
      result = Invoke(function, object, w[0], w[1], w[2], w[3], w[4], w[5], w[6], w[7]);
      break;
  }
  switch (slot_.result.kind) {
    case SlotResult::Kind::kNothing:
      return 0;
    case SlotResult::Kind::kValue:
      if (slot_.result.bytes < 4)
        return static_cast<std::uint32_t>(result & ((Word{1} << (8 * slot_.result.bytes)) - 1));
      return static_cast<std::uint32_t>(result);
    case SlotResult::Kind::kStatus:
      break;
  }
  return static_cast<std::uint32_t>(result);
}

std::vector<std::uint32_t> OwnSlotCall::Words32() const {
  std::vector<std::uint32_t> words;
  for (Word w : words_) words.push_back(static_cast<std::uint32_t>(w));
  return words;
}

bool OwnSlotCall::Failed(std::uint32_t result) const {
  return AnswersStatus() && static_cast<Status>(result) < 0;
}

std::string OwnSlotCall::ArgumentName(std::size_t index) const {
  static const char* const kNames[] = {"value", "in", "out", "callback", "user"};
  return "argument " + std::to_string(index + 1) + " (" +
         kNames[static_cast<int>(slot_.arguments[index].kind)] + ")";
}

std::string OwnSlotCall::OutputsWritten() const {
  for (std::size_t i = 0; i < buffers_.size(); ++i) {
    const SlotArgument& argument = slot_.arguments[i];
    if (argument.kind != SlotArgument::Kind::kOut) continue;
    for (std::uint32_t at = 0; at < argument.size; ++at) {
      if (buffers_[i][at] != kOutMark) return ArgumentName(i) + " written";
    }
  }
  return "";
}

std::string OwnSlotCall::WrittenPastTheEnd() const {
  for (std::size_t i = 0; i < buffers_.size(); ++i) {
    if (!Pointer(slot_.arguments[i])) continue;
    for (std::size_t at = slot_.arguments[i].size; at < buffers_[i].size(); ++at) {
      if (buffers_[i][at] != kGuardMark) {
        return ArgumentName(i) + " written past its " + std::to_string(slot_.arguments[i].size) +
               " bytes";
      }
    }
  }
  return "";
}

std::vector<std::uint8_t> OwnSlotCall::Answer(std::uint32_t result) const {
  std::vector<std::uint8_t> bytes(4);
  std::memcpy(bytes.data(), &result, 4);
  for (std::size_t i = 0; i < buffers_.size(); ++i) {
    if (slot_.arguments[i].kind == SlotArgument::Kind::kOut)
      bytes.insert(bytes.end(), buffers_[i].begin(), buffers_[i].end());
  }
  return bytes;
}

}  // namespace norv::tool
