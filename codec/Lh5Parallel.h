// The -lh5- match finder run on several threads at once, with the same results
// as one finder going through the source from the start.
//
// The finder's state after a position depends on the bytes of the last 8,191
// positions and on how the lazy node positions happened to be passed up, which
// in practice forgets its past after some ten thousand positions. So the source
// is cut into segments; the first continues the exact finder, every other one
// starts with an empty trie some way before its segment ("warm-up"). Whoever is
// exact at the end of a segment runs on into the next one and compares its
// whole trie (structure, levels, node positions and marks, replaced leaves) with
// the snapshots the next segment's thread took at fixed checkpoints. At the
// first checkpoint where they are the same, that thread is exact from there on,
// and its results count; when none is the same, the exact thread stops it and
// does the segment itself. Either way every result is the one the single finder
// would have given.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "codec/Lh5MatchFinder.h"

namespace zarnel::lh5 {

// One position's match: the length in bits 0 to 8, the window index in bits 9
// to 22.
using TMatch = uint32_t;
inline TMatch PackMatch(int Len, int Pos) { return static_cast<TMatch>(Len) | static_cast<TMatch>(Pos) << 9; }
inline int LengthOf(TMatch M) { return static_cast<int>(M & 0x1FF); }
inline int PositionOf(TMatch M) { return static_cast<int>(M >> 9); }

// The source bytes held in memory: data index D is at Data[D - Base]; the bytes
// up to Avail are there; Ended when Avail is the end of the source.
struct TSourceBytes {
  const uint8_t* Data = nullptr;
  int64_t Base = 0;
  int64_t Avail = 0;
  bool Ended = false;
  const uint8_t* At(int64_t D) const { return Data + (D - Base); }
};

// The position that follows a slide of the window: every 8,192 positions, the
// first after 7,936 (the encoder starts at window index 8,448).
inline bool IsSlidePoint(int64_t D) { return D > 0 && ((D + 256) & (WindowSize - 1)) == 0; }

// A match finder with its own window, fed from the bytes in memory exactly as
// the encoder feeds the state's window from the source.
class alignas(64) TWindowedFinder {
public:
  TWindowedFinder() : T(std::make_unique<TFinderTables>()), Finder(*T) {}

  // Empties the trie and sets the window as it stands at data index J (0, or a
  // position that follows a slide), then inserts J.
  void StartAt(const TSourceBytes& In, int64_t J);
  // One position on: the window slides when due, then the delete and insert.
  __attribute__((always_inline)) void Step(const TSourceBytes& In) {
    ++D;
    if (++Pos == 2 * WindowSize) Slide(In);
    Finder.Delete(Pos);
    Finder.Insert(Pos, BestLen, BestPos);
  }
  TMatch Result() const { return PackMatch(BestLen, BestPos); }

  int64_t D = 0;    // data index of the current position
  int Pos = 0;      // its window index
  int BestLen = 0;  // its match, as the encoder keeps it
  int BestPos = 0;

  const TFinderTables& Tables() const { return *T; }

private:
  void Slide(const TSourceBytes& In);

  std::unique_ptr<TFinderTables> T;
  TMatchFinder Finder;
};

// What a snapshot keeps of a finder: the trie and the current match.
struct TFinderSnapshot {
  TLh5TrieNode Node[16384];
  TLh5TrieLevel Lvl[8448];
  int BestLen = 0;
  int BestPos = 0;
};

// Settings; the defaults suit sources of many megabytes.
struct TParallelSettings {
  int Threads = 1;
  int64_t Segment = 1 << 20;   // positions per segment
  int64_t WarmUp = 1 << 16;    // positions a segment's thread runs before its segment
};

class TParallelFinder {
public:
  // Allocates the finders and snapshots; may raise std::bad_alloc.
  explicit TParallelFinder(const TParallelSettings& Settings);
  ~TParallelFinder();
  TParallelFinder(const TParallelFinder&) = delete;
  TParallelFinder& operator=(const TParallelFinder&) = delete;

  const TParallelSettings& Settings() const { return FSettings; }

  // Positions per round: a segment for each thread.
  int64_t RoundSize() const { return FSettings.Segment * FSettings.Threads; }
  // The encoder finds the last positions of the source itself, where lengths
  // are cut to what remains.
  static constexpr int64_t Tail = 1024;
  // Bytes the finders of a round may read beyond its last position.
  static constexpr int64_t Ahead = LookAheadStart + 2 * WindowSize + Tail;
  // Sizes FBytes and FResults for a round; may raise std::bad_alloc.
  void Reserve();

  // How often a segment's thread was found exact at a checkpoint, and how often
  // the exact thread had to do a segment itself.
  int64_t FHandovers = 0;
  int64_t FTakeovers = 0;

  // The finder that is exact, and its results so far.
  TWindowedFinder& Exact() { return *FFinders[static_cast<size_t>(FExact)]; }

  // Computes the results of the positions from the exact finder's next one up to
  // End (excluding End) into Out[0 ...], and leaves the exact finder at End - 1.
  // In must hold the bytes the finders need (see NeedsFrom and the 8,448 bytes
  // after End), and Segments at most the settings' thread count.
  void Run(const TSourceBytes& In, int64_t End, int Segments, TMatch* Out);

  // The first data index that Run may need for a round starting at Start.
  int64_t NeedsFrom(int64_t Start) const;

private:
  struct TSegment;
  void RunSegment(int T);
  void Verify(int F, int T);
  void Emit(int F, int T);

  TParallelSettings FSettings;
  std::vector<std::unique_ptr<TWindowedFinder>> FFinders;
  std::vector<std::unique_ptr<TFinderSnapshot>> FSnapshots;  // per segment, Checkpoints each
  int FExact = 0;

  // The round being run.
  const TSourceBytes* FIn = nullptr;
  TMatch* FOut = nullptr;
  int64_t FFirst = 0;  // data index of Out[0]
  std::unique_ptr<TSegment[]> FSegments;
  int FSegmentCount = 0;
  int FFinal = 0;  // the finder that is exact at the end of the round

public:
  // Buffers of the encoder's parallel path, kept for the next entry.
  std::vector<uint8_t> FBytes;
  std::vector<TMatch> FResults;
};

}  // namespace zarnel::lh5
