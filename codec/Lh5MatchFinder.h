// The -lh5- family's match finder: a trie with compressed paths over the
// strings that start at the last positions of the dictionary (8,191 for -lh5-),
// updated by one deletion and one insertion per position. A node's children
// hang in hash chains keyed by the node and the next byte; node positions are
// passed up lazily (the pending bit marks a node whose parent has not yet been
// given its position). The reported positions become distance values in the
// packed data, so every update of the trie below is part of the -lh5- output
// format.
//
// Node numbers, with W the dictionary size (8,192 for -lh5-): 0 is "no node"
// and a scratch entry; 1 to W - 1 are internal nodes; W + c is the root of the
// strings that start with byte c; W to 2W - 1 are also the leaves of the window
// positions. Roots and leaves share numbers: leaves use Parent, Next and Slot
// of their node entry, roots its Pos (always 0) and their level entry.
//
// How a child is found is not part of the format (a node has at most one child
// per byte), so the chains are singly linked, each node knowing its chain, in a
// table larger than the format needs, with a hash that keeps them short.
//
// The finder is a template over the dictionary size, for -lh5- only: it runs on
// the state's 16-bit tables, or on tables of the same shape of its own (the
// larger dictionaries have a finder of their own, Lh7MatchFinder.h; the window
// layout here is theirs too). It keeps the current position and match in the
// caller's variables, so that the encoder's loop holds them in registers;
// everything here is inlined into that loop.
#pragma once

#include <algorithm>
#include <cstring>

#include "codec/CodecState.h"
#include "codec/Lh5Format.h"

namespace zarnel::lh5 {

// The dictionary of one family member and the tables its finder works on.
template <int Bits>
struct TTrieShape;
template <>
struct TTrieShape<Lh5.DictionaryBits> {
  static constexpr int WindowSize = Lh5.DictionarySize();
  using TNode = TLh5TrieNode;
  using TLink = int16_t;
  using TPos = uint16_t;
  static constexpr TPos PendingBit = 0x8000;
  static constexpr int ChainSlots = Lh5ChainSlots;
};

// The window layout of a dictionary of 2^Bits bytes: two dictionary halves, the
// look-ahead, and one byte behind.
template <int Bits>
struct TWindowLayout {
  static constexpr int WindowSize = 1 << Bits;  // dictionary; also the first leaf number
  static constexpr int RootBase = WindowSize;   // the root of the strings that start with byte c
  static constexpr int LastInternalNode = WindowSize - 1;
  static constexpr int LookAheadStart = WindowSize + MaxMatch;  // where the encoder starts
  static constexpr int WindowEnd = 2 * WindowSize + MaxMatch;
  static constexpr int WindowBytes = WindowEnd + 1;
  static constexpr int NodeCount = 2 * WindowSize;          // internal nodes and leaves
  static constexpr int LevelCount = WindowSize + MaxMatch;  // internal nodes and roots
  // A recorded position at or after Pos was recorded before the last slide; its
  // bytes now stand one dictionary lower.
  static int Unslid(int P, int Pos) { return P >= Pos ? P - WindowSize : P; }
};

// -lh5-'s layout, the one of the state's tables.
using TLh5Layout = TWindowLayout<Lh5.DictionaryBits>;
constexpr int WindowSize = TLh5Layout::WindowSize;
constexpr int RootBase = TLh5Layout::RootBase;
constexpr int LookAheadStart = TLh5Layout::LookAheadStart;
constexpr int WindowEnd = TLh5Layout::WindowEnd;
static_assert(TrieNodeCount == TLh5Layout::NodeCount && TrieLevelCount == TLh5Layout::LevelCount &&
              Lh5WindowBytes == TLh5Layout::WindowBytes);

// A window and trie of their own, for a finder that runs beside the state's.
template <int Bits>
struct TBasicFinderTables {
  using Lay = TWindowLayout<Bits>;
  using Sh = TTrieShape<Bits>;
  alignas(64) typename Sh::TNode Node[Lay::NodeCount];
  TLh5TrieLevel Lvl[Lay::LevelCount];
  typename Sh::TLink Head[Sh::ChainSlots];
  uint8_t Window[Lay::WindowBytes];
};
using TFinderTables = TBasicFinderTables<Lh5.DictionaryBits>;

template <int Bits>
class TBasicMatchFinder {
  using Lay = TWindowLayout<Bits>;
  using Sh = TTrieShape<Bits>;
  using TLink = typename Sh::TLink;
  using TPos = typename Sh::TPos;
  static constexpr int WindowSize = Lay::WindowSize;
  static constexpr int RootBase = Lay::RootBase;
  static constexpr int LastInternalNode = Lay::LastInternalNode;
  static constexpr TPos PendingBit = Sh::PendingBit;
  static constexpr int ChainSlots = Sh::ChainSlots;
  static int Unslid(int P, int Pos) { return Lay::Unslid(P, Pos); }

public:
  explicit TBasicMatchFinder(TZarnelThreadSafety& State) requires(Bits == Lh5.DictionaryBits)
      : Window(State.FWindow),
        Node(State.FTrieNode),
        Lvl(State.FTrieLevel),
        Head(State.FChainHead),
        FreeNode(State.FFreeNode),
        SmallLength(&State.FSmallTrieLength) {}
  explicit TBasicMatchFinder(TBasicFinderTables<Bits>& T)
      : Window(T.Window), Node(T.Node), Lvl(T.Lvl), Head(T.Head), FreeNode(1), SmallLength(nullptr) {}

  // The first free internal node, for the state.
  int FirstFree() const { return FreeNode; }

  // Empties the trie.
  void Start();
  // The longest source StartSmall serves: its positions stay in the first
  // window (no slide), so few leaves and internal nodes can be reached.
  static constexpr int SmallSourceLimit = WindowSize / 2;
  // Empties the trie for a source of Length bytes (1 to SmallSourceLimit),
  // read whole into the first window: of the leaves and internal nodes only
  // those it can reach are set (the chain heads all, as Start sets them). The
  // tables reached hold what Start leaves there, so the matches are Start's;
  // a small file no longer pays for setting up the whole trie. On the state's
  // tables, after another small source, only the chain heads that source's
  // nodes can have set are emptied, not all of them.
  __attribute__((noinline)) void StartSmall(int Length);
  // Inserts Pos; BestLen and BestPos hold the previous position's match and
  // receive this one's (BestLen 1 to 256; BestPos unchanged when it is 1).
  inline void Insert(int Pos, int& BestLen, int& BestPos);
  // Removes the leaf numbered Pos (the position one window back), and its parent
  // when only one child is left under it.
  inline void Delete(int Pos);

private:
  uint8_t* const Window;
  typename Sh::TNode* const Node;
  TLh5TrieLevel* const Lvl;
  TLink* const Head;
  int FreeNode;
  // The length of the small source the tables were last set up for, 0 after
  // any other use (only the state's tables keep it; nullptr: unknown).
  int16_t* const SmallLength;

  // The children of Q occupy 256 consecutive slots, so two children of one node
  // never share a chain.
  static int SlotOf(int Q, int C) { return (Q * 0x9E5 + C) & (ChainSlots - 1); }

  // The child of Q whose edge starts with C, or 0. Entry 0's parent is a
  // sentinel, so the walk ends at the end of the chain.
  int FindChild(int Q, int C) {
    int R = Head[SlotOf(Q, C)];
    Node[0].Parent = static_cast<TLink>(Q);
    while (Node[R].Parent != Q) R = Node[R].Next;
    return R;
  }

  // Makes R the child of Q for byte C, first in its chain.
  void AttachChild(int Q, int C, int R) {
    const int H = SlotOf(Q, C);
    Node[R].Next = Head[H];
    Node[R].Slot = static_cast<decltype(Node[R].Slot)>(H);
    Head[H] = static_cast<TLink>(R);
    Node[R].Parent = static_cast<TLink>(Q);
    ++Lvl[Q].ChildCount;
  }

  // The link that leads to chain member N. Chains are short; N is mostly first.
  TLink* LinkTo(int N) {
    TLink* L = &Head[Node[N].Slot];
    while (*L != N) L = &Node[*L].Next;
    return L;
  }

  // Unlinks N from its hash chain.
  void Unchain(int N) { *LinkTo(N) = Node[N].Next; }

  // Puts N into Old's place in Old's chain.
  void TakePlace(int N, int Old) {
    *LinkTo(Old) = static_cast<TLink>(N);
    Node[N].Next = Node[Old].Next;
    Node[N].Slot = Node[Old].Slot;
  }

  // Puts a new internal node of level BestLen between Old and its parent; BestPos
  // is the position the comparison with Pos ran against.
  void SplitNode(int Old, int Pos, int BestLen, int BestPos) {
    const int New = FreeNode;
    FreeNode = Node[New].Next;
    Lvl[New].ChildCount = 0;
    TakePlace(New, Old);
    Node[New].Parent = Node[Old].Parent;
    Lvl[New].Level = static_cast<uint8_t>(BestLen);
    Node[New].Pos = static_cast<TPos>(Pos);
    AttachChild(New, Window[BestPos + BestLen], Old);
    AttachChild(New, Window[Pos + BestLen], Pos);
  }
};

template <int Bits>
inline void TBasicMatchFinder<Bits>::Start() {
  for (int I = RootBase; I < RootBase + 256; ++I) {
    Lvl[I].Level = 1;
    Node[I].Pos = 0;
  }
  for (int I = WindowSize; I < 2 * WindowSize; ++I) Node[I].Parent = 0;
  FreeNode = 1;
  for (int I = 1; I < LastInternalNode; ++I) Node[I].Next = static_cast<TLink>(I + 1);
  Node[LastInternalNode].Next = 0;
  for (int I = 0; I < ChainSlots; ++I) Head[I] = 0;
  if (SmallLength) *SmallLength = 0;
}

template <int Bits>
void TBasicMatchFinder<Bits>::StartSmall(int Length) {
  // A chain head that is set names a node of that chain, and a source of
  // Previous bytes used only the nodes set up below for it: emptying the
  // chains of those nodes (stale ones included) empties every chain head.
  const int Previous = SmallLength ? *SmallLength : 0;
  if (SmallLength) *SmallLength = static_cast<int16_t>(Length);
  // The encoder inserts and deletes the leaves of positions LookAheadStart to
  // LookAheadStart + Length; a chain holds only nodes inserted since here.
  // Every internal node has two children or more: a trie of Length + 1 leaves
  // holds fewer than Length + 1 internal nodes, taken from the front of the
  // free list (freed ones go back to its front).
  const int FirstLeaf = Lay::LookAheadStart;
  const int LastLeaf = FirstLeaf + Length + 1;
  const int LastUsable = std::min(LastInternalNode, Length + 2);
  const auto EmptyLeaf = [this](int I) { Node[I].Parent = 0; };
  const auto FreeInternal = [this](int I) { Node[I].Next = static_cast<TLink>(I + 1); };
  if (Previous > 0) {
    // One pass over the entries both sources use.
    const auto EmptyChainsAndSet = [this](int From, int LastUsed, int LastSet, auto Set) {
      int I = From;
      for (const int Both = std::min(LastUsed, LastSet); I <= Both; ++I) {
        Head[Node[I].Slot & (ChainSlots - 1)] = 0;
        Set(I);
      }
      for (; I <= LastUsed; ++I) Head[Node[I].Slot & (ChainSlots - 1)] = 0;
      for (; I <= LastSet; ++I) Set(I);
    };
    EmptyChainsAndSet(1, std::min(LastInternalNode, Previous + 2), LastUsable, FreeInternal);
    EmptyChainsAndSet(FirstLeaf, FirstLeaf + Previous + 1, LastLeaf, EmptyLeaf);
  } else {
    for (int I = 0; I < ChainSlots; ++I) Head[I] = 0;
    // Packing never changes a root's level or Pos, and a small source uses no
    // leaf that shares a root's node entry: after another small source they
    // still hold what was set here.
    for (int I = RootBase; I < RootBase + 256; ++I) {
      Lvl[I].Level = 1;
      Node[I].Pos = 0;
    }
    for (int I = FirstLeaf; I <= LastLeaf; ++I) EmptyLeaf(I);
    for (int I = 1; I <= LastUsable; ++I) FreeInternal(I);
  }
  FreeNode = 1;
  Node[LastInternalNode].Next = 0;
}

template <int Bits>
__attribute__((always_inline)) inline void TBasicMatchFinder<Bits>::Insert(int Pos, int& OutLen, int& OutPos) {
  const uint8_t* const A = Window + Pos;
  int BestLen = OutLen;
  int Q, R;

  if (BestLen >= 4) {
    // The previous position matched 4 or more bytes at OutPos, so this one
    // shares at least BestLen - 1 bytes with the string after it: start from that
    // string's leaf instead of from the root.
    --BestLen;
    R = (OutPos + 1) | WindowSize;
    while (Node[R].Parent == 0) R = Node[R].Next;  // follow leaves replaced by full matches
    Q = Node[R].Parent;
    while (Lvl[Q].Level >= BestLen) {
      R = Q;
      Q = Node[Q].Parent;
    }
    int U = Q;
    while (Node[U].Pos & PendingBit) {
      Node[U].Pos = static_cast<TPos>(Pos);
      U = Node[U].Parent;
    }
    if (U < WindowSize) Node[U].Pos = static_cast<TPos>(Pos | PendingBit);
  } else {
    Q = A[0] + RootBase;
    R = FindChild(Q, A[1]);
    if (R == 0) {
      AttachChild(Q, A[1], Pos);
      OutLen = 1;
      return;
    }
    BestLen = 2;
  }

  // R is the next node to enter; BestLen bytes are known to match.
  int BestPos;
  for (;;) {
    int J;
    if (R >= WindowSize) {
      J = MaxMatch;
      BestPos = R;
    } else {
      J = Lvl[R].Level;
      BestPos = Node[R].Pos & ~PendingBit;
    }
    BestPos = Unslid(BestPos, Pos);

    const uint8_t* const B = Window + BestPos;
    while (BestLen < J) {
      if (A[BestLen] != B[BestLen]) {
        OutLen = BestLen;
        OutPos = BestPos;
        SplitNode(R, Pos, BestLen, BestPos);
        return;
      }
      ++BestLen;
    }
    if (BestLen == MaxMatch) break;

    Node[R].Pos = static_cast<TPos>(Pos);
    Q = R;
    R = FindChild(Q, A[BestLen]);
    if (R == 0) {
      AttachChild(Q, A[BestLen], Pos);
      OutLen = BestLen;
      OutPos = BestPos;
      return;
    }
    ++BestLen;
  }

  // A full match of 256 bytes with the leaf R: Pos takes R's place, and R leads
  // on to Pos, so that a later start from R finds the trie again.
  OutLen = BestLen;
  OutPos = BestPos;
  TakePlace(Pos, R);
  Node[Pos].Parent = static_cast<TLink>(Q);
  Node[R].Parent = 0;
  Node[R].Next = static_cast<TLink>(Pos);
}

template <int Bits>
__attribute__((always_inline)) inline void TBasicMatchFinder<Bits>::Delete(int Pos) {
  if (Node[Pos].Parent == 0) return;
  Unchain(Pos);
  const int R = Node[Pos].Parent;
  Node[Pos].Parent = 0;
  --Lvl[R].ChildCount;
  if (R >= RootBase || Lvl[R].ChildCount > 1) return;

  // The newest position is passed up through the nodes that wait for it.
  const int T = Unslid(Node[R].Pos & ~PendingBit, Pos);
  int Newest = T;
  int Q = Node[R].Parent;
  while (Node[Q].Pos & PendingBit) {
    const int U = Unslid(Node[Q].Pos & ~PendingBit, Pos);
    if (U > Newest) Newest = U;
    Node[Q].Pos = static_cast<TPos>(Newest | WindowSize);
    Q = Node[Q].Parent;
  }
  if (Q < WindowSize) {
    const int U = Unslid(Node[Q].Pos, Pos);
    if (U > Newest) Newest = U;
    Node[Q].Pos = static_cast<TPos>(Newest | WindowSize | PendingBit);
  }

  // The remaining child takes R's place, and R goes back to the free list.
  const int Child = FindChild(R, Window[T + Lvl[R].Level]);
  Unchain(Child);
  TakePlace(Child, R);
  Node[Child].Parent = Node[R].Parent;
  Node[R].Parent = 0;
  Node[R].Next = static_cast<TLink>(FreeNode);
  FreeNode = R;
}

using TMatchFinder = TBasicMatchFinder<Lh5.DictionaryBits>;

}  // namespace zarnel::lh5
