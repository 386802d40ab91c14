// The -lh5- family's match finder with a window of its own, and the comparison
// of two tries that decides whether a segment's thread has caught up.
#include "codec/Lh5Parallel.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace zarnel::lh5 {

namespace {

// Whether two tries will give the same results from here on: the same leaves
// in the trie, the same replacements of leaves, and above every leaf the same
// nodes (level, child count, recorded position with its mark) up to the same
// root. Internal node numbers and the order of the hash chains may differ: they
// never change a result. A node met again is only checked to be the same one.
template <int Bits>
bool SameTrie(const typename TTrieShape<Bits>::TNode* AN, const TLh5TrieLevel* AL,
              const typename TTrieShape<Bits>::TNode* BN, const TLh5TrieLevel* BL) {
  using TLink = typename TTrieShape<Bits>::TLink;
  constexpr int WindowSize = TWindowLayout<Bits>::WindowSize;
  constexpr int RootBase = TWindowLayout<Bits>::RootBase;
  // Which node of B each node of A stands for, and back (no allocation: this
  // runs on the finders' threads).
  std::array<TLink, static_cast<size_t>(WindowSize)> MapAB;
  std::array<TLink, static_cast<size_t>(WindowSize)> MapBA;
  MapAB.fill(-1);
  MapBA.fill(-1);
  // Leaves out of the trie whose chain of replacements is known to be the same:
  // a run of equal bytes makes long chains that share their ends, and each
  // link is checked once.
  std::array<bool, static_cast<size_t>(WindowSize)> ChainSame;
  ChainSame.fill(false);
  for (int Leaf = WindowSize; Leaf < 2 * WindowSize; ++Leaf) {
    int A = AN[Leaf].Parent;
    int B = BN[Leaf].Parent;
    if ((A == 0) != (B == 0)) return false;
    if (A == 0) {
      // Not in the trie: the same chain of replacements up to a leaf that is.
      int X = Leaf;
      for (int Steps = 0;; ++Steps) {
        if (ChainSame[static_cast<size_t>(X - WindowSize)]) break;
        if (AN[X].Next != BN[X].Next || Steps > 2 * WindowSize) return false;
        ChainSame[static_cast<size_t>(X - WindowSize)] = true;
        X = AN[X].Next;
        if (X < WindowSize || X >= 2 * WindowSize) return false;
        if ((AN[X].Parent == 0) != (BN[X].Parent == 0)) return false;
        if (AN[X].Parent != 0) break;
      }
      continue;
    }
    for (;;) {
      if (A >= RootBase || B >= RootBase) {
        if (A != B) return false;
        break;
      }
      if (MapAB[static_cast<size_t>(A)] >= 0 || MapBA[static_cast<size_t>(B)] >= 0) {
        if (MapAB[static_cast<size_t>(A)] != B || MapBA[static_cast<size_t>(B)] != A) return false;
        break;
      }
      if (AL[A].Level != BL[B].Level || AL[A].ChildCount != BL[B].ChildCount || AN[A].Pos != BN[B].Pos) {
        return false;
      }
      MapAB[static_cast<size_t>(A)] = static_cast<TLink>(B);
      MapBA[static_cast<size_t>(B)] = static_cast<TLink>(A);
      A = AN[A].Parent;
      B = BN[B].Parent;
    }
  }
  return true;
}

}  // namespace

template <int Bits>
void TBasicWindowedFinder<Bits>::StartAt(const TSourceBytes& In, int64_t J, int64_t) {
  Finder.Start();
  D = J;
  Pos = J == 0 ? Lay::LookAheadStart : WindowSize;
  TWindowFeed<Bits>::FillAt(T->Window, In, J, Pos);
  BestLen = 0;
  BestPos = 0;
  Finder.Insert(Pos, BestLen, BestPos);
}

template <int Bits>
void TBasicWindowedFinder<Bits>::Slide(const TSourceBytes& In) {
  TWindowFeed<Bits>::Slide(T->Window, In, D);
  Pos = WindowSize;
}

template <int Bits>
void TBasicWindowedFinder<Bits>::SaveTo(TSnapshot& Snap) const {
  std::memcpy(Snap.Node, T->Node, sizeof Snap.Node);
  std::memcpy(Snap.Lvl, T->Lvl, sizeof Snap.Lvl);
  Snap.BestLen = BestLen;
  Snap.BestPos = BestPos;
}

template <int Bits>
bool TBasicWindowedFinder<Bits>::SameAs(const TSnapshot& Snap) const {
  return Snap.BestLen == BestLen && Snap.BestPos == BestPos && SameTrie<Bits>(T->Node, T->Lvl, Snap.Node, Snap.Lvl);
}

template class TBasicWindowedFinder<Lh5.DictionaryBits>;

}  // namespace zarnel::lh5
