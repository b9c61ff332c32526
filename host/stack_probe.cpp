#include "host/stack_probe.h"

#if NORV_HAVE_STACK_PROBE

namespace {

struct ProbeRecord {
  std::uint32_t result;
  std::int32_t popped;
  std::uint32_t clobbered;
};

// cdecl: ProbeThunk(function, words, count, record). Saves EBX, ESI and EDI, aligns the stack so
// that it is 16-byte aligned at the call, pushes words[count - 1] down to words[0], notes the stack
// pointer, loads the three callee-saved registers with markers and calls. Afterwards the record
// gets EAX, the stack pointer's rise since the note, and which markers did not survive; the stack
// is then restored from EBP, whatever the callee did to it.
extern "C" __attribute__((naked, noinline, used, cdecl)) void NorvProbeThunk(
    const void*, const std::uint32_t*, std::uint32_t, ProbeRecord*) {
  asm volatile(
      "pushl %ebp\n\t"
      "movl %esp, %ebp\n\t"
      "pushl %ebx\n\t"
      "pushl %esi\n\t"
      "pushl %edi\n\t"
      "subl $4, %esp\n\t"  // -16(%ebp): the stack pointer once the words are pushed
      "movl 16(%ebp), %ecx\n\t"
      "movl 12(%ebp), %edx\n\t"
      "andl $-16, %esp\n\t"
      "movl %ecx, %eax\n\t"
      "shll $2, %eax\n\t"
      "negl %eax\n\t"
      "andl $15, %eax\n\t"
      "subl %eax, %esp\n\t"
      "1:\n\t"
      "testl %ecx, %ecx\n\t"
      "jz 2f\n\t"
      "decl %ecx\n\t"
      "pushl (%edx,%ecx,4)\n\t"
      "jmp 1b\n\t"
      "2:\n\t"
      "movl %esp, -16(%ebp)\n\t"
      "movl $0x13579BDF, %ebx\n\t"
      "movl $0x2468ACE0, %esi\n\t"
      "movl $0x0F1E2D3C, %edi\n\t"
      "movl 8(%ebp), %eax\n\t"
      "call *%eax\n\t"
      "movl 20(%ebp), %ecx\n\t"
      "movl %eax, 0(%ecx)\n\t"
      "movl %esp, %edx\n\t"
      "subl -16(%ebp), %edx\n\t"
      "movl %edx, 4(%ecx)\n\t"
      "xorl %edx, %edx\n\t"
      "cmpl $0x13579BDF, %ebx\n\t"
      "je 3f\n\t"
      "orl $1, %edx\n\t"
      "3:\n\t"
      "cmpl $0x2468ACE0, %esi\n\t"
      "je 4f\n\t"
      "orl $2, %edx\n\t"
      "4:\n\t"
      "cmpl $0x0F1E2D3C, %edi\n\t"
      "je 5f\n\t"
      "orl $4, %edx\n\t"
      "5:\n\t"
      "movl %edx, 8(%ecx)\n\t"
      "leal -12(%ebp), %esp\n\t"
      "popl %edi\n\t"
      "popl %esi\n\t"
      "popl %ebx\n\t"
      "popl %ebp\n\t"
      "ret\n\t");
}

}  // namespace

namespace norv::devhost {

ProbedCall CallProbed(const void* function, const std::uint32_t* words, std::size_t count) {
  ProbeRecord record{};
  NorvProbeThunk(function, words, static_cast<std::uint32_t>(count), &record);
  return {record.result, record.popped, record.clobbered};
}

}  // namespace norv::devhost

#endif
