// The stack probe against functions whose conventions and argument counts are known: it must pass
// the words in order, answer the result, and count exactly the bytes each callee takes off the
// stack, including when the caller pushes more words than the callee declares.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include <norv/component.h>
#include <norv/hinge.h>

#include "host/stack_probe.h"

namespace {

using norv::devhost::ArgumentList;
using norv::devhost::ArgumentWords;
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

// The convention of the interfaces, with a 16-bit argument widened to a word and a pointer.
__attribute__((noinline)) std::int32_t NORV_CALL InterfaceCall(std::int16_t degree,
                                                               const std::int32_t* value) {
  return degree * *value;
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
      {"stdcall with three arguments, in order",
       Address(&StdThree),
       {1, 2, 3},
       123,
       0xFFFFFFFFu,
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

// The words of a call come from the declaration alone: every parameter rounded up to 4 bytes.
TEST(StackProbe, ArgumentWordsFollowTheDeclaration) {
  static_assert(ArgumentWords<std::uint32_t(NORV_CALL*)()>::value == 0);
  static_assert(ArgumentWords<void(NORV_CALL*)(std::int8_t, std::uint64_t, void*)>::value == 4);
  static_assert(ArgumentWords<norv_DllGetClassObjectFunction>::value == 3);
  static_assert(ArgumentWords<decltype(norv_IJointLinkTable::GetDegreeLimits)>::value == 4);

  const std::int32_t value = 3;
  using Function = decltype(&InterfaceCall);
  const std::vector<std::uint32_t> words = ArgumentList<Function>::Words(std::int16_t{-2}, &value);
  ASSERT_EQ(words, (std::vector<std::uint32_t>{0xFFFFFFFEu, norv::devhost::Word(&value)}));
  const ProbedCall call =
      CallProbed(reinterpret_cast<const void*>(&InterfaceCall), words.data(), words.size());
  EXPECT_EQ(static_cast<std::int32_t>(call.result), -6);
  EXPECT_EQ(call.popped, norv::devhost::CalleePoppedBytes(ArgumentWords<Function>::value));
  EXPECT_EQ(call.clobbered, 0u);
}

}  // namespace
