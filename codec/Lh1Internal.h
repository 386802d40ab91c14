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
inline void Update(TZarnelThreadSafety& State, int S) {
  if (State.FFreq[Root] == RebuildCount) RebuildModel(State);
  uint16_t* Freq = State.FFreq;
  uint16_t* Child = State.FChild;
  uint16_t* Parent = State.FParent;
  size_t C = Parent[static_cast<size_t>(S) + TreeSize];
  do {
    unsigned K = ++Freq[C];
    size_t L = C + 1;
    if (K > Freq[L]) {
      // Freq[TreeSize] is 0xFFFF and ends the scan.
      while (K > Freq[++L]) {
      }
      --L;
      Freq[C] = Freq[L];
      Freq[L] = static_cast<uint16_t>(K);
      size_t I = Child[C];
      Parent[I] = static_cast<uint16_t>(L);
      if (I < TreeSize) Parent[I + 1] = static_cast<uint16_t>(L);
      size_t J = Child[L];
      Child[L] = static_cast<uint16_t>(I);
      Parent[J] = static_cast<uint16_t>(C);
      if (J < TreeSize) Parent[J + 1] = static_cast<uint16_t>(C);
      Child[C] = static_cast<uint16_t>(J);
      C = L;
    }
    C = Parent[C];
  } while (C != 0);
}

}  // namespace lh1
}  // namespace zarnel
