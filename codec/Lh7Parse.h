// The -lh6- and -lh7- encoder's choice between a literal and a match: one step
// of lazy matching over the chain finder, taken position by position. A search
// is made only where the choice needs one: at the position whose symbol is
// chosen, and at the one after it, whose match is weighed against it; every
// other position only enters the chains. The choice for a position comes out
// at the position after it, as a TMatch (length and distance value; length 0
// for a literal); the positions in between give NoResult. The encoder on one
// thread and every thread of the parallel finder make the same choices through
// this class, so that a thread's choices, once they meet the encoder's at a
// position, are the encoder's from there on.
#pragma once

#include <bit>
#include <cstdint>

#include "codec/Lh5Format.h"
#include "codec/Lh5Parallel.h"
#include "codec/Lh7MatchFinder.h"
#include "codec/ParallelFinder.h"

namespace zarnel::lh5 {

// Whether a match is too short for its distance to pay (see ThreeByteReach):
// taking the literals keeps the distance code for the matches that pay.
inline bool TooFarToPay(int Len, unsigned Distance) {
  return Len == MinMatch && Distance >= ThreeByteReach;
}

// Whether the lazy step sends a literal for the previous position, whose match
// (LastLen bytes, distance value LastDistance) is weighed against this
// position's (Len, Distance): a match's bytes count against its distance's
// bits (a byte is worth about what a literal costs), and the later match must
// win by more than the literal it costs first. Matches that do not pay count
// as none.
inline bool SendsLiteral(int LastLen, unsigned LastDistance, int Len, unsigned Distance) {
  constexpr int BitsPerByte = 6;
  constexpr int LiteralFirst = 4;
  auto Worth = [](int L, unsigned D) { return BitsPerByte * L - static_cast<int>(std::bit_width(D + 1)); };
  if (LastLen < MinMatch || TooFarToPay(LastLen, LastDistance)) return true;
  if (Len < MinMatch || TooFarToPay(Len, Distance)) return false;
  return Worth(Len, Distance) > Worth(LastLen, LastDistance) + LiteralFirst;
}

constexpr TMatch LiteralChoice = 0;

// The choices over one window, fed every position in order.
template <int Bits>
class TLazyChooser {
  static constexpr int WindowSize = TWindowLayout<Bits>::WindowSize;

public:
  explicit TLazyChooser(TChainTables<Bits>& T) : Finder(T) {}

  TChainMatchFinder<Bits>& Chains() { return Finder; }

  // Window index P, with Left bytes from it to the end of the source, is the
  // first position to choose for (the chains hold the positions before it).
  void ChooseFrom(int P, int64_t Left) {
    Search(P, Left);
    Need = 1;
    Looking = true;
  }
  // The first position to choose for is Count positions on (the current one has
  // entered the chains).
  void ChooseAfter(int64_t Count) {
    Need = Count;
    Looking = false;
  }

  // The next position, window index P (after a slide when due), with Left
  // bytes from it to the end: the choice for the previous position, or
  // NoResult.
  __attribute__((always_inline)) TMatch Step(int P, int64_t Left) {
    if (--Need > 0) {
      Finder.Insert(P);
      return NoResult;
    }
    const int ChosenLen = Len;
    const unsigned ChosenDistance = Distance;
    Search(P, Left);
    if (!Looking) {
      // P is the next position to choose for, after a match.
      Looking = true;
      Need = 1;
      return NoResult;
    }
    if (SendsLiteral(ChosenLen, ChosenDistance, Len, Distance)) {
      Need = 1;
      return LiteralChoice;
    }
    Need = ChosenLen - 1;
    Looking = false;
    return PackMatch(ChosenLen, static_cast<int>(ChosenDistance));
  }

private:
  TChainMatchFinder<Bits> Finder;
  // Positions until the next search; the last search's match, cut to the
  // source; whether that search was at a position to choose for (the next
  // search then weighs against it).
  int64_t Need = 1;
  int Len = 0;
  unsigned Distance = 0;
  bool Looking = true;

  void Search(int P, int64_t Left) {
    int MatchPos = 0;
    Finder.Find(P, Len, MatchPos);
    if (Len > Left) Len = static_cast<int>(Left);
    Distance = static_cast<unsigned>(P - MatchPos - 1) & (WindowSize - 1);
  }
};

}  // namespace zarnel::lh5
