// The match finder of -lh6- and -lh7-: hash chains over the dictionary's
// positions, searched to a limited depth. Every position enters its chain (one
// store to each of two tables); only the positions where the encoder looks for
// a match walk the chain, from the nearest candidate on, and stop at the first
// match long enough to take. What it finds depends only on the dictionary's
// bytes and the position: its tables, cut to the dictionary, are the same
// whatever came before, which lets a parallel finder start anywhere with a
// dictionary's worth of insertions.
//
// Positions are window indices (the window of TWindowLayout<Bits>); they move
// down with the window, and those that fall out of it become NoPos.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#include "codec/Lh5Format.h"
#include "codec/Lh5MatchFinder.h"

namespace zarnel::lh5 {

template <int Bits>
struct TChainTables {
  using Lay = TWindowLayout<Bits>;
  static constexpr int HashBits = 16;
  static constexpr int HashSize = 1 << HashBits;
  // The newest position whose first bytes hash to H.
  alignas(64) int32_t Head[HashSize];
  // The position before P in P's chain, at P modulo the dictionary size.
  alignas(64) int32_t Prev[Lay::WindowSize];
  alignas(64) uint8_t Window[Lay::WindowBytes];
};

template <int Bits>
class TChainMatchFinder {
  using Lay = TWindowLayout<Bits>;
  using Tab = TChainTables<Bits>;
  static constexpr int WindowSize = Lay::WindowSize;

public:
  // No position: below every position the window holds, also after a slide.
  static constexpr int32_t NoPos = -1;
  // Candidates visited at most per search, and the match length that ends it.
  static constexpr int MaxDepth = 48;
  static constexpr int GoodEnough = 128;

  explicit TChainMatchFinder(Tab& T) : Window(T.Window), Head(T.Head), Prev(T.Prev) {}

  // Empties the chains.
  void Start() {
    std::fill_n(Head, Tab::HashSize, NoPos);
    std::fill_n(Prev, WindowSize, NoPos);
  }

  // Enters P into its chain without a search.
  __attribute__((always_inline)) void Insert(int P) {
    const uint32_t H = HashAt(P);
    Prev[P & (WindowSize - 1)] = Head[H];
    Head[H] = P;
  }

  // Enters P and finds its longest match among the dictionary's positions
  // before it (at most WindowSize - 1 back), nearest first: Len 2 when there is
  // none of 3 or more.
  __attribute__((always_inline)) void Find(int P, int& Len, int& MatchPos) {
    const uint32_t H = HashAt(P);
    int C = Head[H];
    Prev[P & (WindowSize - 1)] = C;
    Head[H] = P;
    const int Limit = P - WindowSize;
    const uint8_t* const A = Window + P;
    int BestLen = MinMatch - 1;
    int BestPos = 0;
    for (int Depth = MaxDepth; C > Limit && Depth > 0; --Depth) {
      const uint8_t* const B = Window + C;
      if (B[BestLen] == A[BestLen] && B[0] == A[0] && B[1] == A[1]) {
        const int L = MatchLength(A, B);
        if (L > BestLen) {
          BestLen = L;
          BestPos = C;
          if (L >= GoodEnough) break;
        }
      }
      C = Prev[C & (WindowSize - 1)];
    }
    Len = BestLen;
    MatchPos = BestPos;
  }

  // After the window moved down by one dictionary.
  void Slide() {
    auto Down = [](int32_t& P) { P = P >= WindowSize ? P - WindowSize : NoPos; };
    std::for_each(Head, Head + Tab::HashSize, Down);
    std::for_each(Prev, Prev + WindowSize, Down);
  }

  // The entry of P's chain as a search from P would see it: NoPos for a
  // position too far back.
  static int32_t Seen(int32_t Entry, int P) { return Entry > P - WindowSize ? Entry : NoPos; }

private:
  uint8_t* const Window;
  int32_t* const Head;
  int32_t* const Prev;

  uint32_t HashAt(int P) const {
    uint32_t X;
    std::memcpy(&X, Window + P, sizeof X);
    return ((X & 0xFFFFFF) * 0x9E3779B1u) >> (32 - Tab::HashBits);
  }

  // The number of equal bytes at A and B, up to MaxMatch.
  static int MatchLength(const uint8_t* A, const uint8_t* B) {
    for (int L = 0; L < MaxMatch; L += 8) {
      uint64_t X, Y;
      std::memcpy(&X, A + L, sizeof X);
      std::memcpy(&Y, B + L, sizeof Y);
      if (X != Y) {
        const int Equal = std::endian::native == std::endian::little ? std::countr_zero(X ^ Y) : std::countl_zero(X ^ Y);
        return L + Equal / 8;
      }
    }
    return MaxMatch;
  }
};

}  // namespace zarnel::lh5
