// Constants of -lh1- and the model update, inlined into both coders' loops.
#pragma once

#include <cstddef>
#include <cstdint>

#include "codec/CodecState.h"
#include "codec/Lh1Format.h"

namespace zarnel {

void RebuildModel(TZarnelThreadSafety& State);

namespace lh1 {

// Counts one occurrence of S and restores the order of the counts: a node whose
// count passes its right neighbour's swaps with the last node of smaller count.
// Node C, whose count K has just passed its right neighbour's, moves past the
// nodes of a smaller count: it trades places with the last of them, L, and
// each takes the other's children. Returns L. Freq[TreeSize] is 0xFFFF and
// ends the scan.
inline size_t MoveNodeUp(uint16_t* Freq, uint16_t* Child, uint16_t* Parent, size_t C, unsigned K) {
  size_t L = C + 1;
  while (K > Freq[++L]) {
  }
  --L;
  Freq[C] = Freq[L];
  Freq[L] = static_cast<uint16_t>(K);
  const size_t I = Child[C];
  Parent[I] = static_cast<uint16_t>(L);
  if (I < TreeSize) Parent[I + 1] = static_cast<uint16_t>(L);
  const size_t J = Child[L];
  Child[L] = static_cast<uint16_t>(I);
  Parent[J] = static_cast<uint16_t>(C);
  if (J < TreeSize) Parent[J + 1] = static_cast<uint16_t>(C);
  Child[C] = static_cast<uint16_t>(J);
  return L;
}

inline void Update(TZarnelThreadSafety& State, int S) {
  if (State.FFreq[Root] == RebuildCount) RebuildModel(State);
  uint16_t* Freq = State.FFreq;
  uint16_t* Child = State.FChild;
  uint16_t* Parent = State.FParent;
  size_t C = Parent[static_cast<size_t>(S) + TreeSize];
  do {
    const unsigned K = ++Freq[C];
    if (K > Freq[C + 1]) C = MoveNodeUp(Freq, Child, Parent, C, K);
    C = Parent[C];
  } while (C != 0);
}

}  // namespace lh1
}  // namespace zarnel
