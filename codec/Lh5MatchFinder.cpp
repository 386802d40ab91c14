// The match finder's entry points on the codec state: the current position and
// match live in FScanPos, FBestLen and FBestPos, and a slide of the window reads
// the next 8,192 source bytes. The encoder runs the same steps inline.
#include "codec/Lh5MatchFinder.h"

#include <cstring>

#include "codec/Lh5.h"

namespace zarnel {

using namespace lh5;

int SlideWindow(TZarnelThreadSafety& S) {
  std::memmove(S.FWindow, S.FWindow + WindowSize, LookAheadStart);
  const int Read = S.ReadBytes(S.FWindow + LookAheadStart, WindowSize);
  // At the end of the source the entry after the last byte read receives the 0
  // that ReadByte gives there; the entries after it keep their old bytes.
  if (Read < WindowSize) S.FWindow[LookAheadStart + Read] = 0;
  return Read;
}

void StartMatchFinder(TZarnelThreadSafety& S) {
  TMatchFinder Finder(S);
  Finder.Start();
  S.FFreeNode = static_cast<int16_t>(Finder.FirstFree());
}

// A step through these entry points may reach any node: the next small source
// sets up the whole trie.
void InsertPos(TZarnelThreadSafety& S) {
  S.FSmallTrieLength = 0;
  TMatchFinder Finder(S);
  int BestLen = S.FBestLen;
  int BestPos = S.FBestPos;
  Finder.Insert(S.FScanPos, BestLen, BestPos);
  S.FBestLen = static_cast<int16_t>(BestLen);
  S.FBestPos = static_cast<int16_t>(BestPos);
  S.FFreeNode = static_cast<int16_t>(Finder.FirstFree());
}

void DeletePos(TZarnelThreadSafety& S) {
  S.FSmallTrieLength = 0;
  TMatchFinder Finder(S);
  Finder.Delete(S.FScanPos);
  S.FFreeNode = static_cast<int16_t>(Finder.FirstFree());
}

void AdvancePos(TZarnelThreadSafety& S) {
  --S.FRemain;
  if (++S.FScanPos == 2 * WindowSize) {
    S.FRemain = static_cast<int16_t>(S.FRemain + SlideWindow(S));
    S.FScanPos = WindowSize;
  }
  DeletePos(S);
  InsertPos(S);
}

void AdvancePos(TZarnelThreadSafety& S, int Count) {
  for (; Count > 0; --Count) AdvancePos(S);
}

}  // namespace zarnel
