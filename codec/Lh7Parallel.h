// The -lh6- and -lh7- match finder on several threads (see ParallelFinder.h
// for how the segments are joined): the encoder's choices over the hash-chain
// finder, made with a window of its own fed from the bytes in memory, and what
// the encoder keeps between entries. Since the chains cut to the dictionary
// depend on its bytes only, a segment's thread needs no warm-up: it enters the
// dictionary before its first position, and its choices are the encoder's
// from the first position where both choose.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "codec/Lh5Parallel.h"
#include "codec/Lh7MatchFinder.h"
#include "codec/Lh7Parse.h"
#include "codec/ParallelFinder.h"

namespace zarnel::lh5 {

template <int Bits>
class alignas(64) TChainWindowedFinder : public TWindowFeed<Bits> {
  using Lay = TWindowLayout<Bits>;
  using Tab = TChainTables<Bits>;
  static constexpr int WindowSize = Lay::WindowSize;

public:
  TChainWindowedFinder() : T(std::make_unique<Tab>()), Chooser(*T) {}

  // What a snapshot keeps: the chains as the searches see them.
  struct TSnapshot {
    int32_t Head[Tab::HashSize];
    int32_t Head3[Tab::Hash3Size];
    int32_t Prev[static_cast<size_t>(WindowSize)];
  };

  // Sets the window as it stands at data index J (0, or a position that follows
  // a slide) and enters the dictionary's positions before J and then J; the
  // first choice is for data index ResultsFrom (or J, when later).
  void StartAt(const TSourceBytes& In, int64_t J, int64_t ResultsFrom = 0);
  // One position on: the window slides when due, then the insertion, and the
  // search and choice where the choices need them.
  __attribute__((always_inline)) void Step(const TSourceBytes& In) {
    ++D;
    if (++Pos == 2 * WindowSize) Slide(In);
    Choice = Chooser.Step(Pos, Left(In));
  }
  // The choice for the position before this one (see TLazyChooser), or NoResult.
  TMatch Result() const { return Choice; }

  void SaveTo(TSnapshot& Snap) const;
  // Whether this finder will give the same results from here on as the one
  // the snapshot was taken of at the same position.
  bool SameAs(const TSnapshot& Snap) const;

  // WarmStart, EarliestByte and MinSegment are TWindowFeed's: threads start at a
  // position that follows a slide of the window, as the trie's do.

  int64_t D = 0;  // data index of the current position
  int Pos = 0;    // its window index

private:
  void Slide(const TSourceBytes& In);
  // Bytes from the current position to the end of the source, or more than a
  // match's length while the end is not in sight.
  int64_t Left(const TSourceBytes& In) const { return In.Ended ? In.Avail - D : MaxMatch; }

  std::unique_ptr<Tab> T;
  TLazyChooser<Bits> Chooser;
  TMatch Choice = NoResult;
};

template <int Bits>
class TChainParallelFinder : public TParallelRunner<TChainWindowedFinder<Bits>> {
  using Lay = TWindowLayout<Bits>;

public:
  using TParallelRunner<TChainWindowedFinder<Bits>>::TParallelRunner;

  // No warm-up: a thread is exact from its first position.
  static constexpr int64_t DefaultWarmUp = 0;
  static constexpr int64_t DefaultSegment = std::max<int64_t>(1 << 20, 16 * Lay::WindowSize);

  // The encoder finds the last positions of the source itself, where lengths
  // are cut to what remains.
  static constexpr int64_t Tail = 1024;
  // Bytes to have in memory beyond a segment's last position.
  static constexpr int64_t Ahead = Lay::LookAheadStart + 2 * Lay::WindowSize + Tail;
  // Sizes the rings of bytes and results, kept for the next entry; may raise
  // std::bad_alloc.
  void Reserve() { this->ReserveRings(Ahead, Tail); }
};

// What -lh6- and -lh7- keep in the state between entries in place of the
// state's -lh5- tables: the window and chains, the block buffer, the parallel
// finder.
constexpr int LargeBlockBytes = 12288;
template <int Bits>
struct TLargeEncoder {
  TChainTables<Bits> Tables;
  uint8_t BlockBuf[LargeBlockBytes + 1];
  std::shared_ptr<TChainParallelFinder<Bits>> Parallel;
};

extern template class TChainWindowedFinder<Lh6.DictionaryBits>;
extern template class TChainWindowedFinder<Lh7.DictionaryBits>;

}  // namespace zarnel::lh5
