// Calling a function with the stack pointer watched, on 32-bit x86 only. Under __stdcall the
// callee removes its own arguments, so a server and a host that disagree on one slot's argument
// count leave the caller's stack pointer off by four bytes per argument: nothing fails at the call,
// the caller goes wrong later. A host checks a library before trusting it by calling each slot
// here: the arguments are pushed by hand-written code, which records the stack pointer before and
// after the call and answers how many bytes the callee took off.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <type_traits>
#include <vector>

#include <norv/abi.h>

#if defined(__i386__) && defined(__GNUC__)
#define NORV_HAVE_STACK_PROBE 1
#else
#define NORV_HAVE_STACK_PROBE 0
#endif

namespace norv::devhost {

#if NORV_HAVE_STACK_PROBE

// The bytes a callee of the interfaces' convention removes for `words` 32-bit arguments (the
// object pointer counted as one): all of them under __stdcall, none under the C convention.
constexpr std::int32_t kCalleePopsArguments = NORV_WIN32_X86;
constexpr std::int32_t CalleePoppedBytes(std::size_t words) {
  return kCalleePopsArguments * static_cast<std::int32_t>(4 * words);
}

struct ProbedCall {
  std::uint32_t result;  // EAX after the call: the answer, for 8-, 16- and 32-bit results
  std::int32_t popped;   // bytes the callee removed from the stack
  // Callee-saved registers the callee left changed: bit 0 EBX, bit 1 ESI, bit 2 EDI.
  std::uint32_t clobbered;
};

// Pushes `words` (the last one first, so words[0] lies next to the return address, as the object
// pointer of a slot call does), calls `function` with the stack aligned to 16 bytes and answers
// what came back. A callee that loses EBP cannot be survived; every compiled function keeps it.
ProbedCall CallProbed(const void* function, const std::uint32_t* words, std::size_t count);
inline ProbedCall CallProbed(const void* function, std::initializer_list<std::uint32_t> words) {
  return CallProbed(function, words.begin(), words.size());
}

// An argument word for a pointer.
inline std::uint32_t Word(const void* pointer) {
  return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(pointer));
}

// The 32-bit stack words a call through a pointer of type `Function` pushes: each parameter's size
// rounded up to 4 bytes, the object pointer of a slot (its first parameter) included. The bytes a
// callee takes off follow from these (CalleePoppedBytes), so they come from the declaration alone.
template <class Function>
struct ArgumentWords;
template <class Result, class... Params>
struct ArgumentWords<Result(NORV_CALL*)(Params...)> {
  static constexpr std::size_t value = (std::size_t{0} + ... + ((sizeof(Params) + 3) / 4));
};

// The words of a call through `Function` with `args`, each converted to its parameter first (an
// untyped object pointer to the interface's) and then pushed as the compilers push it: an integer
// widened to 32 bits, a pointer as its address.
template <class Function>
struct ArgumentList;
template <class Result, class... Params>
struct ArgumentList<Result(NORV_CALL*)(Params...)> {
  template <class... Args>
  static std::vector<std::uint32_t> Words(Args... args) {
    static_assert(sizeof...(Args) == sizeof...(Params), "every argument of the declaration");
    return {ToWord<Params>(args)...};
  }

 private:
  template <class Param, class Arg>
  static std::uint32_t ToWord(Arg arg) {
    const Param value = static_cast<Param>(arg);
    static_assert(sizeof(Param) <= 4, "one word per argument");
    if constexpr (std::is_pointer_v<Param>) {
      return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(value));
    } else {
      return static_cast<std::uint32_t>(value);
    }
  }
};

#endif

}  // namespace norv::devhost
