// The stack probe against functions whose conventions and argument counts are known: it must pass
// the words in order, answer the result, and count exactly the bytes each callee takes off the
// stack, including when the caller pushes more words than the callee declares.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "host/stack_probe.h"

namespace {

using norv::devhost::CallProbed;
using norv::devhost::ProbedCall;

__attribute__((stdcall, noinline)) std::uint32_t StdNone() { return 0x2A; }
__attribute__((stdcall, noinline)) std::uint32_t StdOne(std::uint32_t a) { return a + 1; }
__attribute__((stdcall, noinline)) std::uint32_t StdThree(std::uint32_t a, std::uint32_t b,
                                                          std::uint32_t c) {
  return a * 100 + b * 10 + c;
}
__attribute__((cdecl, noinline)) std::uint32_t CTwo(std::uint32_t a, std::uint32_t b) {
  return a - b;
}
__attribute__((stdcall, noinline)) std::int16_t StdShort(std::uint32_t a) {
  return static_cast<std::int16_t>(a);
}

struct Case {
  const char* name;
  const void* function;
  std::vector<std::uint32_t> words;
  std::uint32_t result;  // compared in the result's own width
  std::uint32_t resultMask;
  std::int32_t popped;
};

const void* Address(auto function) { return reinterpret_cast<const void*>(function); }

TEST(StackProbe, CountsTheBytesEachCalleeTakesOff) {
  const Case cases[] = {
      {"stdcall without arguments", Address(&StdNone), {}, 0x2A, 0xFFFFFFFFu, 0},
      {"stdcall with one argument", Address(&StdOne), {41}, 42, 0xFFFFFFFFu, 4},
      {"stdcall with three arguments, in order", Address(&StdThree), {1, 2, 3}, 123, 0xFFFFFFFFu,
       12},
      {"cdecl: the caller cleans up", Address(&CTwo), {10, 3}, 7, 0xFFFFFFFFu, 0},
      {"one word more than the callee takes", Address(&StdOne), {7, 0xDEAD}, 8, 0xFFFFFFFFu, 4},
      {"two words more than the callee takes", Address(&StdNone), {1, 2}, 0x2A, 0xFFFFFFFFu, 0},
      {"a 16-bit answer in AX", Address(&StdShort), {0xFFFF8001u}, 0x8001, 0xFFFFu, 4},
  };
  for (const Case& c : cases) {
    const ProbedCall call = CallProbed(c.function, c.words.data(), c.words.size());
    EXPECT_EQ(call.result & c.resultMask, c.result) << c.name;
    EXPECT_EQ(call.popped, c.popped) << c.name;
    EXPECT_EQ(call.clobbered, 0u) << c.name;
  }
}

TEST(StackProbe, ExpectedBytesFollowTheInterfacesConvention) {
  // __stdcall on 32-bit Windows: the callee pops every word; the C convention elsewhere: none.
  EXPECT_EQ(norv::devhost::CalleePoppedBytes(3), NORV_WIN32_X86 ? 12 : 0);
  EXPECT_EQ(norv::devhost::CalleePoppedBytes(0), 0);
}

}  // namespace
