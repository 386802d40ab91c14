// The -lh5- match finder on several threads (see ParallelFinder.h for how the
// segments are joined): a finder with a window of its own fed from the bytes in
// memory, and what the encoder keeps of it between entries.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "codec/Lh5MatchFinder.h"
#include "codec/ParallelFinder.h"

namespace zarnel::lh5 {

// One position's match: the length in bits 0 to 8, the window index in bits 9
// to 22.
using TMatch = uint32_t;
inline TMatch PackMatch(int Len, int Pos) { return static_cast<TMatch>(Len) | static_cast<TMatch>(Pos) << 9; }
inline int LengthOf(TMatch M) { return static_cast<int>(M & 0x1FF); }
inline int PositionOf(TMatch M) { return static_cast<int>(M >> 9); }

// A match finder with its own window, fed from the bytes in memory exactly as
// the encoder feeds the state's window from the source.
class alignas(64) TWindowedFinder {
public:
  TWindowedFinder() : T(std::make_unique<TFinderTables>()), Finder(*T) {}

  // What a snapshot keeps: the trie and the current match.
  struct TSnapshot {
    TLh5TrieNode Node[TrieNodeCount];
    TLh5TrieLevel Lvl[TrieLevelCount];
    int BestLen = 0;
    int BestPos = 0;
  };

  // Empties the trie and sets the window as it stands at data index J (0, or a
  // position that follows a slide), then inserts J. Every position has a
  // result.
  void StartAt(const TSourceBytes& In, int64_t J, int64_t /*ResultsFrom*/ = 0);
  // One position on: the window slides when due, then the delete and insert.
  __attribute__((always_inline)) void Step(const TSourceBytes& In) {
    ++D;
    if (++Pos == 2 * WindowSize) Slide(In);
    Finder.Delete(Pos);
    Finder.Insert(Pos, BestLen, BestPos);
  }
  TMatch Result() const { return PackMatch(BestLen, BestPos); }

  void SaveTo(TSnapshot& Snap) const;
  // Whether this finder will give the same results from here on as the one
  // the snapshot was taken of at the same position.
  bool SameAs(const TSnapshot& Snap) const;

  // Threads start at a position that follows a slide of the window (every
  // 8,192 positions, the first after 7,936), and read the dictionary before it.
  static int64_t WarmStart(int64_t Begin, int64_t WarmUp) {
    return ((Begin - WarmUp + MaxMatch) / WindowSize) * WindowSize - MaxMatch;
  }
  static int64_t EarliestByte(int64_t J) { return J - WindowSize; }
  static constexpr int64_t MinSegment = 2 * WindowSize;

  int64_t D = 0;    // data index of the current position
  int Pos = 0;      // its window index
  int BestLen = 0;  // its match, as the encoder keeps it
  int BestPos = 0;

private:
  void Slide(const TSourceBytes& In);

  std::unique_ptr<TFinderTables> T;
  TMatchFinder Finder;
};

class TParallelFinder : public TParallelRunner<TWindowedFinder> {
public:
  using TParallelRunner<TWindowedFinder>::TParallelRunner;

  // The encoder finds the last positions of the source itself, where lengths
  // are cut to what remains.
  static constexpr int64_t Tail = 1024;
  // Bytes to have in memory beyond a round's last position.
  static constexpr int64_t Ahead = LookAheadStart + 2 * WindowSize + Tail;
  // Sizes FBytes and FResults for the rounds in memory; may raise std::bad_alloc.
  void Reserve() {
    const int64_t Rounds = TRounds<TParallelFinder>::RoundsHeld * RoundSize();
    FBytes.resize(static_cast<size_t>(Settings().WarmUp + 4 * WindowSize + Rounds + Ahead));
    FResults.resize(static_cast<size_t>(Rounds + 2 * MaxMatch));
  }

  // Buffers of the encoder's parallel path, kept for the next entry.
  std::vector<uint8_t> FBytes;
  std::vector<TMatch> FResults;
};

}  // namespace zarnel::lh5
