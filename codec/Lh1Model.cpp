// The adaptive Huffman model of -lh1-, shared by encoder and decoder: a tree of
// 314 leaves (256 literals, 58 match lengths) whose positions are kept in order
// of their counts, so that the code stays optimal as the counts change.
#include "codec/Lh1.h"
#include "codec/Lh1Internal.h"

namespace zarnel {

void StartModel(TZarnelThreadSafety& State) {
  using namespace lh1;
  for (int S = 0; S < SymbolCount; ++S) {
    State.FFreq[S] = 1;
    State.FChild[S] = static_cast<uint16_t>(S + TreeSize);
    State.FParent[S + TreeSize] = static_cast<uint16_t>(S);
  }
  for (int I = 0, J = SymbolCount; J < TreeSize; I += 2, ++J) {
    State.FFreq[J] = static_cast<uint16_t>(State.FFreq[I] + State.FFreq[I + 1]);
    State.FChild[J] = static_cast<uint16_t>(I);
    State.FParent[I] = State.FParent[I + 1] = static_cast<uint16_t>(J);
  }
  State.FFreq[TreeSize] = 0xFFFF;
  State.FParent[Root] = 0;
  State.FPutBuf = 0;
  State.FPutLen = 0;
  State.FGetBuf = 0;
  State.FGetLen = 0;
  State.FPastEnd = 0;
}

void RebuildModel(TZarnelThreadSafety& State) {
  using namespace lh1;
  uint16_t* Freq = State.FFreq;
  uint16_t* Child = State.FChild;
  uint16_t* Parent = State.FParent;

  // The leaves, in position order, with their counts halved (never to 0).
  int J = 0;
  for (int I = 0; I < TreeSize; ++I) {
    if (Child[I] >= TreeSize) {
      Freq[J] = static_cast<uint16_t>((Freq[I] + 1) / 2);
      Child[J] = Child[I];
      ++J;
    }
  }
  // Pair them up; each new node goes after all nodes of equal count.
  for (int I = 0; J < TreeSize; I += 2, ++J) {
    unsigned F = static_cast<unsigned>(Freq[I]) + Freq[I + 1];
    int K = J - 1;
    while (F < Freq[K]) --K;
    ++K;
    for (int M = J; M > K; --M) {
      Freq[M] = Freq[M - 1];
      Child[M] = Child[M - 1];
    }
    Freq[K] = static_cast<uint16_t>(F);
    Child[K] = static_cast<uint16_t>(I);
  }
  for (int I = 0; I < TreeSize; ++I) {
    int K = Child[I];
    if (K >= TreeSize) {
      Parent[K] = static_cast<uint16_t>(I);
    } else {
      Parent[K] = Parent[K + 1] = static_cast<uint16_t>(I);
    }
  }
}

void UpdateModel(TZarnelThreadSafety& State, int S) {
  lh1::Update(State, S);
}

}  // namespace zarnel
