// The -lh1- match finder on several threads (see ParallelFinder.h for how the
// segments are joined): a finder with trees and a window of its own, fed from
// the bytes in memory exactly as the encoder feeds the state's window.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <vector>

#include "codec/CodecState.h"
#include "codec/Lh1Format.h"
#include "codec/ParallelFinder.h"

namespace zarnel::lh1 {

// One position's match: the length (0, or 3 to 60) in bits 0 to 7, distance
// minus 1 above.
inline uint32_t PackMatch(int Len, int Pos) {
  return static_cast<uint32_t>(Len) | static_cast<uint32_t>(Pos) << 8;
}
inline int LengthOf(uint32_t M) {
  return static_cast<int>(M & 0xFF);
}
inline int PositionOf(uint32_t M) {
  return static_cast<int>(M >> 8);
}

class alignas(64) TWindowedFinder {
public:
  TWindowedFinder() : W(std::make_unique<TLh1FinderTables>()) {}

  // What a snapshot keeps: the trees, the window and the current match.
  struct TSnapshot {
    TLh1TreeNode Node[4097];
    uint16_t Root[4096];
    TLh1Neighbours Order[4097];
    uint8_t Text[4155];
  };

  // Empty trees and the window as it stands at data index J: at the start of
  // the source (J 0) the spaces before it and their 60 positions in the trees;
  // further on (J from 4,036) the source bytes. Then inserts J. Matches are
  // found from ResultsFrom on where the encoder takes its decisions when one
  // is taken there: at the next position after a literal or short match, and
  // after a longer match at the position that follows it.
  void StartAt(const TSourceBytes& In, int64_t J, int64_t ResultsFrom = 0);
  // One position on: the oldest position leaves its tree, the next byte takes
  // its place, and the new position is inserted.
  void Step(const TSourceBytes& In);
  // From now on the match of every position is found (for the encoder's last
  // decisions, where lengths are cut to what remains).
  void FindEveryMatch() { Every = true; }
  // One position on within the last 60 bytes of a source of Length bytes:
  // where no byte is left to read, the window keeps its old byte, and the last
  // position is not inserted.
  void StepNearEnd(const TSourceBytes& In, int64_t Length);
  uint32_t Result() const { return Found; }

  void SaveTo(TSnapshot& Snap) const;
  bool SameAs(const TSnapshot& Snap) const;

  static int64_t WarmStart(int64_t Begin, int64_t WarmUp) { return Begin - WarmUp; }
  static int64_t EarliestByte(int64_t J) { return J + MaxMatch - WindowSize; }
  static constexpr int64_t MinSegment = 8192;

  // The tables the finder works on (its trees and window).
  TLh1FinderTables& State() { return *W; }

  int64_t D = 0;  // data index of the current position
  int R = 0;      // its window position

private:
  void Insert();

  std::unique_ptr<TLh1FinderTables> W;
  int64_t NextDecision = 0;
  bool Every = false;
  uint32_t Found = NoResult;
};

class TParallelFinder : public TParallelRunner<TWindowedFinder> {
public:
  using TParallelRunner<TWindowedFinder>::TParallelRunner;

  // The encoder finds the last positions of the source itself, where the
  // window is no longer refilled.
  static constexpr int64_t Tail = 1024;
  // Bytes to have in memory beyond a segment's last position.
  static constexpr int64_t Ahead = 64 + Tail;
  // Sizes the rings of bytes and results, kept for the next entry; may raise
  // std::bad_alloc.
  void Reserve() { ReserveRings(Ahead, Tail); }
};

// The encoder's loop with the source read into memory segment by segment: the
// parallel finder gives every position's match, and the same decisions as
// in Lh1Encode are taken from them; the last positions, where the window is no
// longer refilled, are found by the exact finder itself. Out takes the codes:
// Char(symbol) and Position(distance - 1). Returns false for an empty source.
template <class TOut>
bool PackFromMemory(TZarnelThreadSafety& S, TParallelFinder& P, TOut& Out) {
  TRounds<TParallelFinder> Rounds(S, P);
  if (!Rounds.Start()) return false;
  const TSourceBytes& In = Rounds.In;

  int64_t D = 0;  // the position whose match MatchLen and MatchPos hold
  int MatchLen = 0;
  int MatchPos = 0;

  // Every decision falls on a position with a result (see ParallelFinder.h).
  auto Skip = [&](int Count) {
    if (D + Count < Rounds.ResultEnd) {
      D += Count;
      const uint32_t M = Rounds.ResultAt(D);
      if (M == NoResult) throw std::logic_error("-lh1- packing: no match where a decision falls");
      MatchLen = LengthOf(M);
      MatchPos = PositionOf(M);
      return;
    }
    TWindowedFinder& F = P.Exact();
    F.FindEveryMatch();
    for (; Count > 0; --Count) {
      ++D;
      if (D < Rounds.ResultEnd) continue;
      if (F.D + MaxMatch < Rounds.Length) {
        F.Step(In);
      } else {
        F.StepNearEnd(In, Rounds.Length);
      }
    }
    MatchLen = F.State().FMatchLen;
    MatchPos = F.State().FMatchPos;
  };
  auto Decide = [&](bool Final) {
    const int64_t Length = Rounds.Length;
    while (Final ? D < Length : D + MaxMatch < Rounds.ResultEnd) {
      const int Left = static_cast<int>(std::min<int64_t>(MaxMatch, Length - D));
      if (MatchLen > Left) MatchLen = Left;
      if (MatchLen < MinMatch) {
        MatchLen = 1;
        Out.Char(*In.At(D));
      } else {
        Out.Char(MatchLen + 256 - MinMatch);
        Out.Position(MatchPos);
      }
      Skip(MatchLen);
    }
  };

  for (bool First = true;; First = false) {
    const bool Final = Rounds.Next(D);
    if (First) {
      MatchLen = LengthOf(Rounds.ResultAt(0));
      MatchPos = PositionOf(Rounds.ResultAt(0));
    }
    Decide(Final);
    if (Final) break;
  }
  return true;
}

}  // namespace zarnel::lh1
