// The match finder of -lh6- and -lh7-: hash chains over the dictionary's
// positions, keyed by their first four bytes and searched to a limited depth,
// and beside them the newest position for each hash of three bytes, for the
// near 3-byte matches. Every position enters both (three stores); only the
// positions where the encoder's choices need a match walk the chain, from the
// nearest candidate on, so that of matches of one length the nearest is found.
// What it finds depends only on the dictionary's bytes and the position: its
// tables, cut to the dictionary, are the same whatever came before, which lets
// a parallel finder start anywhere with a dictionary's worth of insertions.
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

// The distance values a 3-byte match may have: one farther back costs about as
// many bits as its three literals, so the encoder does not take it, and the
// finder looks for 3-byte matches only this near.
constexpr unsigned ThreeByteReach = 1024;

template <int Bits>
struct TChainTables {
  using Lay = TWindowLayout<Bits>;
  static constexpr int HashBits = 16;
  static constexpr int HashSize = 1 << HashBits;
  static constexpr int Hash3Bits = 14;
  static constexpr int Hash3Size = 1 << Hash3Bits;
  // The newest position whose first four bytes hash to H.
  alignas(64) int32_t Head[HashSize];
  // The newest position whose first three bytes hash to H.
  alignas(64) int32_t Head3[Hash3Size];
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
  // Candidates visited at most per search, and the match length that ends it:
  // on text, deeper searches and longer matches gain little packed size for
  // their time.
  static constexpr int MaxDepth = 256;
  static constexpr int GoodEnough = 256;

  explicit TChainMatchFinder(Tab& T) : Window(T.Window), Head(T.Head), Prev(T.Prev), Head3(T.Head3) {}

  // Empties the chains.
  void Start() {
    std::fill_n(Head, Tab::HashSize, NoPos);
    std::fill_n(Head3, Tab::Hash3Size, NoPos);
    std::fill_n(Prev, WindowSize, NoPos);
  }

  // Enters P into its chain without a search.
  __attribute__((always_inline)) void Insert(int P) {
    const uint32_t X = BytesAt(P);
    const uint32_t H = Hash4(X);
    Prev[P & (WindowSize - 1)] = Head[H];
    Head[H] = P;
    Head3[Hash3(X)] = P;
  }

  // Enters P and finds its longest match among the dictionary's positions
  // before it (at most WindowSize - 1 back), nearest first: Len 2 when there is
  // none of 3 or more.
  __attribute__((always_inline)) void Find(int P, int& Len, int& MatchPos) {
    const uint32_t X = BytesAt(P);
    const uint32_t H = Hash4(X);
    int C = Head[H];
    Prev[P & (WindowSize - 1)] = C;
    Head[H] = P;
    const uint32_t H3 = Hash3(X);
    const int C3 = Head3[H3];
    Head3[H3] = P;
    const int Limit = P - WindowSize;
    const uint8_t* const A = Window + P;
    int BestLen = MinMatch - 1;
    int BestPos = 0;
    if (C3 >= P - static_cast<int>(ThreeByteReach)) {
      const uint8_t* const B = Window + C3;
      if (B[0] == A[0] && B[1] == A[1] && B[2] == A[2]) {
        BestLen = MatchLength(A, B);
        BestPos = C3;
      }
    }
    // A candidate that can be longer has the four bytes that end at BestLen in
    // common with P (the chain's first four bytes, while there is no match).
    int Edge = std::max(BestLen - 3, 0);
    uint32_t EdgeBytes = BytesAt(P + Edge);
    for (int Depth = BestLen < GoodEnough ? MaxDepth : 0; C > Limit && Depth > 0; --Depth) {
      if (BytesAt(C + Edge) == EdgeBytes) {
        const int L = MatchLength(A, Window + C);
        if (L > BestLen) {
          BestLen = L;
          BestPos = C;
          if (L >= GoodEnough) break;
          Edge = BestLen - 3;
          EdgeBytes = BytesAt(P + Edge);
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
    std::for_each(Head3, Head3 + Tab::Hash3Size, Down);
    std::for_each(Prev, Prev + WindowSize, Down);
  }

  // The entry of P's chain as a search from P would see it: NoPos for a
  // position too far back.
  static int32_t Seen(int32_t Entry, int P) { return Entry > P - WindowSize ? Entry : NoPos; }

private:
  uint8_t* const Window;
  int32_t* const Head;
  int32_t* const Prev;
  int32_t* const Head3;

  uint32_t BytesAt(int P) const {
    uint32_t X;
    std::memcpy(&X, Window + P, sizeof X);
    return X;
  }
  static uint32_t Hash4(uint32_t X) { return (X * 0x9E3779B1u) >> (32 - Tab::HashBits); }
  static uint32_t Hash3(uint32_t X) { return ((X << 8) * 0x9E3779B1u) >> (32 - Tab::Hash3Bits); }

  // The number of equal bytes at A and B, up to MaxMatch.
  static int MatchLength(const uint8_t* A, const uint8_t* B) {
    for (int L = 0; L < MaxMatch; L += 8) {
      uint64_t X, Y;
      std::memcpy(&X, A + L, sizeof X);
      std::memcpy(&Y, B + L, sizeof Y);
      if (X != Y) {
        const int Equal =
            std::endian::native == std::endian::little ? std::countr_zero(X ^ Y) : std::countl_zero(X ^ Y);
        return L + Equal / 8;
      }
    }
    return MaxMatch;
  }
};

}  // namespace zarnel::lh5
