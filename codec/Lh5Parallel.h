// The -lh5- family's match finder on several threads (see ParallelFinder.h for
// how the segments are joined): a finder with a window of its own fed from the
// bytes in memory, and what the encoder keeps of it between entries. One
// template over the dictionary size, as the finder itself.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "codec/Lh5MatchFinder.h"
#include "codec/ParallelFinder.h"

namespace zarnel::lh5 {

// One position's result: the length in bits 0 to 8, from bit 9 the match's
// window index (-lh5-) or its distance value (the -lh6-/-lh7- choices; a
// length of 0 there is a literal).
using TMatch = uint32_t;
inline TMatch PackMatch(int Len, int Pos) {
  return static_cast<TMatch>(Len) | static_cast<TMatch>(Pos) << 9;
}
inline int LengthOf(TMatch M) {
  return static_cast<int>(M & 0x1FF);
}
inline int PositionOf(TMatch M) {
  return static_cast<int>(M >> 9);
}
static_assert(TWindowLayout<Lh7.DictionaryBits>::WindowBytes < (1 << 23), "a window index fits the match");

// The window of a finder fed from the bytes in memory, as the encoder fills and
// slides its own from the source (the trie's and the chains' finders alike).
template <int Bits>
struct TWindowFeed {
  using Lay = TWindowLayout<Bits>;
  static constexpr int WindowSize = Lay::WindowSize;

  // Fills Window as it stands when data index J is at window index Pos.
  static void FillAt(uint8_t* Window, const TSourceBytes& In, int64_t J, int Pos) {
    for (int E = 0; E < Lay::WindowEnd; ++E) {
      const int64_t At = J + (E - Pos);
      if (At >= 0 && At < In.Avail) {
        Window[E] = *In.At(At);
      } else {
        // Before the source: never compared. After its end: the spaces of the
        // first fill.
        Window[E] = At < 0 ? 0 : WindowFill;
      }
    }
  }
  // Moves the window down by one dictionary when data index D reaches its end,
  // and reads the look-ahead behind it.
  static void Slide(uint8_t* Window, const TSourceBytes& In, int64_t D) {
    std::memmove(Window, Window + WindowSize, Lay::LookAheadStart);
    const int64_t From = D + (Lay::LookAheadStart - WindowSize);  // data index of the look-ahead's first entry
    const int64_t Count = std::clamp<int64_t>(In.Avail - From, 0, WindowSize);
    if (Count > 0) std::memcpy(Window + Lay::LookAheadStart, In.At(From), static_cast<size_t>(Count));
    // At the end of the source the entry after the last byte holds the 0 that
    // reading gives there; the entries after it keep their old bytes.
    if (Count < WindowSize) Window[Lay::LookAheadStart + Count] = 0;
  }

  // Threads start at a position that follows a slide of the window (every
  // dictionary's worth of positions, the first 256 earlier), and read the
  // dictionary before it.
  static int64_t WarmStart(int64_t Begin, int64_t WarmUp) {
    return ((Begin - WarmUp + MaxMatch) / WindowSize) * WindowSize - MaxMatch;
  }
  static int64_t EarliestByte(int64_t J) { return J - WindowSize; }
  static constexpr int64_t MinSegment = 2 * WindowSize;
};

// A match finder with its own window, fed from the bytes in memory exactly as
// the encoder feeds its window from the source.
template <int Bits>
class alignas(64) TBasicWindowedFinder : public TWindowFeed<Bits> {
  using Lay = TWindowLayout<Bits>;
  static constexpr int WindowSize = Lay::WindowSize;

public:
  TBasicWindowedFinder() : T(std::make_unique<TBasicFinderTables<Bits>>()), Finder(*T) {}

  // What a snapshot keeps: the trie and the current match.
  struct TSnapshot {
    typename TTrieShape<Bits>::TNode Node[Lay::NodeCount];
    TLh5TrieLevel Lvl[Lay::LevelCount];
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

  // WarmStart, EarliestByte and MinSegment are TWindowFeed's.

  int64_t D = 0;    // data index of the current position
  int Pos = 0;      // its window index
  int BestLen = 0;  // its match, as the encoder keeps it
  int BestPos = 0;

private:
  void Slide(const TSourceBytes& In);

  std::unique_ptr<TBasicFinderTables<Bits>> T;
  TBasicMatchFinder<Bits> Finder;
};

template <int Bits>
class TBasicParallelFinder : public TParallelRunner<TBasicWindowedFinder<Bits>> {
  using Lay = TWindowLayout<Bits>;

public:
  using TParallelRunner<TBasicWindowedFinder<Bits>>::TParallelRunner;

  // A fresh trie forgets where it started within a few dictionaries' worth of
  // positions; the warm-up before a segment covers that, and a segment is long
  // enough for the warm-up to be a small part of it.
  static constexpr int64_t DefaultWarmUp = std::max<int64_t>(1 << 16, 4 * Lay::WindowSize);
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

using TWindowedFinder = TBasicWindowedFinder<Lh5.DictionaryBits>;

// -lh5-'s, the one the state keeps.
class TParallelFinder : public TBasicParallelFinder<Lh5.DictionaryBits> {
public:
  using TBasicParallelFinder<Lh5.DictionaryBits>::TBasicParallelFinder;
};

extern template class TBasicWindowedFinder<Lh5.DictionaryBits>;

}  // namespace zarnel::lh5
