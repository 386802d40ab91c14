// A choice between two values by one conditional move on x86-64. Compilers
// often turn a choice written in C++ back into a jump; where the condition is
// as hard to foresee as a search tree's shape, the jump costs more than the
// move. Used only where the build option ZARNEL_PROCESSOR_SPECIFIC is on and the
// target is x86-64; the portable form beside its use is C ? A : B.
#pragma once

namespace zarnel::x86 {

template <class T>
inline T ConditionalMove(bool C, T A, T B) {
  static_assert(sizeof(T) == 4 || sizeof(T) == 8);
  asm("testb %2, %2\n\tcmovne %1, %0" : "+r"(B) : "r"(A), "q"(C) : "cc");
  return B;
}

}  // namespace zarnel::x86
