// The -lh1- match finder with trees and a window of its own, and the
// comparison that decides whether a segment's thread has caught up.
#include "codec/Lh1Parallel.h"

#include <algorithm>
#include <cstring>

#include "codec/Lh1.h"
#include "codec/Lh1MatchFinder.h"

namespace zarnel::lh1 {

namespace {

int WindowPosOf(int64_t D) {
  return static_cast<int>((FirstWrite + D) & WindowMask);
}

}  // namespace

void TWindowedFinder::Insert() {
  TLh1FinderTables& S = *W;
  if (Every || D == NextDecision) {
    // Found is still the last position's.
    InsertMatched(S, R, Found != NoResult && LengthOf(Found) < MinMatch);
    const int Len = S.FMatchLen;
    Found = PackMatch(Len, S.FMatchPos);
    NextDecision = D + (Len < MinMatch ? 1 : Len);
  } else {
    InsertUnmatched(S, R);
    Found = NoResult;
  }
}

void TWindowedFinder::StartAt(const TSourceBytes& In, int64_t J, int64_t ResultsFrom) {
  TLh1FinderTables& S = *W;
  InitTreeAt(S);
  NextDecision = std::max(J, ResultsFrom);
  Every = false;
  uint8_t* Text = S.FText;
  D = J;
  R = WindowPosOf(J);
  if (J == 0) {
    std::memset(Text, WindowFill, FirstWrite);
    for (int I = 0; I < MaxMatch; ++I) Text[FirstWrite + I] = I < In.Avail ? *In.At(I) : 0;
    for (int I = 1; I <= MaxMatch; ++I) InsertNodeAt<false>(S, R - I);
  } else {
    for (int64_t X = J + MaxMatch - WindowSize; X < J + MaxMatch; ++X) {
      const int P = WindowPosOf(X);
      Text[P] = *In.At(X);
      if (P < MaxMatch - 1) Text[P + WindowSize] = Text[P];
    }
  }
  S.FMatchLen = 0;
  S.FMatchPos = 0;
  Insert();
}

void TWindowedFinder::Step(const TSourceBytes& In) {
  TLh1FinderTables& S = *W;
  const int Oldest = (R + MaxMatch) & WindowMask;
  DeleteNodeAt(S, Oldest);
  PutWindowByte(S, Oldest, *In.At(D + MaxMatch));
  ++D;
  R = (R + 1) & WindowMask;
  Insert();
}

void TWindowedFinder::StepNearEnd(const TSourceBytes& In, int64_t Length) {
  TLh1FinderTables& S = *W;
  const int Oldest = (R + MaxMatch) & WindowMask;
  DeleteNodeAt(S, Oldest);
  if (D + MaxMatch < Length) PutWindowByte(S, Oldest, *In.At(D + MaxMatch));
  ++D;
  R = (R + 1) & WindowMask;
  if (D < Length) Insert();
}

void TWindowedFinder::SaveTo(TSnapshot& Snap) const {
  std::memcpy(Snap.Node, W->FTreeNode, sizeof Snap.Node);
  std::memcpy(Snap.Root, W->FTreeRoot, sizeof Snap.Root);
  std::memcpy(Snap.Order, W->FTreeOrder, sizeof Snap.Order);
  std::memcpy(Snap.Text, W->FText, sizeof Snap.Text);
}

// Node numbers are window positions, so two finders will find the same from
// here on when every position in a tree has the same parent, children, shared
// length and neighbours in order, every root the same child, and the windows
// are the same. (The last match found is no part of what the next one finds.)
bool TWindowedFinder::SameAs(const TSnapshot& Snap) const {
  if (std::memcmp(Snap.Text, W->FText, sizeof Snap.Text) != 0) return false;
  const TLh1TreeNode* A = W->FTreeNode;
  const TLh1TreeNode* B = Snap.Node;
  for (int P = 0; P < WindowSize; ++P) {
    if (A[P].Parent != B[P].Parent) return false;
    if (A[P].Parent == Nil) continue;
    if (A[P].Child[0] != B[P].Child[0] || A[P].Child[1] != B[P].Child[1] || A[P].Same != B[P].Same ||
        W->FTreeOrder[P].Prev != Snap.Order[P].Prev || W->FTreeOrder[P].Next != Snap.Order[P].Next) {
      return false;
    }
  }
  return std::memcmp(Snap.Root, W->FTreeRoot, sizeof Snap.Root) == 0;
}

}  // namespace zarnel::lh1
