// The symbol loop of the -lh5- family's fast path (RunSymbols in
// codec/Lh5FastPath.h) for x86-64 processors with BMI2 (shifts by any
// register, ANDN): the same steps, written out because the compiler turns
// the choice between a literal and a match back into a branch, and keeps the
// bit buffer on the stack. Cnt is kept modulo 64 in here (only its low six
// bits are used). Built only where the build option ZARNEL_PROCESSOR_SPECIFIC
// is on and the target is x86-64.
#include "codec/Lh5FastPath.h"

namespace zarnel::lh5 {

bool Bmi2LoopUsable() {
  static const bool Has = __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2");
  return Has;
}

// The assembly is laid out by hand, one instruction a line.
// clang-format off
#define ZARNEL_LH5_SYMBOL_START \
      /* A: the entry's address; E: the entry; the refill. */ \
      "1:\n\t" \
      "movq %[Buf], %[X]\n\t" \
      "shrq $52, %[X]\n\t" \
      "movq %[CharL], %[A]\n\t" \
      "leaq (%[A],%[X],4), %[A]\n\t" \
      "movl (%[A]), %k[E]\n\t" \
      "movq (%[Ptr]), %[X]\n\t" \
      "bswapq %[X]\n\t" \
      "shrxq %[Cnt], %[X], %[X]\n\t" \
      "orq %[X], %[Buf]\n\t" \
      "movl %k[Cnt], %k[X]\n\t" \
      "notl %k[X]\n\t" \
      "andl $63, %k[X]\n\t" \
      "shrl $3, %k[X]\n\t" \
      "addq %[X], %[Ptr]\n\t" \
      "orl $56, %k[Cnt]\n\t" \
      /* Y: the length; Z: the distance of a joined entry, all ones for a */ \
      /* literal. */ \
      "movl %k[E], %k[Y]\n\t" \
      "shrl $8, %k[Y]\n\t" \
      "andl $255, %k[Y]\n\t" \
      "incl %k[Y]\n\t" \
      "testl $0x80, %k[E]\n\t" \
      "jnz 7f\n\t" \
      "movl %k[E], %k[X]\n\t" \
      "shrl $16, %k[X]\n\t" \
      "andl $31, %k[X]\n\t" \
      "shlxq %[X], %[Buf], %[Z]\n\t" \
      "shrq $1, %[Z]\n\t" \
      "movl %k[E], %k[X]\n\t" \
      "shrl $21, %k[X]\n\t" \
      "shrxq %[X], %[Z], %[Z]\n\t" \
      "movl %k[E], %k[X]\n\t" \
      "shrl $27, %k[X]\n\t" \
      "movl $1, %k[N]\n\t" \
      "shlxl %k[X], %k[N], %k[N]\n\t" \
      "shrl $1, %k[N]\n\t" \
      "incl %k[N]\n\t" \
      "addl %k[N], %k[Z]\n\t" \
      "movl $-1, %k[X]\n\t" \
      "testl $0x40, %k[E]\n\t" \
      "cmovzl %k[X], %k[Z]\n\t" \
      /* Left to the careful loop: no room, less than eight back, partly in */ \
      /* this block and partly before it (OutLen <= Dist < OutLen + Len). */ \
      "3:\n\t" \
      "leal (%q[OutLen],%q[Y]), %k[X]\n\t" \
      "cmpl %[OutCap], %k[X]\n\t" \
      "ja 9f\n\t" \
      "cmpl $8, %k[Z]\n\t" \
      "jb 9f\n\t" \
      "movl %k[Z], %k[X]\n\t" \
      "subl %k[OutLen], %k[X]\n\t" \
      "cmpl %k[Y], %k[X]\n\t" \
      "jb 9f\n\t"

/* The source of the 8 KiB dictionary, which holds the bytes before the block in order. */
#define ZARNEL_LH5_SOURCE_IN_ORDER \
      /* A: the source, the literal's byte in its entry or the match's bytes, */ \
      /* in this block or (Back below 0) at the end of Window. */ \
      "movq %[OutLen], %[X]\n\t" \
      "subq %[Z], %[X]\n\t" \
      "movq %[WinEnd], %[N]\n\t" \
      "cmovnsq %[Out], %[N]\n\t" \
      "addq %[X], %[N]\n\t" \
      "addq $2, %[A]\n\t" \
      "testl $0x40, %k[E]\n\t" \
      "cmovnzq %[N], %[A]\n\t"

/* The source of a larger, circular dictionary. */
#define ZARNEL_LH5_SOURCE_CIRCULAR \
      /* ... or round the end of Window (At <= Dist - OutLen < At + Len). */ \
      "subl %k[At], %k[X]\n\t" \
      "cmpl %k[Y], %k[X]\n\t" \
      "jb 9f\n\t" \
      /* A: the source, the literal's byte in its entry or the match's bytes: */ \
      /* Back bytes from here in this block, or in Window, which holds the */ \
      /* bytes before the block up to At and from its end down. */ \
      "movq %[OutLen], %[X]\n\t" \
      "subq %[Z], %[X]\n\t" \
      "movq %[At], %[N]\n\t" \
      "addq %[X], %[N]\n\t" \
      "movq %[WinEnd], %[B]\n\t" \
      "testq %[N], %[N]\n\t" \
      "cmovnsq %[Window], %[B]\n\t" \
      "addq %[N], %[B]\n\t" \
      "movq %[Out], %[C]\n\t" \
      "addq %[X], %[C]\n\t" \
      "testq %[X], %[X]\n\t" \
      "cmovnsq %[C], %[B]\n\t" \
      "addq $2, %[A]\n\t" \
      "testl $0x40, %k[E]\n\t" \
      "cmovnzq %[B], %[A]\n\t"

#define ZARNEL_LH5_SYMBOL_END \
      "shlxq %[E], %[Buf], %[Buf]\n\t" \
      "subl %k[E], %k[Cnt]\n\t" \
      /* Sixteen bytes; more for longer matches, eight at a time from less */ \
      /* than 16 back. */ \
      "movq %[Out], %[X]\n\t" \
      "addq %[OutLen], %[X]\n\t" \
      "movdqu (%[A]), %%xmm0\n\t" \
      "movdqu %%xmm0, (%[X])\n\t" \
      "cmpl $16, %k[Y]\n\t" \
      "ja 5f\n\t" \
      "cmpl $16, %k[Z]\n\t" \
      "jb 6f\n\t" \
      "2:\n\t" \
      "addq %[Y], %[OutLen]\n\t" \
      "decq %[Left]\n\t" \
      "jnz 1b\n\t" \
      "jmp 9f\n\t" \
      "5:\n\t" \
      "cmpl $16, %k[Z]\n\t" \
      "jb 6f\n\t" \
      "leaq (%[X],%[Y]), %[N]\n\t" \
      "addq $16, %[A]\n\t" \
      "addq $16, %[X]\n\t" \
      "4:\n\t" \
      "movdqu (%[A]), %%xmm0\n\t" \
      "movdqu %%xmm0, (%[X])\n\t" \
      "addq $16, %[A]\n\t" \
      "addq $16, %[X]\n\t" \
      "cmpq %[N], %[X]\n\t" \
      "jb 4b\n\t" \
      "jmp 2b\n\t" \
      "6:\n\t" \
      "leaq (%[X],%[Y]), %[N]\n\t" \
      "8:\n\t" \
      "movq (%[A]), %[Z]\n\t" \
      "movq %[Z], (%[X])\n\t" \
      "addq $8, %[A]\n\t" \
      "addq $8, %[X]\n\t" \
      "cmpq %[N], %[X]\n\t" \
      "jb 8b\n\t" \
      "jmp 2b\n\t" \
      /* A second step: the tree goes to the careful loop; the distance code */ \
      /* of a match is looked up after the char code (a tree entry there */ \
      /* makes 0, which the checks refuse). */ \
      "7:\n\t" \
      "testl $0xFFFF0000, %k[E]\n\t" \
      "jnz 9f\n\t" \
      "shlxq %[E], %[Buf], %[X]\n\t" \
      "movq %[X], %[Z]\n\t" \
      "shrq $1, %[Z]\n\t" \
      "shrq $56, %[X]\n\t" \
      "movq %[DistL], %[N]\n\t" \
      "movq (%[N],%[X],8), %[N]\n\t" \
      "movq %[N], %[X]\n\t" \
      "shrq $8, %[X]\n\t" \
      "shrxq %[X], %[Z], %[Z]\n\t" \
      "movq %[N], %[X]\n\t" \
      "shrq $32, %[X]\n\t" \
      "addl %k[X], %k[Z]\n\t" \
      "andl $31, %k[N]\n\t" \
      "addl %k[N], %k[E]\n\t" \
      "jmp 3b\n\t" \
      "9:\n\t"

#define ZARNEL_LH5_OPERANDS \
      : [Buf] "+r"(Buf), [Cnt] "+r"(Cnt), [Ptr] "+r"(Ptr), [OutLen] "+r"(OutLen), [Left] "+r"(Left), \
        [A] "=&r"(A), [B] "=&r"(B), [C] "=&r"(C), [E] "=&r"(E), [N] "=&r"(N), [X] "=&r"(X), [Y] "=&r"(Y), \
        [Z] "=&r"(Z) \
      : [CharL] "m"(CharL), [DistL] "m"(DistL), [Out] "m"(Out), [Window] "m"(Window), \
        [WinEnd] "m"(WinEnd), [At] "m"(At), [OutCap] "m"(OutCap) \
      : "xmm0", "cc", "memory"

// clang-format on
template <bool Large>
TRun RunSymbolsBmi2(TRun Run, const TZarnelThreadSafety& State, uint8_t* const Out, const uint8_t* const Window,
                    const uint32_t Slot, const uint32_t WindowSize, const uint32_t OutCap) {
  static_assert(CharMatch == 1u << 6 && CharSlow == 1u << 7 && CharLengthShift == 8 && CharCodesShift == 16 &&
                CharRestShift == 21 && CharClassShift == 27 && DistRestShift == 8 && CharTableBits == 12 &&
                AuxTableBits == 8 && CharByteOffset == 2 && CopyWord == 8);
  uint64_t Buf = Run.Buf;
  uint64_t Cnt = Run.Cnt;
  const uint8_t* Ptr = Run.Ptr;
  uint64_t OutLen = Run.OutLen;
  uint64_t Left = Run.Left;
  const uint8_t* const WinEnd = Window + WindowSize;
  const uint64_t At = Slot;
  // In memory: the registers go to the values of the loop (a build that keeps
  // a frame pointer, as the sanitizers' do, has one fewer).
  const uint32_t* const CharL = State.FCharLookup;
  const uint64_t* const DistL = State.FDistLookup;
  uint64_t A, B, C, E, N, X, Y, Z;
  if constexpr (Large) {
    asm volatile(ZARNEL_LH5_SYMBOL_START ZARNEL_LH5_SOURCE_CIRCULAR ZARNEL_LH5_SYMBOL_END ZARNEL_LH5_OPERANDS);
  } else {
    asm volatile(ZARNEL_LH5_SYMBOL_START ZARNEL_LH5_SOURCE_IN_ORDER ZARNEL_LH5_SYMBOL_END ZARNEL_LH5_OPERANDS);
  }

  return TRun{Buf,   Ptr, static_cast<unsigned>(Cnt & 63), static_cast<uint32_t>(OutLen), static_cast<uint32_t>(Left),
              Run.Ki};
}

template TRun RunSymbolsBmi2<false>(TRun, const TZarnelThreadSafety&, uint8_t*, const uint8_t*, uint32_t, uint32_t,
                                    uint32_t);
template TRun RunSymbolsBmi2<true>(TRun, const TZarnelThreadSafety&, uint8_t*, const uint8_t*, uint32_t, uint32_t,
                                   uint32_t);

}  // namespace zarnel::lh5
