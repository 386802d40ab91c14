// -lh5- Huffman code construction: code lengths of at most 16 bits from one
// block's symbol counts, and the canonical codes the decoder rebuilds from the
// lengths alone. The lengths are part of the packed data, so the heap order, the
// tie-breaks and the way over-long codes are shortened are fixed exactly.
#include <cstring>

#include "codec/Lh5.h"

namespace zarnel {

namespace {

constexpr int MaxCodeBits = lh5::MaxCodeLength;
constexpr int MaxSymbols = lh5::CharCount;

// Working data of one MakeHuffmanCode call.
struct THuffmanBuild {
  TZarnelThreadSafety& State;
  int N;
  uint16_t* Freq;
  uint8_t* Len;
  uint16_t* Code;
  int HeapSize = 0;
  uint16_t Heap[MaxSymbols + 1];
  uint16_t LenCount[MaxCodeBits + 1];
  // The used symbols, least frequent first; kept in the code array, which
  // MakeCodes overwrites at the end.
  uint16_t* Order;
  int OrderCount = 0;

  THuffmanBuild(TZarnelThreadSafety& S, int NSym, uint16_t* F, uint8_t* L, uint16_t* C)
      : State(S), N(NSym), Freq(F), Len(L), Code(C), Order(C) {}

  void SiftDown(int I);
  void CountLeafDepths(int Node);
  void FitLengths(int Root);
  void MakeCodes();
};

// Lets Heap[I] sink to its place. On equal weights the left child is taken, and an
// entry does not sink below an equal weight.
inline void THuffmanBuild::SiftDown(int I) {
  const uint16_t E = Heap[I];
  const uint16_t WeightE = Freq[E];
  for (;;) {
    int J = 2 * I;
    if (J > HeapSize) break;
    if (J < HeapSize && Freq[Heap[J]] > Freq[Heap[J + 1]]) ++J;
    if (WeightE <= Freq[Heap[J]]) break;
    Heap[I] = Heap[J];
    I = J;
  }
  Heap[I] = E;
}

void THuffmanBuild::CountLeafDepths(int Node) {
  if (Node < N) {
    ++LenCount[State.FTreeDepth < MaxCodeBits ? State.FTreeDepth : MaxCodeBits];
    return;
  }
  ++State.FTreeDepth;
  CountLeafDepths(State.FLeft[Node]);
  CountLeafDepths(State.FRight[Node]);
  --State.FTreeDepth;
}

void THuffmanBuild::FitLengths(int Root) {
  for (auto& C : LenCount) C = 0;
  CountLeafDepths(Root);

  // Leaves deeper than 16 were counted at 16; the sum then exceeds 2^16 by Cum.
  uint16_t Cum = 0;
  for (int L = 1; L <= MaxCodeBits; ++L) Cum = static_cast<uint16_t>(Cum + (LenCount[L] << (MaxCodeBits - L)));
  if (Cum != 0) {
    LenCount[MaxCodeBits] = static_cast<uint16_t>(LenCount[MaxCodeBits] - Cum);
    // Each step turns one code of the longest length below 16 into two one bit
    // longer, and removes one code of length 16.
    for (unsigned Step = 0; Step < Cum; ++Step) {
      for (int L = MaxCodeBits - 1; L >= 1; --L) {
        if (LenCount[L] > 0) {
          --LenCount[L];
          LenCount[L + 1] = static_cast<uint16_t>(LenCount[L + 1] + 2);
          break;
        }
      }
    }
  }

  // The least frequent symbols get the longest codes, whatever their depth in the tree.
  int K = 0;
  for (int L = MaxCodeBits; L >= 1; --L) {
    for (int C = LenCount[L]; C > 0; --C) Len[Order[K++]] = static_cast<uint8_t>(L);
  }
}

void THuffmanBuild::MakeCodes() {
  uint16_t Start[MaxCodeBits + 2];
  Start[1] = 0;
  for (int L = 1; L <= MaxCodeBits; ++L) {
    Start[L + 1] = static_cast<uint16_t>(Start[L] + (LenCount[L] << (MaxCodeBits - L)));
  }
  // Codes go out in symbol order; runs of eight unused symbols are passed over at once.
  for (int I = 0; I < N; ++I) {
    if (I + 8 <= N) {
      uint64_t Eight;
      std::memcpy(&Eight, Len + I, sizeof Eight);
      if (Eight == 0) {
        I += 7;
        continue;
      }
    }
    const int L = Len[I];
    if (L == 0) continue;
    Code[I] = Start[L];
    Start[L] = static_cast<uint16_t>(Start[L] + (1u << (MaxCodeBits - L)));
  }
}

}  // namespace

int MakeHuffmanCode(TZarnelThreadSafety& State, int N, uint16_t* Freq, uint8_t* Len, uint16_t* Code) {
  THuffmanBuild B(State, N, Freq, Len, Code);
  int Avail = N;
  B.Heap[1] = 0;
  std::memset(Len, 0, static_cast<size_t>(N));
  // A block of a small source uses few of the symbols: runs of four zero counts
  // are passed over at once.
  int S = 0;
  for (; S + 4 <= N; S += 4) {
    uint64_t Four;
    std::memcpy(&Four, Freq + S, sizeof Four);
    if (Four == 0) continue;
    for (int J = S; J < S + 4; ++J) {
      if (Freq[J] != 0) B.Heap[++B.HeapSize] = static_cast<uint16_t>(J);
    }
  }
  for (; S < N; ++S) {
    if (Freq[S] != 0) B.Heap[++B.HeapSize] = static_cast<uint16_t>(S);
  }
  if (B.HeapSize < 2) {
    Code[B.Heap[1]] = 0;
    return B.Heap[1];
  }
  for (int I = B.HeapSize / 2; I >= 1; --I) B.SiftDown(I);

  int K;
  do {
    const int I = B.Heap[1];
    if (I < N) B.Order[B.OrderCount++] = static_cast<uint16_t>(I);
    B.Heap[1] = B.Heap[B.HeapSize--];
    B.SiftDown(1);
    const int J = B.Heap[1];
    if (J < N) B.Order[B.OrderCount++] = static_cast<uint16_t>(J);
    K = Avail++;
    Freq[K] = static_cast<uint16_t>(Freq[I] + Freq[J]);
    B.Heap[1] = static_cast<uint16_t>(K);
    B.SiftDown(1);
    State.FLeft[K] = static_cast<uint16_t>(I);
    State.FRight[K] = static_cast<uint16_t>(J);
  } while (B.HeapSize > 1);

  B.FitLengths(K);
  B.MakeCodes();
  return K;
}

}  // namespace zarnel
