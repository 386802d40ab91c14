// The -lh2- decoder (LHA 2.0 betas): LZ77 over an 8 KiB dictionary of spaces
// with adaptive Huffman codes for the characters (literals and match lengths)
// and for the upper bits of the distances, both updated after every symbol.
//
// The format. Bits are read most significant first. A character symbol below
// 256 is a literal; 285 is followed by 8 bits added to it; a symbol S of 256
// or more is a match of S - 253 bytes (3 to 287). Its distance is a position
// symbol P times 64 plus 6 bits, and the match starts distance + 1 bytes back.
//
// Both codes are trees kept in one array of slots, ordered so that counts
// never rise along it (the root first). An inner node's children stand in two
// neighbouring slots K (reached on a 0 bit) and K - 1 (on a 1 bit). Runs of
// slots of equal count form blocks; each block knows its leader, its lowest
// slot. Block ids come from a stack of free ids.
// - Counting a symbol walks from its leaf up to the root (which is not
//   counted by the walk): at each node, a node that is not its block's leader
//   trades what hangs below it with the leader's slot and goes on from there;
//   the slot then leaves its block (the leader moves on one slot) when the
//   block has more members, its count rises by one and it joins the block of
//   the slot before when their counts are now equal, else forms a block of its
//   own (a block left empty is given back).
// - The character tree starts with its 286 leaves, count 1, from the last slot
//   (symbol 0) backwards, and the inner nodes made pairwise from the back. When
//   the root's count reaches 32,768 the tree is rebuilt (Rebuild: the leaves'
//   counts halved, rounding up, the inner nodes made anew). The root's count
//   rises by one per symbol.
// - The position tree starts as a single leaf, position 0, in its root slot:
//   it then takes no bits. Before a distance is read, for every 64 bytes
//   written beyond the last addition (from 64 up to 8,128) position symbol
//   written / 64 is added: the last slot, a leaf, becomes an inner node over
//   its old leaf (1 bit) and the new leaf (0 bit, count 0), and the new symbol
//   is counted. From the first addition on the root's count stands at 65,535.
//   After 32,768 positions counted since the last rebuild the tree is rebuilt
//   and the count restarts from the root's rebuilt count.
#include <cstring>
#include <limits>
#include <memory>

#include "codec/Lh23.h"
#include "codec/MsbBitInput.h"
#include "codec/RingDictionary.h"

namespace zarnel {

namespace {

constexpr int CharSymbols = 286;
constexpr int ExtendedSymbol = CharSymbols - 1;  // followed by 8 bits
constexpr int CharSlots = 2 * CharSymbols - 1;
// The position tree's root: one slot after the character tree's last, so that
// the slot behind that one belongs to no block.
constexpr int PositionRoot = CharSlots + 1;
constexpr int PositionSymbols = 128;
constexpr int SlotCount = PositionRoot + 2 * PositionSymbols;
constexpr int PositionIds = CharSymbols;  // leaf ids of the positions
constexpr unsigned MatchBase = 256 - 3;
constexpr unsigned RebuildCount = 0x8000;
constexpr uint16_t PositionRootCount = 0xFFFF;
constexpr int64_t PositionStep = 64;
constexpr int64_t NoMorePositions = std::numeric_limits<int64_t>::max();

struct TAdaptiveTrees {
  uint16_t Count[SlotCount + 1];
  int16_t Child[SlotCount];  // inner node: its 0-bit child's slot; leaf: ~id
  int16_t Parent[SlotCount];
  int16_t BlockOf[SlotCount + 1];  // 0 for a slot never used: no block
  int16_t Leader[SlotCount];
  int16_t FreeIds[SlotCount];
  int Top = 2;  // ids 0 and 1 are taken from the start
  int16_t LeafSlot[CharSymbols + PositionSymbols];
  int LastPosition = PositionRoot;
  uint32_t PositionsCounted = 0;
  int64_t NextAddition = PositionStep;

  TAdaptiveTrees() {
    std::memset(BlockOf, 0, sizeof BlockOf);
    std::memset(Count, 0, sizeof Count);
    for (int I = 0; I < SlotCount; ++I) FreeIds[I] = static_cast<int16_t>(I);
    for (int S = 0; S < CharSymbols; ++S) {
      const int Slot = CharSlots - 1 - S;
      Count[Slot] = 1;
      Child[Slot] = static_cast<int16_t>(~S);
      LeafSlot[S] = static_cast<int16_t>(Slot);
      BlockOf[Slot] = 1;
    }
    Leader[1] = CharSymbols - 1;
    for (int J = CharSymbols - 2, I = CharSlots - 1; J >= 0; --J, I -= 2) {
      Count[J] = static_cast<uint16_t>(Count[I] + Count[I - 1]);
      Child[J] = static_cast<int16_t>(I);
      Parent[I] = Parent[I - 1] = static_cast<int16_t>(J);
      if (Count[J] == Count[J + 1]) BlockOf[J] = BlockOf[J + 1];
      else BlockOf[J] = FreeIds[Top++];
      Leader[BlockOf[J]] = static_cast<int16_t>(J);
    }
    Count[PositionRoot] = 1;
    Child[PositionRoot] = static_cast<int16_t>(~PositionIds);
    LeafSlot[PositionIds] = PositionRoot;
    NewBlock(PositionRoot);
  }

  inline void NewBlock(int Slot) {
    const int16_t B = FreeIds[Top++];
    BlockOf[Slot] = B;
    Leader[B] = static_cast<int16_t>(Slot);
  }

  inline void Hang(int Slot, int16_t What) {
    Child[Slot] = What;
    if (What >= 0) Parent[What] = Parent[What - 1] = static_cast<int16_t>(Slot);
    else LeafSlot[~What] = static_cast<int16_t>(Slot);
  }

  // Counts one at slot P, keeping the order; returns the parent of the slot
  // that was counted.
  inline int CountAt(int P) {
    const int B = BlockOf[P];
    const int Q = Leader[B];
    if (Q != P || BlockOf[P + 1] == B) {
      if (Q != P) {
        const int16_t Below = Child[P];
        Hang(P, Child[Q]);
        Hang(Q, Below);
        P = Q;
      }
      ++Leader[B];
      if (++Count[P] == Count[P - 1]) BlockOf[P] = BlockOf[P - 1];
      else NewBlock(P);
    } else if (++Count[P] == Count[P - 1]) {
      FreeIds[--Top] = static_cast<int16_t>(B);
      BlockOf[P] = BlockOf[P - 1];
    }
    return Parent[P];
  }

  // Slots From to To - 1: the leaves with halved counts, the inner nodes made
  // anew from the back, each placed in front of the leaves not above its count.
  void Rebuild(int From, int To) {
    int J = From;
    for (int I = From; I < To; ++I) {
      if (Child[I] < 0) {
        Count[J] = static_cast<uint16_t>((Count[I] + 1) / 2);
        Child[J] = Child[I];
        ++J;
      }
      if (Leader[BlockOf[I]] == I) FreeIds[--Top] = BlockOf[I];
    }
    --J;
    auto MoveLeaf = [&](int& I) {
      Count[I] = Count[J];
      Child[I] = Child[J];
      --I;
      --J;
    };
    for (int I = To - 1, L = To - 2; I >= From; L -= 2) {
      while (I >= L) MoveLeaf(I);
      const unsigned F = Count[L] + Count[L + 1];
      int K = From;
      while (K <= J && F < Count[K]) ++K;
      while (J >= K) MoveLeaf(I);
      Count[I] = static_cast<uint16_t>(F);
      Child[I] = static_cast<int16_t>(L + 1);
      --I;
    }
    unsigned Previous = 0;
    int16_t B = 0;
    for (int I = From; I < To; ++I) {
      const int16_t C = Child[I];
      if (C < 0) LeafSlot[~C] = static_cast<int16_t>(I);
      else Parent[C] = Parent[C - 1] = static_cast<int16_t>(I);
      if (Count[I] == Previous) {
        BlockOf[I] = B;
      } else {
        NewBlock(I);
        B = BlockOf[I];
        Previous = Count[I];
      }
    }
  }

  inline void CountChar(int S) {
    if (Count[0] == RebuildCount) Rebuild(0, CharSlots);
    ++Count[0];
    int Q = LeafSlot[S];
    do Q = CountAt(Q);
    while (Q != 0);
  }

  inline void CountPosition(int P) {
    if (PositionsCounted == RebuildCount) {
      Rebuild(PositionRoot, LastPosition + 1);
      PositionsCounted = Count[PositionRoot];
      Count[PositionRoot] = PositionRootCount;
    }
    for (int Q = LeafSlot[PositionIds + P]; Q != PositionRoot;) Q = CountAt(Q);
    ++PositionsCounted;
  }

  void AddPosition(int P) {
    const int L = LastPosition;
    const int Old = L + 1;
    const int New = L + 2;
    Hang(Old, Child[L]);
    Child[New] = static_cast<int16_t>(~(PositionIds + P));
    Child[L] = static_cast<int16_t>(New);
    Count[Old] = Count[L];
    Count[New] = 0;
    BlockOf[Old] = BlockOf[L];
    if (L == PositionRoot) {
      Count[PositionRoot] = PositionRootCount;
      ++Leader[BlockOf[PositionRoot]];
    }
    Parent[Old] = Parent[New] = static_cast<int16_t>(L);
    NewBlock(New);
    LeafSlot[PositionIds + P] = static_cast<int16_t>(New);
    LastPosition = New;
    CountPosition(P);
  }

  // The leaf id below Node, taking one bit per inner node.
  inline int Walk(TMsbBitInput& In, int Node) {
    int C = Child[Node];
    while (C >= 0) {
      uint32_t Bits = In.Peek(32);
      int Used = 0;
      do {
        C = Child[C - static_cast<int>(Bits >> 31)];
        Bits <<= 1;
        ++Used;
      } while (C >= 0 && Used < 32);
      In.Drop(Used);
    }
    return ~C;
  }

  inline unsigned ReadChar(TMsbBitInput& In) {
    const int S = Walk(In, 0);
    CountChar(S);
    return S == ExtendedSymbol ? static_cast<unsigned>(S) + In.Get(8) : static_cast<unsigned>(S);
  }

  inline unsigned ReadDistance(TMsbBitInput& In, int64_t Written) {
    while (Written > NextAddition) {
      AddPosition(static_cast<int>(NextAddition / PositionStep));
      NextAddition += PositionStep;
      if (NextAddition >= PositionStep * PositionSymbols) NextAddition = NoMorePositions;
    }
    const int P = Walk(In, PositionRoot) - PositionIds;
    CountPosition(P);
    return static_cast<unsigned>(P) << 6 | In.Get(6);
  }
};

struct TLh2Decoder {
  TAdaptiveTrees Trees;
  TRingDictionary<8192> Dictionary{0x20};
};

}  // namespace

void Lh2Decode(TZarnelThreadSafety& State, int64_t Count) {
  if (Count <= 0) return;
  auto D = std::make_unique<TLh2Decoder>();
  TMsbBitInput In(State);
  int64_t Written = 0;
  while (Written < Count) {
    const unsigned S = D->Trees.ReadChar(In);
    if (S < 256) {
      D->Dictionary.Put(State, static_cast<uint8_t>(S));
      ++Written;
      continue;
    }
    const unsigned Length = S - MatchBase;
    D->Dictionary.Copy(State, D->Trees.ReadDistance(In, Written), Length, Count - Written);
    Written += Length;
  }
}

}  // namespace zarnel
