// The -lh1- match finder: 4,096 binary search trees over the window, chosen by
// a hash of a string's first three bytes, whose nodes are the window positions.
// Each tree also keeps its nodes in a list in the order of their strings, so
// that positions whose match is not used can mostly be placed without a
// descent; the trees take the same shape either way. The reported matches
// become the packed data, so every update below is part of the output format.
//
// Works on the finder's own tables (TLh1FinderTables), which the codec state
// holds for one encoder and every parallel finder holds for itself; inlined
// into the encoders' loops.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#include "codec/Lh1Format.h"
#include "codec/Lh1Tables.h"
#if ZARNEL_X86_SPECIFIC
#include "codec/x86/ConditionalMove.h"
#endif

namespace zarnel::lh1 {

constexpr int Nil = WindowSize;            // no node
constexpr int TreeRoots = WindowSize + 1;  // number of the first root (FTreeRoot[0])

// The first K from I on (I below 60) where the 60-byte strings at A and B
// differ, or 60 when they agree from I to the end.
inline int FirstDifference(const uint8_t* A, const uint8_t* B, int I) {
  static_assert(std::endian::native == std::endian::little);
  for (; I < MaxMatch; I += 8) {
    uint64_t X, Y;
    std::memcpy(&X, A + I, 8);
    std::memcpy(&Y, B + I, 8);
    if (X != Y) {
      I += std::countr_zero(X ^ Y) >> 3;
      return I < MaxMatch ? I : MaxMatch;
    }
  }
  return MaxMatch;
}

inline uint64_t LoadBigEndian(const uint8_t* P) {
  uint64_t V;
  std::memcpy(&V, P, 8);
  return __builtin_bswap64(V);
}

// How many of the 60 bytes at A and B agree, knowing that the first From do
// (From below 60); Greater tells whether A is above B where they differ. Eight
// bytes read as one big-endian number settle both at once in most cases.
inline int CompareFrom(const uint8_t* A, const uint8_t* B, int From, bool& Greater) {
  const uint64_t X = LoadBigEndian(A + From);
  const uint64_t Y = LoadBigEndian(B + From);
  if (X != Y) [[likely]] {
    Greater = X > Y;
    const int I = From + (std::countl_zero(X ^ Y) >> 3);
    return I < MaxMatch ? I : MaxMatch;
  }
  const int I = FirstDifference(A, B, From + 8);
  Greater = I < MaxMatch && A[I] > B[I];
  return I;
}

inline uint32_t FirstThree(const uint8_t* P) {
  uint32_t V;
  std::memcpy(&V, P, 4);
  return V & 0xFFFFFF;
}

inline int TreeRootOf(const uint8_t* Text, int X) {
  unsigned Y = Text[X + 1] ^ Text[X + 2];
  return TreeRoots + Text[X] + 256 * static_cast<int>((Y ^ (Y >> 4)) & 15);
}

// A if C, else B, without a branch (one conditional move on x86-64): for
// choices as hard to foresee as the tree's shape, which the compiler would
// otherwise often make with a jump.
template <class T>
inline T Choose(bool C, T A, T B) {
#if ZARNEL_X86_SPECIFIC
  return x86::ConditionalMove(C, A, B);
#else
  return C ? A : B;
#endif
}

// A node's record as one word: left child in bits 0 to 15, right child in 16
// to 31, parent in 32 to 47, FTreeSame in 48 to 55.
static_assert(sizeof(TLh1TreeNode) == 8);

inline uint64_t LoadNode(const TLh1TreeNode* Nodes, int X) {
  uint64_t V;
  std::memcpy(&V, Nodes + X, 8);
  return V;
}

inline int ChildIn(uint64_t V, int Dir) {
  return static_cast<int>((V >> (16 * Dir)) & 0xFFFF);
}
inline int SameIn(uint64_t V) {
  return static_cast<int>((V >> 48) & 0xFF);
}

// The only child of root P.
inline uint16_t& RootChild(TLh1FinderTables& State, int P) {
  return State.FTreeRoot[P - TreeRoots];
}

// The child link of Up (a node or a root) that leads to X.
inline uint16_t& LinkToChild(TLh1FinderTables& State, int Up, int X) {
  const bool IsRoot = Up >= TreeRoots;
  uint16_t* Child = State.FTreeNode[Choose(IsRoot, Nil, Up)].Child;
  uint16_t* Link = Child + (Child[1] == X);
  uint16_t* RootLink = &State.FTreeRoot[(Up - TreeRoots) & WindowMask];
  return *Choose(IsRoot, RootLink, Link);
}

// R joins the ordered list of its tree between A and B (either may be Nil).
inline void ListInsert(TLh1FinderTables& State, int R, int A, int B) {
  TLh1Neighbours* Order = State.FTreeOrder;
  Order[R].Prev = static_cast<uint16_t>(A);
  Order[R].Next = static_cast<uint16_t>(B);
  Order[A].Next = static_cast<uint16_t>(R);
  Order[B].Prev = static_cast<uint16_t>(R);
}

// R becomes a leaf below P (a node or a root) on side Dir (1 right, 0 left),
// sharing I bytes with it.
inline void AttachLeaf(TLh1FinderTables& State, int R, int P, int Dir, int I) {
  TLh1TreeNode* Nodes = State.FTreeNode;
  Nodes[R] = TLh1TreeNode{{Nil, Nil}, static_cast<int16_t>(P), static_cast<uint8_t>(I), 0};
  if (P >= TreeRoots) {
    RootChild(State, P) = static_cast<uint16_t>(R);
    ListInsert(State, R, Nil, Nil);
    return;
  }
  Nodes[P].Child[Dir] = static_cast<uint16_t>(R);
  const TLh1Neighbours Around = State.FTreeOrder[P];
  ListInsert(State, R, Choose<int>(Dir, P, Around.Prev), Choose<int>(Dir, Around.Next, P));
}

// R, whose string equals P's over all 60 bytes, takes P's place in the tree.
inline void ReplaceNode(TLh1FinderTables& State, int R, int P) {
  TLh1TreeNode* Nodes = State.FTreeNode;
  const TLh1TreeNode Old = Nodes[P];
  Nodes[R] = Old;
  Nodes[Old.Child[0]].Parent = static_cast<int16_t>(R);
  Nodes[Old.Child[1]].Parent = static_cast<int16_t>(R);
  LinkToChild(State, Old.Parent, P) = static_cast<uint16_t>(R);
  Nodes[P].Parent = Nil;
  ListInsert(State, R, State.FTreeOrder[P].Prev, State.FTreeOrder[P].Next);
}

// Inserts R by a descent from its root. With FindMatch the best match is left
// in FMatchLen and FMatchPos; without it only the tree changes.
//
// I is what the key shares with the parent of X, and X shares J = Same with
// that parent. Where J is below I, key and X agree on exactly J bytes and
// differ at the next; where J equals I they agree on at least J; where J is
// above I they agree on exactly I and differ at the next as key and parent
// do. So comparing on from the smaller of I and J gives what they share and
// which way to go, at every node alike: a branch on which case it is would be
// as hard to foresee as the descent.
template <bool FindMatch>
inline void InsertNodeAt(TLh1FinderTables& State, int R) {
  const uint8_t* Text = State.FText;
  const TLh1TreeNode* Nodes = State.FTreeNode;
  const uint8_t* Key = Text + R;

  int P = TreeRootOf(Text, R);
  int X = RootChild(State, P);
  int Dir = 1;  // side of P that X is on: 1 right (key above P), 0 left
  int I = 1;    // bytes the key shares with P; all strings of a tree share 1
  int MatchLen = 0;
  int MatchPos = State.FMatchPos;
  uint64_t Rec = LoadNode(Nodes, X);
  while (X != Nil) {
    // Both children's records are loaded while X is compared, so that the
    // next step does not wait for one.
    const uint64_t Lower = LoadNode(Nodes, ChildIn(Rec, 0));
    const uint64_t Upper = LoadNode(Nodes, ChildIn(Rec, 1));
    const int J = SameIn(Rec);
    bool Greater;
    I = CompareFrom(Key, Text + X, J < I ? J : I, Greater);
    if (FindMatch) {
      // Of equal matches the nearer one wins. (Without branches: which way
      // this goes is as hard to foresee as the descent itself.)
      const int Distance = ((R - X) & WindowMask) - 1;
      const bool Take = (I >= MinMatch) & ((I > MatchLen) | ((I == MatchLen) & (Distance < MatchPos)));
      MatchPos = Choose(Take, Distance, MatchPos);
      MatchLen = Choose(Take, I, MatchLen);
    }
    if (I >= MaxMatch) [[unlikely]] {
      ReplaceNode(State, R, X);
      if (FindMatch) {
        State.FMatchLen = static_cast<uint16_t>(MatchLen);
        State.FMatchPos = static_cast<uint16_t>(MatchPos);
      }
      return;
    }
    P = X;
    Dir = Greater;
    X = ChildIn(Rec, Dir);
    const uint64_t Mask = uint64_t{0} - static_cast<uint64_t>(Dir);
    Rec = Lower ^ ((Lower ^ Upper) & Mask);
  }
  AttachLeaf(State, R, P, Dir, I);
  if (FindMatch) {
    State.FMatchLen = static_cast<uint16_t>(MatchLen);
    State.FMatchPos = static_cast<uint16_t>(MatchPos);
  }
}

// The best match of R among the nodes on the path from its tree's root down to
// Leaf, which shares Same bytes with R: what a descent from the root to Leaf
// finds (the longest, of equal ones the nearest). Walking up, what R shares
// with each node is at least the least of what it shares with Leaf and the
// shared lengths of the links passed, so that every comparison starts there
// without waiting for the one before.
inline void MatchOnPath(TLh1FinderTables& State, int R, int Leaf, int Same) {
  const uint8_t* Text = State.FText;
  const TLh1TreeNode* Nodes = State.FTreeNode;
  const uint8_t* Key = Text + R;
  const bool Take = Same >= MinMatch;
  int MatchLen = Choose(Take, Same, 0);
  int MatchPos = Choose(Take, ((R - Leaf) & WindowMask) - 1, static_cast<int>(State.FMatchPos));
  int Bound = Same;
  uint64_t Rec = LoadNode(Nodes, Leaf);
  for (int Up = static_cast<int>((Rec >> 32) & 0xFFFF); Up < TreeRoots; Up = static_cast<int>((Rec >> 32) & 0xFFFF)) {
    const int J = SameIn(Rec);
    Bound = Bound < J ? Bound : J;
    Rec = LoadNode(Nodes, Up);
    const int I = FirstDifference(Key, Text + Up, Bound);
    const int Distance = ((R - Up) & WindowMask) - 1;
    const bool Better = (I >= MinMatch) & ((I > MatchLen) | ((I == MatchLen) & (Distance < MatchPos)));
    MatchPos = Choose(Better, Distance, MatchPos);
    MatchLen = Choose(Better, I, MatchLen);
  }
  State.FMatchLen = static_cast<uint16_t>(MatchLen);
  State.FMatchPos = static_cast<uint16_t>(MatchPos);
}

// Inserts R without a descent when its place can be told from the ordered list: the string at R is the string at R - 1
// without its first byte, so R's neighbours in order are usually those of R - 1, one position on. Once the key lies
// strictly between two neighbours A and B, the tree has exactly one free link between them, A's right or B's left,
// which is where a descent would end. With FindMatch the match a descent would find is then taken from the path up from
// there. Returns false when no place was confirmed.
template <bool FindMatch>
inline bool InsertBeside(TLh1FinderTables& State, int R) {
  const uint8_t* Text = State.FText;
  const TLh1TreeNode* Nodes = State.FTreeNode;
  const TLh1Neighbours* Order = State.FTreeOrder;
  const uint8_t* Key = Text + R;
  const int Before = (R - 1) & WindowMask;
  // A candidate must be in a tree and share R's first three bytes, which puts
  // it in R's tree. (Any such node will do; the neighbours are only the best
  // guess.)
  const uint32_t Head = FirstThree(Key);
  int X = (Order[Before].Prev + 1) & WindowMask;
  if (FirstThree(Text + X) != Head || Nodes[X].Parent == Nil) {
    X = (Order[Before].Next + 1) & WindowMask;
    if (FirstThree(Text + X) != Head || Nodes[X].Parent == Nil) return false;
  }
  // Where R's string equals a node's over all 60 bytes, that node is the only
  // one in its tree, on R's path, and so its match.
  auto Replace = [&](int Equal) {
    ReplaceNode(State, R, Equal);
    if (FindMatch) {
      State.FMatchLen = MaxMatch;
      State.FMatchPos = static_cast<uint16_t>(((R - Equal) & WindowMask) - 1);
    }
    return true;
  };
  bool Greater;
  const int IX = CompareFrom(Key, Text + X, 3, Greater);
  if (IX >= MaxMatch) return Replace(X);
  // A few steps along the list before a descent is cheaper.
  constexpr int MaxSteps = 8;
  int A, B, IA = 0, IB = 0;
  if (Greater) {
    A = X;
    IA = IX;
    for (int Step = 0;; ++Step) {
      B = Order[A].Next;
      if (B == Nil) break;
      IB = CompareFrom(Key, Text + B, 1, Greater);
      if (IB >= MaxMatch) return Replace(B);
      if (!Greater) break;
      if (Step == MaxSteps) return false;
      A = B;
      IA = IB;
    }
  } else {
    B = X;
    IB = IX;
    for (int Step = 0;; ++Step) {
      A = Order[B].Prev;
      if (A == Nil) break;
      IA = CompareFrom(Key, Text + A, 1, Greater);
      if (IA >= MaxMatch) return Replace(A);
      if (Greater) break;
      if (Step == MaxSteps) return false;
      B = A;
      IB = IA;
    }
  }
  const bool Right = (A != Nil) & (Nodes[A].Child[1] == Nil);
  const int Leaf = Choose(Right, A, B);
  const int Same = Choose(Right, IA, IB);
  AttachLeaf(State, R, Leaf, Right, Same);
  if (FindMatch) MatchOnPath(State, R, Leaf, Same);
  return true;
}

inline void InsertUnmatched(TLh1FinderTables& State, int R) {
  if (!InsertBeside<false>(State, R)) InsertNodeAt<false>(State, R);
}

// Inserts R as InsertNodeAt<true> does, leaving the same match. AfterLiteral
// tells that R - 1 had no match of 3 bytes: then no neighbour of R - 1 one
// position on shares R's first three bytes, and the list cannot help.
inline void InsertMatched(TLh1FinderTables& State, int R, bool AfterLiteral) {
  if (AfterLiteral || !InsertBeside<true>(State, R)) InsertNodeAt<true>(State, R);
}

inline void SetSame(TLh1FinderTables& State, int Q, int N) {
  State.FTreeNode[Q].Same = static_cast<uint8_t>(N);
}

// What Q shares with Up (a node or a root), knowing that they share at least
// From bytes: exactly so, as a node's shared length always is. Below a root
// that is 1. (Compared either way and chosen without a branch; the text of a
// root's number is never used.)
inline int SharedWith(const TLh1FinderTables& State, int Up, int Q, int From) {
  const int D = FirstDifference(State.FText + (Up & WindowMask), State.FText + (Q & WindowMask), From);
  return Choose(Up >= TreeRoots, 1, D);
}

// Q gets the new parent P: how many leading bytes they share.
inline void LinkSameAt(TLh1FinderTables& State, int N, int P, int Q) {
  SetSame(State, Q, SharedWith(State, P, Q, N));
}

// R replaces its parent Q below P. Strings in order X < Y < Z: X and Z share
// the smaller of what X and Y and what Y and Z share, and when those differ,
// exactly that.
inline void LinkNodeAt(TLh1FinderTables& State, int P, int Q, int R) {
  const int SameQ = State.FTreeNode[Q].Same;
  const int SameR = State.FTreeNode[R].Same;
  LinkSameAt(State, SameQ < SameR ? SameQ : SameR, P, R);
}

// P leaves its tree. A missing child is node Nil, whose record absorbs what is
// written for it, so that the cases of no child and one child go alike.
inline void DeleteNodeAt(TLh1FinderTables& State, int P) {
  TLh1TreeNode* Nodes = State.FTreeNode;
  TLh1Neighbours* Order = State.FTreeOrder;
  const TLh1TreeNode Old = Nodes[P];
  if (Old.Parent == Nil) return;
  const TLh1Neighbours Around = Order[P];
  const int Before = Around.Prev;
  Order[Before].Next = Around.Next;
  Order[Around.Next].Prev = static_cast<uint16_t>(Before);
  const int Up = Old.Parent;
  const int LeftOfP = Old.Child[0];
  const int RightOfP = Old.Child[1];
  int Q;
  if ((LeftOfP == Nil) | (RightOfP == Nil)) {
    // The child (or Nil) takes P's place.
    Q = LeftOfP ^ RightOfP ^ Nil;
    LinkNodeAt(State, Up, P, Q);
  } else {
    // The rightmost node of P's left subtree is P's predecessor in order.
    // With LeftOfP <= Q < P < RightOfP, Q shares with P at least what LeftOfP
    // does, and each new link below starts its comparison there rather than
    // at byte 1.
    Q = Before;
    const int SameP = Old.Same;
    const int SameLeft = Nodes[LeftOfP].Same;
    const int SameRight = Nodes[RightOfP].Same;
    if (Q != LeftOfP) {
      const int LeftOfQ = Nodes[Q].Child[0];
      const int UpOfQ = Nodes[Q].Parent;
      LinkNodeAt(State, UpOfQ, Q, LeftOfQ);
      LinkSameAt(State, SameLeft, Q, LeftOfP);
      Nodes[UpOfQ].Child[1] = static_cast<uint16_t>(LeftOfQ);
      Nodes[LeftOfQ].Parent = static_cast<int16_t>(UpOfQ);
      Nodes[Q].Child[0] = static_cast<uint16_t>(LeftOfP);
      Nodes[LeftOfP].Parent = static_cast<int16_t>(Q);
    }
    LinkSameAt(State, SameLeft < SameP ? SameLeft : SameP, Up, Q);
    LinkSameAt(State, SameLeft < SameRight ? SameLeft : SameRight, Q, RightOfP);
    Nodes[Q].Child[1] = static_cast<uint16_t>(RightOfP);
    Nodes[RightOfP].Parent = static_cast<int16_t>(Q);
  }
  Nodes[Q].Parent = static_cast<int16_t>(Up);
  LinkToChild(State, Up, P) = static_cast<uint16_t>(Q);
  Nodes[P].Parent = Nil;
}

// Empties every tree.
inline void InitTreeAt(TLh1FinderTables& State) {
  for (auto& Node : State.FTreeNode) Node = TLh1TreeNode{{Nil, Nil}, Nil, 0, 0};
  for (auto& Child : State.FTreeRoot) Child = Nil;
}

// The byte B takes the place of the oldest position, Oldest, which has left its
// tree; the first MaxMatch - 1 positions are mirrored behind the window so that
// strings never wrap.
inline void PutWindowByte(TLh1FinderTables& State, int Oldest, uint8_t B) {
  State.FText[Oldest] = B;
  if (Oldest < MaxMatch - 1) State.FText[Oldest + WindowSize] = B;
}

}  // namespace zarnel::lh1
